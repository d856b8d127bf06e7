#pragma once

#include "core/async.h"
#include "core/errors.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/places_state.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace orvanta::testing {

// A data layer whose answers the test controls: with `hold` set every call waits at a gate that the
// test opens, so answers can arrive in any order. Each call answers the data held when it was made.
class FakePlacesStore : public PlacesStore, public PlaceCollectionsSource {
public:
    bool signedIn = true;
    bool hold = false;
    QStringList failing; // call kinds that fail ("places", "collections", "account", "tags", "save", ...)

    QList<SavedPlace> places;
    QList<PlaceCollection> collections;
    AccountStatus account;
    Json tagRows = Json::array();
    std::optional<SavedPlace> saveAnswer; // default: the place with id "saved-<name>"
    std::optional<Json> deleteAnswer, renameAnswer; // default: echo the id / {id, name, icon?}

    QStringList calls;
    QList<std::pair<TravelOperation, Json>> travels;

    // Opens the gate of the call with that index among the held ones (oldest first by default).
    void release(int index = 0)
    {
        auto gate = m_gates.at(index);
        m_gates.erase(m_gates.begin() + index);
        m_gateKinds.erase(m_gateKinds.begin() + index);
        gate.setValue();
    }
    // Opens the gate of the oldest held call of that kind.
    void release(const QString& kind)
    {
        const auto found = std::find(m_gateKinds.begin(), m_gateKinds.end(), kind);
        ASSERT_NE(found, m_gateKinds.end()) << "no held call of kind " << kind.toStdString();
        release(int(found - m_gateKinds.begin()));
    }
    void releaseAll()
    {
        while (!m_gates.empty())
            release(0);
    }
    int held() const { return int(m_gates.size()); }

    // Signs another user in (or out with none) and tells the listeners.
    void switchUser(bool nowSignedIn)
    {
        signedIn = nowSignedIn;
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners)
            listener(nowSignedIn);
    }
    int listenerCount() const { return int(m_listeners.size()); }

    QCoro::Task<void> saveTour(
        QString, int, QString, QString, QList<Json>, std::optional<QString>, Json) override
    {
        co_await gate("saveTour");
    }
    QCoro::Task<void> deleteTour(QString) override { co_await gate("deleteTour"); }
    QCoro::Task<SavedPlace> save(SavedPlace place, QString) override
    {
        const std::optional<SavedPlace> answer = saveAnswer;
        co_await gate("save");
        if (answer)
            co_return *answer;
        place.id = QStringLiteral("saved-") + place.name;
        co_return place;
    }
    QCoro::Task<QList<Json>> loadTours() override
    {
        co_await gate("tours");
        co_return QList<Json> {};
    }
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords) override
    {
        co_await gate("photoUrls");
        co_return QList<QUrl> {};
    }
    QCoro::Task<AccountStatus> loadAccountStatus() override
    {
        const AccountStatus answer = account;
        co_await gate("account");
        co_return answer;
    }
    QCoro::Task<QList<SavedPlace>> loadPlaces() override
    {
        const QList<SavedPlace> answer = places;
        co_await gate("places");
        co_return answer;
    }
    QCoro::Task<QList<PlaceCollection>> loadCollections() override
    {
        const QList<PlaceCollection> answer = collections;
        co_await gate("collections");
        co_return answer;
    }
    QCoro::Task<Json> aiRequest(Json) override
    {
        co_await gate("ai");
        co_return Json::object();
    }
    SessionChanges sessionChanges() override
    {
        return SessionChanges([this](std::function<void(bool)> onChange) {
            const int id = m_nextListener++;
            m_listeners[id] = std::move(onChange);
            return StoreSubscription([this, id] { m_listeners.erase(id); });
        });
    }
    bool isSignedIn() const override { return signedIn; }
    QCoro::Task<Json> travel(TravelOperation operation, Json arguments, TravelCallbacks) override
    {
        travels.append({ operation, arguments });
        Json answer;
        QString kind = QStringLiteral("travel");
        if (operation == TravelOperation::loadTags) {
            kind = QStringLiteral("tags");
            answer = tagRows;
        } else if (operation == TravelOperation::deleteCollectionFilter) {
            kind = QStringLiteral("delete");
            answer = deleteAnswer ? *deleteAnswer : arguments["id"];
        } else if (operation == TravelOperation::renameCollection) {
            kind = QStringLiteral("rename");
            if (renameAnswer) {
                answer = *renameAnswer;
            } else {
                answer = Json { { "id", arguments["id"] }, { "name", arguments["name"] } };
                if (arguments.contains("icon"))
                    answer["icon"] = arguments["icon"];
            }
        }
        co_await gate(kind);
        co_return answer;
    }

protected:
    QCoro::Task<void> gate(QString kind)
    {
        calls.append(kind);
        const bool fails = failing.contains(kind);
        if (hold) {
            Completion<void> gate;
            m_gates.push_back(gate);
            m_gateKinds.push_back(kind);
            co_await gate;
        }
        if (fails)
            throw BackendError(500, QStringLiteral("XX000"), QStringLiteral("failed: ") + kind);
    }

private:
    std::deque<Completion<void>> m_gates;
    std::deque<QString> m_gateKinds;
    std::map<int, std::function<void(bool)>> m_listeners;
    int m_nextListener = 0;
};

// The same store with the targeted place updates.
class FakeQuickStore : public FakePlacesStore, public PlaceQuickActions {
public:
    std::optional<SavedPlace> quickAnswer; // default: the cached-looking place with the asked id

    QCoro::Task<SavedPlace> toggleVisitStatus(QString placeId) override
    {
        const SavedPlace answer = quickAnswer ? *quickAnswer : placeWithId(placeId);
        co_await gate(QStringLiteral("toggle"));
        co_return answer;
    }
    QCoro::Task<SavedPlace> addPlaceToCollection(QString placeId, QString collectionId, bool) override
    {
        SavedPlace answer = quickAnswer ? *quickAnswer : placeWithId(placeId);
        answer.collectionIds.append(collectionId);
        co_await gate(QStringLiteral("collect"));
        co_return answer;
    }

private:
    SavedPlace placeWithId(const QString& id) const
    {
        for (const SavedPlace& place : places) {
            if (place.id == id)
                return place;
        }
        SavedPlace place;
        place.id = id;
        return place;
    }
};

// The same store with outlines read ahead of the places ("outlines" calls).
class FakeOutlineStore : public FakePlacesStore, public PlaceOutlineSource {
public:
    QList<SavedPlace> outlines;

    QCoro::Task<QList<SavedPlace>> loadPlaceOutlines() override
    {
        const QList<SavedPlace> answer = outlines;
        co_await gate(QStringLiteral("outlines"));
        co_return answer;
    }
};

} // namespace orvanta::testing
