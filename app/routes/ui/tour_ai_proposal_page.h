#pragma once

#include "links/routes.h"
#include "routes/tour_ai_proposal.h"
#include "toolkit/dialogs.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class Clock;
class FormattedLineEdit;
class LinearProgress;
class PlaceSearchService;
class StoreSubscription;
class Timer;
class TourRouteCache;

// The panel shown while the AI service composes the tour and its suggestions are looked up: the
// destination, the progress of the look-ups, the time since the run began, and Cancel.
class TourAiWorking : public QWidget {
    Q_OBJECT
public:
    TourAiWorking(const QString& destination, std::function<void()> onCancel, QWidget* parent = nullptr);

    void update(qint64 elapsedMs, int done, int total);
    QLabel* elapsedLabel() const { return m_elapsed; }

private:
    QLabel* m_progressText = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_elapsed = nullptr;
};

// Asks for the day an entry moves to: a whole number within 1..days.
class ProposalDayDialog : public AppDialog {
    Q_OBJECT
public:
    ProposalDayDialog(int day, int days, QWidget* context);

    std::optional<int> value() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_days;
    FormattedLineEdit* m_value = nullptr;
    AppButton* m_confirm = nullptr;
};

QCoro::Task<std::optional<int>> showProposalDayDialog(QWidget* context, int day, int days);

// The AI-composed tour: the run (working panel, failure panel with Retry), then the review day by
// day, where the user ticks entries, corrects places, moves them to other days, edits transfers,
// previews the tour and saves it through the editor's callback.
class TourAiProposalPage : public QWidget {
    Q_OBJECT
public:
    // `clock` and `search` are seams for tests: none means the system clock and the map page's search.
    explicit TourAiProposalPage(TourAiProposalArgs args, QWidget* parent = nullptr, Clock* clock = nullptr,
        std::shared_ptr<PlaceSearchService> search = {});
    ~TourAiProposalPage() override;

    bool working() const { return m_working; }
    bool failed() const { return m_failed; }
    TourAiFailure::Kind failure() const { return m_failure; }
    bool saving() const { return m_saving; }
    bool closing() const { return m_closing; }
    int shownDay() const { return m_shownDay; }
    int searched() const { return m_searched; }
    int suggested() const { return m_suggested; }
    qint64 elapsedMs() const;
    const QList<Proposal>& proposals() const { return m_proposals; }
    // A composed proposal is on the review, not yet saved: leaving would throw it away.
    bool holdsProposal() const
    {
        return !m_working && !m_failed && !m_saving && !m_closing && !m_proposals.isEmpty();
    }
    // The service said it made the suggestions up (the local stand-in does).
    bool madeUp() const { return m_madeUp; }
    // Replaces the review's entries (tests start from a proposal of their own).
    void setProposals(QList<Proposal> proposals);

    // The stops that Save would store now.
    QList<TourStop> stops() const;
    // Selected entries still without a place.
    int unresolved() const;
    bool ready() const;
    QString dayLabel(int day) const;
    // What the map preview shows: the start place first unless it is the first stop's place.
    QList<TourStop> previewStops() const;

    void showDay(int day);
    void setSelected(int index, bool selected);
    QCoro::Task<void> choose(int index);
    QCoro::Task<void> changeDay(int index);
    QCoro::Task<void> confirm();
    void preview();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Starts a run anew (its generation, the ticker, cleared results) and returns its generation.
    int startRun();
    QCoro::Task<void> load();
    // How a run's suggestions are looked up: while `generation` is current, counting each search.
    ProposalResolution resolution(
        std::shared_ptr<QList<Proposal>> entries, int generation, const QString& language);
    void sessionChanged(bool signedIn);
    bool isCurrent(int generation) const { return generation == m_generation; }
    void stopTicker();
    void refresh();
    void refreshWorking();
    QWidget* buildReview();
    void addFailure(QVBoxLayout* column, QWidget* content);
    void addStandInNote(QVBoxLayout* column, QWidget* content);
    void addDayPicker(QVBoxLayout* column, QWidget* content);
    QWidget* connectionRow(const TourStop& from, const TourStop& to, const QString& key);
    QWidget* buildEntry(int index, QWidget* parent);
    QWidget* buildBottomBar();
    std::shared_ptr<PlaceSearchService> searchService();

    TourAiProposalArgs m_args;
    Clock* m_clock;
    std::shared_ptr<PlaceSearchService> m_search;
    std::shared_ptr<TourRouteCache> m_routes;
    std::optional<QString> m_owner;
    std::unique_ptr<StoreSubscription> m_session;

    QList<Proposal> m_proposals;
    int m_generation = 0;
    bool m_working = true;
    bool m_failed = false;
    TourAiFailure::Kind m_failure = TourAiFailure::unavailable;
    int m_suggested = 0;
    int m_searched = 0;
    int m_shownDay = 1;
    bool m_saving = false;
    bool m_closing = false;
    bool m_showTransfers = true;
    bool m_madeUp = false;
    bool m_leaveGuarded = false;
    qint64 m_runStarted = 0;
    std::optional<qint64> m_runStopped;
    std::unique_ptr<Timer> m_ticker;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_transfersToggle = nullptr;
    QWidget* m_previewButton = nullptr;
    QPointer<QWidget> m_body;
    QPointer<TourAiWorking> m_workingPanel;
    QPointer<QWidget> m_bottomBar;
};

// Pushes the proposal page above `context`; completes when it closes.
QCoro::Task<void> openTourAiProposal(QWidget* context, TourAiProposalArgs args);

} // namespace orvanta
