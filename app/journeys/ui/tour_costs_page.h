#pragma once

#include "core/async.h"
#include "journeys/journey_groups.h"
#include "journeys/tour_costs.h"
#include "journeys/ui/tour_cost_list.h"
#include "services/places_store.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class Clock;
struct TourCostsArgs;

// What one load of the page brings: the sheet, and for a group's tour the group itself.
struct TourCostsLoad {
    TourCosts costs;
    std::optional<JourneyGroup> group;
};

// A value dialog's save: the trimmed text in, whether it was stored out.
using TourCostValueSave = std::function<QCoro::Task<bool>(QString text)>;
// A value dialog's check of the trimmed text: the message to show, or none.
using TourCostValueCheck = std::function<std::optional<QString>(const QString& text)>;

// The form of the value dialog: one field, cancel and save. Stays open, with its text, when the
// save was not stored.
class TourCostValueDialog : public QWidget {
    Q_OBJECT
public:
    TourCostValueDialog(TourCostValueSave onSave, TourCostValueCheck validator, const QString& initial,
        bool numeric, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool saving() const { return m_saving; }
    QString errorText() const;
    QCoro::Task<void> save();

signals:
    void redrawn();

private:
    void refresh();

    TourCostValueSave m_onSave;
    TourCostValueCheck m_validator;
    bool m_saving = false;
    class TextField* m_field = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    AliveGuard m_alive;
};

// A tour's expenses grouped by day or by category, their total against an optional budget, and
// the sheet's categories. An own tour keeps its expenses in its own sheet, in euros; a group's tour
// shows the group's expenses in the group currency, while the group's sheet gives the edit right,
// the budget and the category names.
class TourCostsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRequestTimeoutMs = 20000;

    explicit TourCostsPage(const TourCostsArgs& args, QWidget* parent = nullptr);
    ~TourCostsPage() override;

    // State, as the screen shows it.
    bool loading() const { return m_loading; }
    bool loaded() const { return m_load.has_value(); }
    bool failed() const { return m_failed; }
    bool busy() const { return m_busy; }
    TourCostGrouping grouping() const { return m_grouping; }
    void setGrouping(TourCostGrouping grouping);
    const std::optional<TourCostsLoad>& current() const { return m_load; }
    // Derived from the current load: the currency amounts are in, the tour, its plan and entries.
    QString currency() const;
    Json tourRecord() const;
    std::shared_ptr<const TourExpensePlan> plan() const;
    QList<Json> entries() const;
    // Whether the row of `entry` opens the editor.
    bool entryOpens(const Json& entry) const;
    // What the expense list shows for the current load, heading by heading.
    QList<TourCostSection> sections() const;
    TourCostList* list() const { return m_list; }

    // Starts a new load (first show, Retry, after a write or the editor).
    void reload();
    QCoro::Task<TourCostsLoad> load();
    QCoro::Task<TourCosts> request(QString action, std::optional<Json> data = std::nullopt,
        std::optional<qint64> expected = std::nullopt);
    QCoro::Task<bool> update(TourCosts costs, QString action, Json data);
    // Runs `action` under the busy flag; ignored while busy.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> expense(TourCosts costs, std::optional<JourneyGroup> group,
        std::shared_ptr<const TourExpensePlan> plan, std::optional<Json> entry);
    QCoro::Task<void> categories(TourCosts costs, std::shared_ptr<const TourExpensePlan> plan);
    QCoro::Task<void> budget(TourCosts costs, QString currency);
    QCoro::Task<void> editValue(TourCostValueSave onSave, QString title, TourCostValueCheck validator,
        QString initial, bool numeric = false);
    QString money(qint64 amount, const QString& currency) const;
    JourneyGroups groups() const;

    // Texts of the dialogs' checks, in the page's language.
    std::optional<QString> budgetError(const QString& text, const QString& currency) const;
    std::optional<QString> categoryNameError(
        const TourExpenseCategories& categories, const QString& id, const QString& name) const;

signals:
    // The screen was drawn again (tests wait on it).
    void redrawn();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void rebuild();
    void refreshEnabled();
    QWidget* buildContent();
    QWidget* summaryCard(const TourCosts& costs, qint64 total, const QString& currency);
    QWidget* groupingButtons(QWidget* content);
    QWidget* categoriesButton(QWidget* content);
    TourCostRow expenseRow(const Json& entry, const TourExpensePlan& plan, const QString& currency) const;
    void openExpense(const QString& id);
    QCoro::Task<void> loadInto(quint64 generation);
    // Not closed, and still on a navigator (one being torn down answers its waiting pushes first).
    bool open() const;

    PlacesStore* m_store = nullptr;
    Json m_tour;
    std::optional<QString> m_groupId;
    Clock* m_clock;
    std::optional<TourCostsLoad> m_load;
    bool m_loading = false;
    bool m_failed = false;
    bool m_busy = false;
    bool m_closed = false;
    quint64 m_generation = 0;
    TourCostGrouping m_grouping = TourCostGrouping::byDay;
    StoreSubscription m_session;

    AppBar* m_bar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
    // Kept across rebuilds, so a reload changes only the rows that differ.
    TourCostList* m_list = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_add = nullptr;
    QList<QPointer<QWidget>> m_busyControls;
    AliveGuard m_alive;
};

// Pushes the page over the navigator of `context` and completes when it closes.
QCoro::Task<void> openTourCostsPage(QWidget* context, const TourCostsArgs& args);

} // namespace orvanta
