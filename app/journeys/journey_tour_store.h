#pragma once

#include "journeys/journey_groups.h"
#include "links/journeys.h"
#include "services/places_store.h"

#include <optional>

namespace orvanta {

// The data layer the tour screens get for a group's tour: saving the tour becomes the group action
// "save_tour" with its photos in group storage, stop photos come through the group photo function,
// deleting tours is refused, and everything else goes to the application's store.
class JourneyTourStore : public PlacesStore, public GroupTourStore {
public:
    // `store` is not owned and outlives this store.
    JourneyTourStore(PlacesStore* store, JourneyGroups client, JourneyGroup group);

    const JourneyGroups& client() const { return m_client; }
    const JourneyGroup& group() const { return m_group; }
    void setGroup(JourneyGroup group) { m_group = std::move(group); }

    // GroupTourStore
    Json groupJson() const override { return m_group.json(); }
    QCoro::Task<Json> reloadGroup() override;
    void replaceGroup(Json group) override;

    QCoro::Task<void> saveTour(QString name, int days, QString mode, QString icon, QList<Json> stops,
        std::optional<QString> id, Json planning) override;
    QCoro::Task<void> deleteTour(QString id) override;
    QCoro::Task<SavedPlace> save(SavedPlace place, QString language) override;
    QCoro::Task<QList<Json>> loadTours() override;
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override;
    QCoro::Task<AccountStatus> loadAccountStatus() override;
    QCoro::Task<QList<SavedPlace>> loadPlaces() override;
    QCoro::Task<Json> aiRequest(Json request) override;
    SessionChanges sessionChanges() override;
    bool isSignedIn() const override;
    std::optional<QString> currentUserId() const override;
    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override;

    std::optional<QString> pendingRequest() const { return m_pendingRequest; }

private:
    PlacesStore* m_store;
    JourneyGroups m_client;
    JourneyGroup m_group;
    std::optional<QString> m_pendingRequest;
    std::optional<QString> m_lastPayload;
};

// The copy of a group tour's place that goes into the user's own archive: what describes the place,
// nothing personal and no photos.
SavedPlace ownCopyOfGroupPlace(const SavedPlace& place);

} // namespace orvanta
