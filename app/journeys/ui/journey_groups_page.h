#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "journeys/journey_groups.h"
#include "links/journeys.h"
#include "services/places_store.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class ArchiveSwipeRow;
class CircularProgress;
class Clock;
class IconButton;
class LinearProgress;
class MainAddButtonOverlay;
class TextField;
class DropDown;
class Timer;

// The display name of a member role: "owner" is the organizer, "editor" a collaborator, anything
// else a viewer.
QString roleName(const AppLocalizations& texts, const QString& role);

// One group of the list: a row that opens the group, with print, share and delete behind a left
// swipe; each action exists only when its callback is given.
struct JourneyGroupListEntryArgs {
    QString id;
    QString name;
    QString subtitle;
    char32_t icon = 0;
    std::function<void()> onOpen;
    std::function<QCoro::Task<void>()> onPrint;
    std::function<QCoro::Task<void>()> onShare;
    std::function<QCoro::Task<void>()> onDelete;
    bool enabled = true;
};

class JourneyGroupListEntry : public QWidget {
    Q_OBJECT
public:
    explicit JourneyGroupListEntry(JourneyGroupListEntryArgs args, QWidget* parent = nullptr);

    ArchiveSwipeRow* swipe() const { return m_swipe; }
    // The labels of the swipe actions, in order.
    QStringList actionLabels() const;
    void setRowEnabled(bool enabled);
    // Whether a tap opens the group. Apart from the row's actions: a reload in the background
    // leaves the group openable (as the page's own guard does), and a row that cannot open shows
    // so instead of swallowing the tap.
    void setOpenEnabled(bool enabled);
    bool openEnabled() const { return m_openEnabled; }

private:
    QWidget* buildContent(bool narrowed);

    JourneyGroupListEntryArgs m_args;
    bool m_openEnabled = true;
    QPointer<QWidget> m_open;
    ArchiveSwipeRow* m_swipe = nullptr;
};

// The create dialog: a name of at most 120 characters and one of the group currencies. The request
// id follows the values: a retry of the same name and currency sends the id of the failed attempt,
// so the backend creates the group at most once; other values draw a new one.
class NewJourneyGroupDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameLength = 120;

    explicit NewJourneyGroupDialog(JourneyGroups client, QWidget* parent = nullptr);

    TextField* nameField() const { return m_name; }
    DropDown* currencyField() const { return m_currency; }
    bool saving() const { return m_saving; }
    bool failed() const { return m_failed; }
    QString requestId() const { return m_request; }

    void setCurrency(const QString& code);
    QCoro::Task<void> save();

    // Shows the dialog over `context`; answers the created group's object, none when cancelled.
    static QCoro::Task<std::optional<Json>> ask(QWidget* context, JourneyGroups client);

signals:
    void saved(const QVariant& group);

private:
    void refresh();
    QString requestFor(const QString& name, const QString& currency);

    JourneyGroups m_client;
    TextField* m_name = nullptr;
    DropDown* m_currency = nullptr;
    QLabel* m_failure = nullptr;
    LinearProgress* m_progress = nullptr;
    QWidget* m_cancel = nullptr;
    QWidget* m_save = nullptr;
    QString m_request;
    QString m_requestKey;
    bool m_saving = false;
    bool m_failed = false;
    AliveGuard m_alive;
};

// The signed-in user's expense groups and the invitations waiting for an answer. Keeps itself
// current: on start, on resume, every 15 s while resumed and on top, after its own actions and on
// a session change. Every answer is dropped when a newer load, a session change or the closing of
// the page came in between.
class JourneyGroupsPage : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshMs = 15000;
    static constexpr qint64 kDeleteTimeoutMs = 25000;

    explicit JourneyGroupsPage(JourneyGroupsArgs args, QWidget* parent = nullptr, Clock* clock = nullptr,
        AppLifecycle* lifecycle = nullptr);
    ~JourneyGroupsPage() override;

    QString title() const { return m_args.title; }
    QList<Json> groups() const { return m_groups; }
    QList<Json> invitations() const { return m_invitations; }
    bool loaded() const { return m_loaded; }
    bool refreshing() const { return m_refreshing; }
    bool failed() const { return m_failed; }
    bool busy() const { return m_busy; }
    bool deleting() const { return m_deleting; }
    bool responding() const { return m_responding; }
    JourneyGroupListEntry* entry(const QString& id) const;

    // Where the page asks whether it is the top route; none: the navigator.
    void setTopRouteCheck(std::function<bool()> check) { m_isTop = std::move(check); }

    QCoro::Task<void> refresh();
    // Runs `work` with every row action off, logging its failure after `failure`; answers whether
    // the page still stands.
    QCoro::Task<bool> whileBusy(const char* failure, std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> openGroup(QString id, std::optional<QString> name = std::nullopt);
    QCoro::Task<void> share(Json row);
    QCoro::Task<void> print(Json row);
    QCoro::Task<void> deleteGroup(Json row);
    QCoro::Task<void> answer(Json invitation, bool accept);
    QCoro::Task<void> create();

    void didChangeAppLifecycleState(LifecycleState state) override;

signals:
    void redrawn();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void tick();
    void sessionChanged();
    // Shows the lists; a card whose row is unchanged since the last draw is kept as it is, unless
    // `anew` (the language changed).
    void redraw(bool anew = false);
    void updateControls();
    QWidget* invitationCard(const Json& row);
    JourneyGroupListEntry* groupEntry(const Json& row);
    bool matches(const Json& row) const;
    bool isTop() const;
    bool open() const { return !m_closed; }

    JourneyGroupsArgs m_args;
    Clock* m_clock;
    AppLifecycle* m_lifecycle;
    JourneyGroups m_client;
    QList<Json> m_groups;
    QList<Json> m_invitations;
    bool m_loaded = false;
    bool m_refreshing = false;
    bool m_failed = false;
    bool m_busy = false;
    bool m_responding = false;
    bool m_deleting = false;
    bool m_closed = false;
    quint64 m_generation = 0;
    std::function<bool()> m_isTop;
    std::unique_ptr<Timer> m_timer;
    StoreSubscription m_session;
    std::unique_ptr<ScopedLifecycleObserver> m_observer;

    QLabel* m_heading = nullptr;
    IconButton* m_refreshButton = nullptr;
    CircularProgress* m_refreshProgress = nullptr;
    QLabel* m_failureLine = nullptr;
    QStackedWidget* m_states = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_retry = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_list = nullptr;
    // A card of the list and the row it was built from. A reload keeps the cards whose rows did not
    // change: rebuilt, they would move under a click aimed at them while the reload lands.
    struct ShownCard {
        QString key;
        Json row;
        QWidget* widget = nullptr;
        JourneyGroupListEntry* entry = nullptr; // a group's card
        QList<QWidget*> buttons; // an invitation's answers
    };
    QList<ShownCard> m_cards;
    // The cards to show, in order: invitations first, then the groups, each keyed by kind and id.
    QList<std::pair<QString, const Json*>> wantedCards() const;
    // The card of a row: the one shown before when its row is unchanged (taken out of `previous`),
    // else a new one.
    ShownCard shownCard(const QString& key, const Json& row, QList<ShownCard>& previous, bool anew);
    QLabel* m_empty = nullptr;
    QList<JourneyGroupListEntry*> m_entries;
    QList<QWidget*> m_answerButtons;
    MainAddButtonOverlay* m_add = nullptr;
    AliveGuard m_alive;
};

// Opens the groups page above `context` and completes when it closes.
QCoro::Task<void> openJourneyGroupsPage(QWidget* context, const JourneyGroupsArgs& args);

} // namespace orvanta
