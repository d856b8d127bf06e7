#pragma once

#include "core/async.h"
#include "links/routes.h"
#include "models/tour.h"
#include "toolkit/buttons.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;

namespace orvanta {

class AppLocalizations;
class MarineRoutes;
class TourRouteCache;
class TravelRoute;

// The catalogue text of a transfer mode; an unknown mode reads as walking.
QString connectionModeLabel(const QString& mode, const AppLocalizations& texts);
// "12.3 km · 2 h 5 min": kilometres with one fraction digit in the page's number form, then the
// duration taken up to whole minutes (59.5 minutes is 1 h 0 min), left out without a time.
QString connectionLegText(double meters, std::optional<double> seconds, const AppLocalizations& texts);

// The transfer from one stop to the next: mode, leg, and for flights and boats the travel date,
// sea route and research. A change shows at once and stays unless the screen's save fails.
class TourConnectionRow : public QWidget {
    Q_OBJECT
public:
    // Below this width, or when 14 px text scales past 19 px, the leg stands above the selector.
    static constexpr int kStackBelowWidth = 285;
    static constexpr int kSelectorWidth = 176;

    explicit TourConnectionRow(TourConnectionRowArgs args, QWidget* parent = nullptr);
    ~TourConnectionRow() override;

    // The screen rebuilds the row with new arguments: the leg reloads only when something it depends
    // on changed.
    void setArgs(TourConnectionRowArgs args);
    const TourConnectionRowArgs& args() const { return m_args; }

    // The connection shown now: the one being saved, else the stored one while it still aims at the
    // next stop, else a new one of the tour's mode.
    TourConnection choice() const;
    bool saving() const { return m_saving; }
    bool researching() const { return m_researching; }
    bool stacked() const { return m_stacked; }
    // "From end:to end:mode:date:from port:to port:speed"; what the shown leg depends on.
    QString signature() const;

    QCoro::Task<void> change(TourConnection connection);
    QCoro::Task<void> research();
    QCoro::Task<void> pickDate();
    QCoro::Task<void> configureMarine();
    // Loads the leg again (Retry).
    void reload();

    static bool shouldStack(int width, double textScale);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class LegState { loading, none, shown };

    bool liveEditable() const;
    bool shown() const;
    MarineRoutes& marine();
    QCoro::Task<void> load();
    QCoro::Task<std::optional<TravelRoute>> fetchLeg(TourConnection connection);
    void rebuild();
    void updateStacking();
    QWidget* legArea();
    QWidget* modeSelector();
    QWidget* boatControls();
    QWidget* dateControls();

    TourConnectionRowArgs m_args;
    std::optional<TourConnection> m_pending;
    bool m_saving = false;
    bool m_researching = false;
    std::unique_ptr<MarineRoutes> m_marine;
    LegState m_legState = LegState::loading;
    std::shared_ptr<TravelRoute> m_leg;
    int m_loadGeneration = 0;
    QString m_previous;
    bool m_stacked = false;

    QBoxLayout* m_top = nullptr;
    QWidget* m_content = nullptr;
    AliveGuard m_alive;
};

// The app-bar button that shows or hides every transfer of a tour screen.
class TourConnectionsToggle : public IconButton {
    Q_OBJECT
public:
    explicit TourConnectionsToggle(TourConnectionsToggleArgs args, QWidget* parent = nullptr);
    bool shown() const { return m_args.shown; }

private:
    TourConnectionsToggleArgs m_args;
};

} // namespace orvanta
