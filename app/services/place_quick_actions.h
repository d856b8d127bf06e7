#pragma once

#include "core/async.h"
#include "models/place.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <memory>

namespace supabase {
class Client;
}

namespace orvanta {

// Targeted writes of one place that must stay safe while the same place is edited elsewhere: both
// re-read the row and write compare-and-set, and both answer the stored place.
class PlaceQuickActions {
public:
    virtual ~PlaceQuickActions() = default;
    // Flips "visited" to "wish" and anything else to "visited"; `visited_on` is cleared.
    virtual QCoro::Task<SavedPlace> toggleVisitStatus(QString placeId) = 0;
    // Puts the place into the user's tag (`tag` true, table `user_tags`) or collection.
    virtual QCoro::Task<SavedPlace> addPlaceToCollection(QString placeId, QString collectionId, bool tag) = 0;
};

// The backend implementation over the shared client. Two toggles of the same place by the same user
// share one flight, so a double swipe flips the status once.
class PlaceQuickActionsClient : public PlaceQuickActions {
public:
    explicit PlaceQuickActionsClient(supabase::Client* client);
    ~PlaceQuickActionsClient() override;

    QCoro::Task<SavedPlace> toggleVisitStatus(QString placeId) override;
    QCoro::Task<SavedPlace> addPlaceToCollection(QString placeId, QString collectionId, bool tag) override;

    static constexpr int kAttempts = 3;

private:
    QString owner() const;
    void check(const QString& owner) const;
    QCoro::Task<SavedPlace> latest(QString placeId, QString owner);
    QCoro::Task<SavedPlace> toggle(QString placeId, QString owner);

    supabase::Client* m_client;
    // Running toggles by "<owner>:<place id>".
    QHash<QString, std::shared_ptr<SharedTask<SavedPlace>>> m_toggles;
    AliveGuard m_alive;
};

} // namespace orvanta
