#pragma once

#include "core/async.h"
#include "toolkit/color_scheme.h"
#include "toolkit/row_menu.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class Clock;
class CircularProgress;
class SwipeTracker;
class Timer;

// Button colours of a panel action, by index: the primary pair, the secondary pair, the error pair.
enum class ArchiveSwipeActionStyle { standard = 0, share = 1, destructive = 2 };

// One button of a row's left-swipe panel.
struct ArchiveSwipeAction {
    char32_t icon = 0;
    QString label; // tooltip and accessibility label
    std::optional<QString> shortLabel; // text under the icon; `label` when none
    ArchiveSwipeActionStyle style = ArchiveSwipeActionStyle::standard;
    std::function<QCoro::Task<void>()> onPressed;
};

// A list row whose content slides: pulled left it uncovers a panel of action buttons, pulled right
// past the commit distance it runs the row's status action. The row owns only the gesture, the motion
// and the busy state; the list owns the content and what the actions do. One row of the whole program
// is open at a time.
class ArchiveSwipeRow : public QWidget {
    Q_OBJECT
public:
    struct Config {
        // Builds the content; `narrowed` while the content is squeezed by an uncovered panel (the
        // regular layout), so it can drop secondary parts. Called again when `narrowed` flips.
        std::function<QWidget*(bool narrowed)> builder;
        std::vector<ArchiveSwipeAction> actions;
        std::optional<qreal> actionWidth; // none: 68 from a 340 wide row on, else 58
        bool enabled = true;
        std::function<QCoro::Task<void>()> onStatus;
        std::optional<QString> statusLabel;
        char32_t statusIcon = 0xe92d; // check-circle outline
        bool visited = false; // the status action turns a visited item back into a wish
        std::optional<QColor> background;
    };

    // The two colour schemes of the status layer for one brightness.
    struct StatusPalettes {
        ColorScheme visit, wish;
    };

    static constexpr qreal kCornerRadius = 14;
    static constexpr qreal kMaxVelocity = 1600;
    static constexpr qreal kFlingVelocity = 700;

    ArchiveSwipeRow(Config config, QString identity = {}, QWidget* parent = nullptr);
    ~ArchiveSwipeRow() override;

    // A new configuration from the list; a disabled one, or one without actions and status, resets.
    void setConfig(Config config);
    // Shows another item in the content it has: the configuration and identity change, the content
    // stays (its owner binds it). Only for a row at rest with the same kinds of actions; false, and
    // nothing changed, otherwise.
    bool rebind(Config config, QString identity);
    const Config& config() const { return m_config; }
    // The row's own surface colour, for a list whose rows follow a theme change without being made
    // again.
    void setBackground(std::optional<QColor> background);
    QString identity() const { return m_identity; }
    QWidget* content() const { return m_content; }

    qreal offset() const { return m_offset; }
    bool isOpen() const { return m_open; }
    bool isBusy() const { return m_busy; }
    bool showsProgress() const { return m_progress; }
    bool isDragging() const { return m_dragging; }
    bool isNarrowed() const { return m_narrowed; }
    bool isInteractive() const;
    qreal actionWidth() const;
    qreal panelWidth() const;
    qreal commitDistance() const;
    // The status icon's current scale (1, or 1.14 from the commit distance on).
    qreal statusIconScale() const { return m_iconScale; }
    // Where the content surface stands and how wide it is (row coordinates).
    QRect surfaceGeometry() const;
    // The accessibility actions: the panel actions' labels, then the status label.
    QStringList accessibleActionNames() const;
    void runAccessibleAction(const QString& name);
    // The same actions for the row's context menu; the destructive ones also answer the Delete key.
    QList<RowMenuEntry> menuEntries();

    // The row whose drag started last and that has not settled closed since; none when all are shut.
    static ArchiveSwipeRow* openRow();
    // Status palettes per brightness, generated once for the process.
    static const StatusPalettes& statusPalettes(bool dark);
    static int statusPaletteGenerations();
    // The time source of the settle animations (tests put a fake clock in); none: the system clock.
    static void setTimeSource(Clock* clock);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void offsetChanged(qreal offset);
    void busyChanged(bool busy);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Panel;
    friend class Panel;

    void start();
    void drag(qreal delta);
    void finish(qreal velocity);
    void cancel();
    QCoro::Task<void> settle(qreal target, qreal velocity = 0);
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation, bool progress);
    void activate();
    void reset();
    void setOffset(qreal offset);
    void stopSpring();
    void stepSpring();
    void layoutChildren();
    void rebuildContent();
    void refreshPalettes();
    void refreshSurfaceColor(bool animate);
    void refreshPanel();
    void updateIconScale();
    void updatePointerPassing();
    void holdHeight();
    bool usable() const { return m_alive && isVisible(); }
    void refreshMetrics();
    int minimumRowHeight() const;
    qreal uncovered() const;
    Clock& clock() const;

    Config m_config;
    QString m_identity;
    QWidget* m_content = nullptr;
    Panel* m_panel = nullptr;
    CircularProgress* m_spinner = nullptr;
    SwipeTracker* m_tracker = nullptr;
    std::unique_ptr<AliveGuard> m_guard = std::make_unique<AliveGuard>();

    qreal m_offset = 0;
    qreal m_lastTrackerOffset = 0;
    bool m_alive = true, m_open = false, m_busy = false, m_progress = false, m_dragging = false;
    bool m_narrowed = false, m_compact = false, m_watchingAppearance = false;
    int m_baseMinimum = 80;
    qreal m_dragDistance = 0;
    int m_width = 0;
    int m_heldHeight = 0;
    quint64 m_generation = 0;
    std::optional<bool> m_paletteDark;
    ColorScheme m_visitColors, m_wishColors;
    qreal m_iconScale = 1, m_iconScaleTarget = 1;
    QColor m_surfaceColor;

    struct Spring;
    std::unique_ptr<Spring> m_spring;
    std::unique_ptr<Timer> m_frameTimer;
};

} // namespace orvanta
