#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class ListRow;
class PlacesStore;

// What one history row offers: the text of its state, and whether it can still be ended.
QString sharingHistoryStatus(const Json& row, const AppLocalizations& texts);
bool sharingHistoryRevocable(const Json& row);
// An invite can be withdrawn unless somebody already took the personal copy it offered.
bool sharingInviteRevocable(const Json& invite);
// The arguments that end a history row: a tour share is named by its tour, any other by its request.
Json sharingHistoryCancelArguments(const Json& row);
// The lines under a history row's person: what was shared, the access and its state, and when.
QString sharingHistoryDetails(const Json& row, const AppLocalizations& texts);
// The event time in local time ("compact date · time"), or empty when it does not parse.
QString sharingEventTime(const Json& value, const AppLocalizations& texts);

// The sharing events of the signed-in user, sent and received, newest first in pages of 50; opened
// for a tour it lists the tour's invite links too. Stands alone with its own title bar, or sits in
// a tab of the activity log without one (and without invites).
class SharingHistoryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr qint64 kTimeoutMs = 15000;

    SharingHistoryPage(PlacesStore* store, std::optional<QString> tourId, bool embedded,
        QWidget* parent = nullptr, Clock& clock = Clock::system());

    QCoro::Task<void> load(bool reset = false);
    QCoro::Task<void> cancel(Json row, bool invitation = false);

    const QList<Json>& rows() const { return m_rows; }
    const QList<Json>& invites() const { return m_invites; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool hasMore() const { return m_hasMore; }

private:
    void rebuild();
    ListRow* inviteRow(const Json& invite, QWidget* content);
    ListRow* historyRow(const Json& row, QWidget* content);

    PlacesStore* m_store;
    std::optional<QString> m_tourId;
    bool m_embedded;
    Clock& m_clock;
    QList<Json> m_rows;
    QList<Json> m_invites;
    bool m_loading = false;
    bool m_failed = false;
    bool m_hasMore = true;
    QVBoxLayout* m_column = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
