/*
 * Nearly every operation passes through `begin`, which logs the call, checks the sign-in and
 * throws a scripted failure before the operation reads or changes the public lists. Writes to
 * places then raise a revision counter through `touch`, and the change source compares those
 * revisions with the mark a cache hands back. User changes take a separate path: `setUser` stores
 * the new user and then calls the listeners registered through `sessionChanges`. Tests steer it by
 * filling the lists, setting the callbacks and queueing failures before the code under test runs.
 */
#pragma once

// QCoro 0.8 moves from any non-const lvalue handed to co_return, so members are answered as copies.
//
// An in-memory data layer for tests of screens and services: it keeps places, collections, tours
// and tags of one signed-in user, follows the data layer's rules that callers rely on (sign-in
// check, validation messages, confirmed deletes, newest first), reports user changes on
// `sessionChanges`, and lets a test script the generic operations and the AI answers.

#include "core/async.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/places_state.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvanta {

// The archive is plain public data, so a test seeds and inspects it without a sign-in check or an
// entry in `calls`; only the operations enforce the rules.
class InMemoryPlacesStore : public PlacesStore,
                            public PlaceQuickActions,
                            public PlaceCollectionsSource,
                            public PlaceChangesSource {
public:
    // Places put here directly have no entry in `m_written`, so they count as revision 0 and no
    // change question reports them until `touch` is called with their id.
    QList<SavedPlace> places; // newest first
    QList<PlaceCollection> collections;
    QList<PlaceTag> tags; // answered by travel(loadTags) unless onTravel answers
    QList<Json> tours; // newest first, in the backend's row form
    AccountStatus account;

    // Answers of the generic entry; return std::nullopt to fall back to the built-in answers.
    std::function<std::optional<Json>(TravelOperation, const Json&)> onTravel;
    // Answers of aiRequest (the `result` map); without one aiRequest fails.
    std::function<Json(const Json&)> onAiRequest;
    // Failures by operation name ("save", "loadPlaces", "travel", …), thrown once each.
    QHash<QString, std::exception_ptr> failures;

    // Every operation called, by name, in order; the generic operations with their arguments.
    QStringList calls;
    // Filled only after `begin` succeeds: a `travel` call refused for sign-in or by a scripted
    // failure appears in `calls` but not here.
    std::vector<std::pair<TravelOperation, Json>> travels;
    std::vector<Json> aiRequests;

    // Signed in by default; pass std::nullopt to start signed out, where operations that go
    // through `begin` throw AuthError.
    explicit InMemoryPlacesStore(std::optional<QString> user = QStringLiteral("user-1"))
        : m_user(std::move(user))
    { }

    std::optional<QString> currentUser() const { return m_user; }
    // Signs `user` in (none: out); listeners hear it only when the user really changes.
    void setUser(std::optional<QString> user)
    {
        if (user == m_user)
            return;
        // The user is replaced before anyone is told, so a listener that asks the store for the
        // current user already gets the new one.
        m_user = std::move(user);
        // Iterates over a copy because a listener may subscribe or cancel while it runs, which
        // would change the map under the loop. The count check skips a listener cancelled by an
        // earlier one in the same round; one added during the round waits for the next change.
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners)
            if (m_listeners.count(id))
                listener(m_user.has_value());
    }
    int listenerCount() const { return int(m_listeners.size()); }

    // Whether it tells what changed (PlaceChangesSource); without, a staleness check reloads
    // everything. Its own writes count as changes; a test that changes `places` itself calls touch.
    bool offersChanges = false;
    // The counter is raised before it is stored, so the first write gets revision 1 and lies after
    // the mark "0" taken before it. Touching the same id again overwrites its entry, leaving only
    // the latest revision.
    void touch(const QString& id) { m_written[id] = ++m_revision; }

    // While set and not completed, place loads wait for it: an archive slow to answer.
    std::optional<Completion<void>> holdLoads;

    // Holds one failure per operation name: a second call before the first was thrown replaces it.
    void failNext(const QString& operation, const std::exception_ptr& error)
    {
        failures.insert(operation, error);
    }
    // Wraps the error under its static type E, so pass the concrete type that the caller catches.
    // An std::exception_ptr argument selects the overload above and is not wrapped a second time.
    template <typename E> void failNext(const QString& operation, E error)
    {
        failures.insert(operation, std::make_exception_ptr(std::move(error)));
    }

    // PlacesStore.
    bool isSignedIn() const override { return m_user.has_value(); }
    std::optional<QString> currentUserId() const override { return m_user; }

    SessionChanges sessionChanges() override
    {
        // Needs the store alive when listen() is called, as it registers through `this`. The
        // returned subscription may outlive the store: it holds only a weak reference to `m_alive`
        // and leaves the map alone once that has expired.
        return SessionChanges([this](std::function<void(bool)> onChange) {
            const int id = m_nextListener++;
            m_listeners[id] = std::move(onChange);
            std::weak_ptr<bool> alive = m_alive;
            return StoreSubscription([this, id, alive] {
                if (alive.lock())
                    m_listeners.erase(id);
            });
        });
    }

    QCoro::Task<QList<SavedPlace>> loadPlaces() override
    {
        begin(QStringLiteral("loadPlaces"));
        // The sign-in check and scripted failure come before the wait, while `places` is read
        // after it, so a held load answers what the archive contains on release. Awaiting a copy
        // keeps the wait independent of `holdLoads` being reset or replaced meanwhile.
        if (holdLoads && !holdLoads->isDone())
            co_await Completion<void>(*holdLoads);
        co_return QList<SavedPlace>(places);
    }

    // PlaceChangesSource: the mark is the number of writes so far.
    QCoro::Task<std::optional<QString>> placeChangeMark() override
    {
        // Returns before `begin`, so without change support the question is neither logged nor
        // able to use up a scripted failure.
        if (!offersChanges)
            co_return std::nullopt;
        begin(QStringLiteral("placeChangeMark"));
        co_return QString::number(m_revision);
    }
    QCoro::Task<PlaceChanges> loadPlaceChanges(QString mark) override
    {
        begin(QStringLiteral("loadPlaceChanges"));
        const qint64 since = mark.toLongLong();
        PlaceChanges changes;
        // The first test avoids walking the whole archive when nothing was written. With mark "3",
        // a place last written at revision 4 is reported and one at 3 is not; there is no overlap
        // as in the backend store.
        if (std::any_of(m_written.cbegin(), m_written.cend(), [since](qint64 at) { return at > since; }))
            for (const SavedPlace& place : std::as_const(places))
                if (place.id && m_written.value(*place.id) > since)
                    changes.written.append(place);
        // A deleted place cannot appear in `written`; a deletion shows only as a smaller total,
        // which tells the cache to ask for `loadPlaceIds`.
        changes.total = places.size();
        changes.mark = QString::number(m_revision);
        co_return changes;
    }
    QCoro::Task<QStringList> loadPlaceIds() override
    {
        begin(QStringLiteral("loadPlaceIds"));
        QStringList ids;
        for (const SavedPlace& place : std::as_const(places))
            if (place.id)
                ids.append(*place.id);
        co_return ids;
    }

    QCoro::Task<QList<PlaceCollection>> loadCollections() override
    {
        begin(QStringLiteral("loadCollections"));
        co_return QList<PlaceCollection>(collections);
    }

    QCoro::Task<AccountStatus> loadAccountStatus() override
    {
        begin(QStringLiteral("loadAccountStatus"));
        co_return AccountStatus(account);
    }

    QCoro::Task<QList<Json>> loadTours() override
    {
        begin(QStringLiteral("loadTours"));
        co_return QList<Json>(tours);
    }

    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override
    {
        begin(QStringLiteral("photoUrls"));
        QList<QUrl> links;
        // Links keep the order of the photos, and one record without a path fails the whole
        // request rather than leaving a gap.
        for (const PlacePhotoRecord& photo : photos) {
            const auto path = photo.is_object() ? optionalString(photo, "path") : std::nullopt;
            if (!path)
                throw TypeError(QStringLiteral("A photo needs a path"));
            links.append(
                QUrl(QStringLiteral("https://storage.invalid/") + *path + QStringLiteral("?token=test")));
        }
        co_return links;
    }

    QCoro::Task<SavedPlace> save(SavedPlace place, QString language) override
    {
        Q_UNUSED(language);
        // Runs before the validation, so a signed-out save of a nameless place throws AuthError,
        // not ArgumentError.
        const QString user = begin(QStringLiteral("save"));
        if (!place.point.isValid() || trimText(place.name).isEmpty())
            throw ArgumentError(QStringLiteral("A name and a valid location are required"));
        if (place.pendingPhoto) {
            Json record = Json::object();
            record["path"] = toJson(
                user + QLatin1Char('/') + uuidV4() + QLatin1Char('.') + place.pendingPhoto->extension);
            if (place.pendingPhoto->point) {
                record["latitude"] = place.pendingPhoto->point->latitude;
                record["longitude"] = place.pendingPhoto->point->longitude;
            }
            if (place.pendingPhoto->capturedAt)
                record["captured_at"] = toJson(*place.pendingPhoto->capturedAt);
            // The pending photo becomes an ordinary record at the end of `photos` and is then
            // cleared, so the stored place no longer carries a draft.
            PlacePhotoRecords photos = place.photos;
            photos.append(record);
            place = place.withPhotos(photos).withPendingPhoto(std::nullopt);
        }
        // Stored the way the backend answers: read back from its own JSON form.
        Json row = place.toJson();
        const bool isNew = !place.id;
        row["id"] = toJson(place.id.value_or(uuidV4()));
        SavedPlace stored = SavedPlace::fromJson(row);
        // Collection ids are carried over from the argument instead of relying on the JSON round
        // trip to keep them.
        stored.collectionIds = place.collectionIds;
        touch(*stored.id);
        if (isNew) {
            places.prepend(stored);
        } else {
            // A replaced place keeps its position; only a new one goes to the front.
            bool found = false;
            for (SavedPlace& existing : places)
                if (existing.id == stored.id) {
                    existing = stored;
                    found = true;
                }
            if (!found)
                throw BackendError(404, QStringLiteral("PT404"), QStringLiteral("Place not found"));
        }
        co_return stored;
    }

    QCoro::Task<void> saveTour(QString name, int days, QString mode, QString icon, QList<Json> stops,
        std::optional<QString> id, Json planning) override
    {
        const QString user = begin(QStringLiteral("saveTour"));
        Json written = Json::array();
        for (Json stop : stops) {
            if (const auto pending = stop.find("pending_photo"); pending != stop.end()) {
                if (const auto photo = PhotoDraft::fromPendingValue(*pending)) {
                    // Appends to the stop's existing photos; a missing or non-array `photos` value
                    // is replaced by a new list.
                    Json photos = stop.contains("photos") && stop["photos"].is_array() ? stop["photos"]
                                                                                       : Json::array();
                    photos.push_back(Json { { "path",
                        (user + QLatin1Char('/') + uuidV4() + QLatin1Char('.') + photo->extension)
                            .toStdString() } });
                    stop["photos"] = photos;
                }
                // Removed even when the value held no usable draft, so stored stops never contain
                // the upload field.
                stop.erase("pending_photo");
            }
            written.push_back(stop);
        }
        Json tour = Json::object();
        tour["id"] = toJson(id.value_or(uuidV4()));
        tour["name"] = toJson(name);
        tour["duration_days"] = days;
        tour["mode"] = toJson(mode);
        tour["icon"] = toJson(icon);
        tour["tour_stops"] = written;
        // Planning is wrapped as a list with a single row, so a reader finds it under the first
        // row's `options`.
        tour["tour_planning"] = Json::array({ Json { { "options", planning } } });
        if (!id) {
            tours.prepend(tour);
            co_return;
        }
        // Replaces the whole row in place, so fields not set above are lost. Tours do not touch
        // the revision, which tracks places only.
        for (Json& existing : tours)
            if (existing["id"] == tour["id"]) {
                existing = tour;
                co_return;
            }
        throw BackendError(404, QStringLiteral("PT404"), QStringLiteral("Tour not found"));
    }

    QCoro::Task<void> deleteTour(QString id) override
    {
        begin(QStringLiteral("deleteTour"));
        for (qsizetype i = 0; i < tours.size(); ++i)
            if (tours[i]["id"] == toJson(id)) {
                tours.removeAt(i);
                co_return;
            }
        throw StateError(QStringLiteral("Tour was not deleted"));
    }

    QCoro::Task<void> deletePlace(QString id)
    {
        begin(QStringLiteral("deletePlace"));
        for (qsizetype i = 0; i < places.size(); ++i)
            if (places[i].id == id) {
                places.removeAt(i);
                co_return;
            }
        throw StateError(QStringLiteral("Deletion not confirmed"));
    }

    QCoro::Task<Json> aiRequest(Json request) override
    {
        begin(QStringLiteral("aiRequest"));
        // Recorded before the script is consulted, so a test can inspect the request even when no
        // answer was scripted.
        aiRequests.push_back(request);
        if (!onAiRequest)
            throw UnsupportedError(QStringLiteral("No AI answer scripted"));
        co_return onAiRequest(request);
    }

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        Q_UNUSED(callbacks);
        begin(QStringLiteral("travel"));
        travels.emplace_back(operation, arguments);
        // The script sees every operation first. A JSON null from it is a real answer and ends the
        // call; only std::nullopt continues to the built-in answers.
        if (onTravel) {
            if (std::optional<Json> answer = onTravel(operation, arguments))
                co_return *answer;
        }
        if (operation == TravelOperation::loadTags) {
            Json rows = Json::array();
            for (const PlaceTag& tag : tags)
                rows.push_back(Json { { "id", tag.id.toStdString() }, { "name", tag.name.toStdString() },
                    { "icon", tag.icon.toStdString() } });
            co_return rows;
        }
        // A user in no group: the group lists are empty.
        if (operation == TravelOperation::journey && arguments.is_object()
            && (arguments.value("action", Json()) == Json("list")
                || arguments.value("action", Json()) == Json("invitations")))
            co_return Json::array();
        co_return Json(nullptr);
    }

    // PlaceQuickActions.
    QCoro::Task<SavedPlace> toggleVisitStatus(QString placeId) override
    {
        begin(QStringLiteral("toggleVisitStatus"));
        SavedPlace& place = ownPlace(placeId);
        // Any status other than "visited" becomes "visited", and "visited" becomes "wish"; the
        // visit date is cleared in both directions.
        place.visitStatus = place.visitStatus == QLatin1String("visited") ? QStringLiteral("wish")
                                                                          : QStringLiteral("visited");
        place.visitedOn.reset();
        touch(placeId);
        co_return SavedPlace(place);
    }

    QCoro::Task<SavedPlace> addPlaceToCollection(QString placeId, QString collectionId, bool tag) override
    {
        begin(QStringLiteral("addPlaceToCollection"));
        SavedPlace& place = ownPlace(placeId);
        // With `tag` set, `collectionId` is a tag's id. Adding an id twice leaves one entry, yet
        // still counts as a write because `touch` runs either way.
        if (tag) {
            if (!place.tagIds.contains(collectionId))
                place.tagIds.append(collectionId);
        } else if (!place.isInCollection(collectionId)) {
            place.collectionIds.append(collectionId);
        }
        touch(placeId);
        co_return SavedPlace(place);
    }

private:
    // The sign-in check and any scripted failure of the operation; answers the user.
    QString begin(const QString& operation)
    {
        // Logged before the checks, so refused calls are visible too. A signed-out call throws
        // first and leaves its scripted failure queued for the next signed-in one.
        calls.append(operation);
        if (!m_user)
            throw AuthError(QStringLiteral("Sign in required"));
        if (const auto failure = failures.find(operation); failure != failures.end()) {
            // The pointer is copied out first because erasing the entry invalidates the iterator;
            // erasing before the throw makes the failure happen once.
            const std::exception_ptr error = failure.value();
            failures.erase(failure);
            std::rethrow_exception(error);
        }
        return *m_user;
    }

    // The reference points into `places`, so use it before anything adds or removes places.
    SavedPlace& ownPlace(const QString& id)
    {
        for (SavedPlace& place : places)
            if (place.id == id)
                return place;
        throw StateError(QStringLiteral("Personal location is unavailable"));
    }

    std::optional<QString> m_user;
    qint64 m_revision = 0;
    QHash<QString, qint64> m_written;
    // Ordered by id, so listeners are called in the order they subscribed. Ids are not reused, so
    // an old subscription cannot cancel a newer listener.
    std::map<int, std::function<void(bool)>> m_listeners;
    int m_nextListener = 0;
    // Keep this the last member: it is then destroyed first, and a subscription owned by a
    // listener finds it expired while `m_listeners` is being torn down.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvanta
