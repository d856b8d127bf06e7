#pragma once

#include "core/json.h"
#include "journeys/logic/journey_group.h"
#include "links/journeys.h"
#include "models/photo_draft.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

class Clock;
class PlacesStore;

// The client of the backend's expense-group interface: every group operation is one call of the
// remote procedure behind `TravelOperation::journey` with an action, an optional group, a data
// object, a request id and the expected revision. Holds nothing but its data layer, so screens make
// one wherever they need it.
class JourneyGroups {
public:
    static constexpr qint64 kTimeoutMs = 25000;
    static constexpr qint64 kPhotoTimeoutMs = 20000;
    static constexpr qint64 kPhotoLimit = 2 * 1024 * 1024;
    static constexpr int kPhotoBatch = 3;

    // `clock` times the calls; none: the backend client's clock, else the system's.
    explicit JourneyGroups(PlacesStore* store, Clock* clock = nullptr);

    PlacesStore* store() const { return m_store; }

    // Sends one action; the backend's conflict codes end as JourneyConflict.
    QCoro::Task<Json> call(QString action, Json data = Json::object(),
        std::optional<qint64> expected = std::nullopt, std::optional<QString> group = std::nullopt,
        std::optional<QString> request = std::nullopt) const;
    // The rows of "list" (default) or "invitations".
    QCoro::Task<QList<Json>> list(QString action = QStringLiteral("list")) const;
    QCoro::Task<JourneyGroup> get(QString id) const;
    // A write on `group` at its revision.
    QCoro::Task<JourneyGroup> change(JourneyGroup group, QString action, Json data, QString request) const;
    QCoro::Task<JourneyGroup> create(QString name, QString currency, QString request) const;
    QCoro::Task<JourneyGroup> createTour(Json tour, QStringList recipients, QString language,
        QString participantRole, QString request, std::optional<QString> sourceTourId) const;
    // A new group from a saved tour, or the tour written over (no name) or copied (a name) into the
    // group `existing` made from it before.
    QCoro::Task<JourneyGroup> convertSavedTour(
        QString tourId, std::optional<QString> name, std::optional<Json> existing, QString request) const;
    // The group row made from the tour, or none.
    QCoro::Task<std::optional<Json>> linkedTourGroup(QString tourId) const;
    // Stores a photo in the signed-in user's folder of the group; answers its path. `name` (without
    // the extension) makes the path repeatable, so that an object already stored under it counts as
    // stored; none draws a new one.
    QCoro::Task<QString> upload(
        QString groupId, PhotoDraft photo, std::optional<QString> name = std::nullopt) const;
    // What `upload` does short of checking the account afterwards: the path, and whether this call
    // stored the object (false: one stored earlier under the repeatable name).
    struct StoredPhoto {
        QString path;
        bool stored = true;
    };
    QCoro::Task<StoredPhoto> storePhoto(QString groupId, PhotoDraft photo, std::optional<QString> name) const;
    // The photos as data URLs, one text per record, "" for one that could not be read.
    QCoro::Task<QStringList> photoUrls(QList<Json> records) const;

    // Whether a stored path lies inside the folder of the group it names: "<group>/…" with no empty
    // segment and no "." or "..".
    static bool isGroupPhotoPath(const QString& path);

private:
    QCoro::Task<QString> photoUrl(Json record, std::optional<QString> user) const;
    static JourneyGroup checked(Json answer);
    static QCoro::Task<JourneyGroup> checkedAnswer(Json answer);
    // From this many entries on, an answer is checked on a worker thread.
    static constexpr std::size_t kWorkerEntries = 400;

    PlacesStore* m_store;
    Clock* m_clock;
};

} // namespace orvanta
