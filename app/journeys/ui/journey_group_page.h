#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "journeys/journey_groups.h"
#include "journeys/logic/journey_ledger.h"
#include "links/journeys.h"
#include "services/places_store.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class AppLocalizations;
class Clock;
class IconButton;
class JourneyEntryList;
class LinearProgress;
struct JourneyEntryRow;
class Timer;

// The switcher of a group's first three sections: one outlined button per label, side by side in
// equal shares, the selected one filled. A selection outside the labels marks none; without a
// handler every button is disabled.
class JourneySectionTabs : public QWidget {
    Q_OBJECT
public:
    JourneySectionTabs(
        QStringList labels, int selected, std::function<void(int)> onSelected, QWidget* parent = nullptr);

    QAbstractButton* button(int index) const;
    int selected() const { return m_selected; }
    // Moves the mark and enables or disables every button, keeping the buttons (and the focus).
    void setSelection(int selected, bool enabled);

private:
    void restyle();

    QList<QAbstractButton*> m_buttons;
    std::function<void(int)> m_onSelected;
    int m_selected;
    bool m_enabled;
};

// A headline figure: a muted caption above a large value in the primary colour.
class JourneySummary : public QWidget {
    Q_OBJECT
public:
    JourneySummary(
        const QString& label, const QString& value, const QString& valueKey = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The colours of the theme in force: a summary is often built before it joins its page.
    void refreshColors();

    QLabel* m_caption = nullptr;
    QLabel* m_figure = nullptr;
};

// The page of one expense group. Loads the group, keeps it fresh every 8 s while the program is
// resumed, the page is on top and no change is under way, and sends every change as one group
// action at the revision it shows. A generation counter drops every load answer that a newer
// change, session event or the closing of the page overtook.
class JourneyGroupPage : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshMs = 8000;

    enum Section { expenses = 0, fund = 1, balances = 2, participants = 3, tour = 4 };

    explicit JourneyGroupPage(JourneyGroupPageArgs args, QWidget* parent = nullptr, Clock* clock = nullptr,
        AppLifecycle* lifecycle = nullptr);
    ~JourneyGroupPage() override;

    const std::optional<JourneyGroup>& group() const { return m_group; }
    QString errorText() const { return m_error; }
    bool busy() const { return m_busy; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    int tab() const { return m_tab; }
    quint64 generation() const { return m_generation; }
    QString title() const;
    JourneySectionTabs* sectionTabs() const { return m_tabs; }

    // Where the page asks whether it is the top route; none: the navigator.
    void setTopRouteCheck(std::function<bool()> check) { m_isTop = std::move(check); }

    QCoro::Task<void> refresh(bool silent = false);
    QCoro::Task<void> change(QString action, Json data, bool confirmation = false);
    QCoro::Task<void> showGroupSettings();
    QCoro::Task<void> menu(QString choice);
    void showSection(int tab);

    // Opens the entry editor (a new expense without arguments) and applies the group it saved.
    QCoro::Task<void> editEntry(std::optional<Json> entry = std::nullopt,
        std::optional<QString> from = std::nullopt, QString kind = QStringLiteral("expense"),
        std::optional<JourneyTransfer> transfer = std::nullopt);
    // The entry in the editor for whoever may change it, else read-only in a dialog.
    QCoro::Task<void> entryDetails(Json entry);
    QCoro::Task<void> inviteParticipant();
    // The group tour: its detail, its editor, and the owner's linking of an own tour; each ends with
    // a silent load so the page shows what the tour screens changed.
    QCoro::Task<void> openTour();
    QCoro::Task<void> editTour();
    QCoro::Task<void> linkTour();

    // A member's name as the page writes it, "Cash fund" for the fund. A name written against the
    // language's direction (a Hebrew name in an English line, a Latin one in an Arabic line) is
    // isolated: inside a line it would drag the colon and the next name along, and alone on its
    // line it would still lose its trailing full stop or bracket to the other end.
    static QString memberShown(const AppLocalizations& texts, const JourneyGroup& group, const QString& id);
    // `value` as a line of the page's language holds it: isolated when written against the language's
    // direction (a name, or an amount with its currency code in an Arabic line, which would read
    // "EUR 12.50"), as it stands otherwise.
    static QString placedInLine(const AppLocalizations& texts, const QString& value);
    // Who paid or deposited an entry: "Paid by: Ada · Cash fund".
    static QString entrySource(const AppLocalizations& texts, const JourneyGroup& group, const Json& entry);
    // A member's tour access, role and status: "Expenses only · Collaborator · Accepted".
    static QString memberLine(const AppLocalizations& texts, const Json& member);
    // The owner changes every entry of an open group, an editor the entries it recorded.
    static bool mayEditEntry(const JourneyGroup& group, const Json& entry);

    // The text a change is remembered under: its action and its data. Equal data give equal keys.
    static QString changeKey(const QString& action, const Json& data);
    // Whether a loaded group shows nothing new over the one on the page: the same revision (every
    // change of an entry moves it on) and the same members, settings and tour.
    static bool sameGroup(const JourneyGroup& shown, const JourneyGroup& loaded);

    // The title of the question asked before `action`.
    static QString confirmationTitle(const AppLocalizations& texts, const QString& action);

    void didChangeAppLifecycleState(LifecycleState state) override;

signals:
    void redrawn();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void tick();
    void sessionChanged();
    void redraw();
    void rebuildSection();
    QWidget* sectionContent();
    // The sections (journey_group_expenses.cpp, journey_group_money.cpp, journey_group_members.cpp,
    // journey_group_tour.cpp).
    QWidget* expenseList(const JourneyGroup& group);
    // Brings the expense list on the page up to `group`, row by row.
    void updateExpenses(const JourneyGroup& group);
    QWidget* expenseHeader(const JourneyGroup& group, bool empty, QWidget* parent);
    QList<JourneyEntryRow> expenseRows(const JourneyGroup& group);
    // What every row's texts depend on besides the entry itself.
    QString rowContext(const JourneyGroup& group) const;
    void openEntry(const QString& id);
    void deleteEntry(const QString& id);
    QWidget* entryCard(const JourneyGroup& group, const Json& entry);
    QWidget* commonFund(const JourneyGroup& group);
    QWidget* fundMemberCard(
        const JourneyGroup& group, const QString& id, std::optional<qint64> deposits, bool mayDeposit);
    QWidget* balanceList(const JourneyGroup& group);
    QWidget* transferCard(
        const JourneyGroup& group, const JourneyTransfer& transfer, int index, bool mayRecord);
    QWidget* participantBalances(const JourneyGroup& group, const JourneyLedger& ledger, QWidget* parent);
    QWidget* participantList(const JourneyGroup& group);
    QWidget* tourSection(const JourneyGroup& group);
    QScrollArea* sectionScroll(QWidget* content, QVBoxLayout*& column, int bottom);
    QLabel* failureLine(QWidget* parent);
    QCoro::Task<void> leave();
    QCoro::Task<bool> setNotifications(bool enabled);
    bool isTop() const;
    bool open() const { return !m_closed; }
    // Polite: what lies above goes first and the page may refuse; otherwise a plain pop.
    void closePage(bool polite);

    JourneyGroupPageArgs m_args;
    Clock* m_clientClock;
    Clock* m_clock;
    AppLifecycle* m_lifecycle;
    std::optional<JourneyGroups> m_client;
    int m_tab;
    std::optional<JourneyGroup> m_group;
    QString m_error;
    bool m_busy = false;
    bool m_loading = true;
    bool m_refreshing = false;
    bool m_closed = false;
    quint64 m_generation = 0;
    QHash<QString, QString> m_requests;
    std::function<bool()> m_isTop;
    std::unique_ptr<Timer> m_timer;
    StoreSubscription m_session;
    std::unique_ptr<ScopedLifecycleObserver> m_observer;

    AppBar* m_bar = nullptr;
    IconButton* m_menuButton = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_errorLabel = nullptr;
    QStackedWidget* m_states = nullptr;
    QLabel* m_loadingText = nullptr;
    QWidget* m_retry = nullptr;
    QWidget* m_shown = nullptr;
    QVBoxLayout* m_shownLayout = nullptr;
    QLabel* m_closedLine = nullptr;
    JourneySectionTabs* m_tabs = nullptr;
    QLabel* m_heading = nullptr;
    QWidget* m_section = nullptr;
    int m_sectionTab = -1;
    QPointer<QWidget> m_expenses;
    QPointer<JourneyEntryList> m_expenseList;
    QPointer<QAbstractButton> m_calculate;
    QPointer<QWidget> m_expenseAdd;
    QString m_rowsContext;
    // Whether the balances' participant list is open; kept across loads.
    bool m_participantBalancesOpen = false;
    AliveGuard m_alive;

    JourneyGroups& client();
};

// Pushes the page of a group above `context` and completes when it closes.
QCoro::Task<void> openJourneyGroupPage(QWidget* context, const JourneyGroupPageArgs& args);

} // namespace orvanta
