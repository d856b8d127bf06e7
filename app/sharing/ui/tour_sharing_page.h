#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "core/json.h"
#include "links/sharing.h"
#include "services/travel_operation.h"

#include <QList>
#include <QUrl>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class AppButton;
class AppLocalizations;
class NearbyUsers;
class TextField;

// The page's title by the kind of what is shared.
QString tourSharingTitle(const QString& kind, const AppLocalizations& texts);

// The request one press of "Send" makes: `share` for a tour, `shareContent` for everything else.
// The recipient is labelled with its name, except a user without a public name (the backend calls
// them "Orvanta"), who is labelled with what the sender typed to find them.
struct TourSharingRequest {
    TravelOperation operation;
    Json arguments;
};
TourSharingRequest tourSharingRequest(const QString& kind, const QString& id, const QString& permission,
    const Json& recipient, const QString& searchText);

// The invite link of a token: the backend's address, "/functions/v1/tour-invite" and nothing in its
// query but the token.
QUrl tourInviteLink(const QUrl& base, const QString& token);

// The recipient tabs in their order: search; nearby where this platform can find nearby users; the
// one-person link for a tour only.
QStringList tourSharingTabs(const QString& kind, bool nearbySupported);

// Offers a tour, collection, tag, place or the whole archive to another account, as a personal copy
// or a live view, with a user found by exact search or nearby, or (tours) by a one-person link.
// One action at a time; any failure shows the same line, never the error's own text.
class TourSharingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 15000;

    explicit TourSharingPage(TourSharingArgs args, QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~TourSharingPage() override;

    QCoro::Task<void> search();
    QCoro::Task<void> send();
    QCoro::Task<void> link();
    QCoro::Task<void> toggleNearby(bool on);
    void choosePermission(const QString& permission);
    void chooseTab(const QString& tab);
    void select(const Json& user);
    void setQuery(const QString& text);

    const QList<Json>& results() const { return m_results; }
    const Json& selected() const { return m_selected; }
    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    bool searched() const { return m_searched; }
    QString permission() const { return m_permission; }
    QString tab() const { return m_tab; }
    NearbyUsers* nearby() const { return m_nearby; }

private:
    // Still on the navigator's stack: a closed page takes no answer, even while it slides away.
    bool mounted() const;
    void showEvent(QShowEvent* event) override;
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<bool> profileReady();
    void nearbyChanged();
    void openHistory();
    void showDetails();
    void rebuild();
    void addItemHeader();
    void addModeChoice();
    void addTabs();
    void addSearchTab();
    void addNearbyTab();
    void addStatusLines();
    void refreshSendButton();
    QWidget* userRow(const Json& user, QWidget* parent);

    TourSharingArgs m_args;
    Clock& m_clock;
    QList<Json> m_results;
    Json m_selected;
    bool m_busy = false;
    bool m_failed = false;
    bool m_searched = false;
    QString m_permission = QStringLiteral("copy");
    QString m_tab = QStringLiteral("search");
    NearbyUsers* m_nearby = nullptr;
    std::unique_ptr<NearbyUsers> m_ownNearby;
    Listenable::ListenerId m_nearbyListener = 0;
    std::weak_ptr<bool> m_nearbyLifetime;
    TextField* m_query = nullptr;
    // The search field and its button: kept across rebuilds so the field keeps its focus.
    QWidget* m_searchRow = nullptr;
    QWidget* m_searchGo = nullptr;
    QVBoxLayout* m_column = nullptr;
    AppButton* m_sendButton = nullptr;
    bool m_routed = false; // was shown on a navigator's stack
    AliveGuard m_alive;
};

} // namespace orvanta
