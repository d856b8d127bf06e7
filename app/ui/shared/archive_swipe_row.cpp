/*
 * Lets a list row be pulled sideways: leftwards to uncover a panel of action buttons, rightwards
 * to run one status operation once pulled far enough. Tracker signals go through start, drag and
 * finish; finish hands the offset to settle, where a spring moves it frame by frame. Every change
 * of offset passes through setOffset, and layoutChildren derives the content geometry, panel and
 * spinner from the offset and the busy, dragging and spring state. Operations go through run, one
 * at a time per row, and the row closes afterwards. A file-wide pointer names the row last pulled,
 * so starting on one row closes another.
 */
#include "ui/shared/archive_swipe_row.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "state/appearance_state.h"
#include "toolkit/icons.h"
#include "toolkit/motion.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/swipe.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/card_surface.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <map>

namespace orvanta {

namespace {

// The row last dragged or still open, not owned. settle(0), reset and the destructor clear it when
// it names their row, so it never dangles.
ArchiveSwipeRow* g_openRow = nullptr;
// Null means the system clock. The pointer is not owned and is read at every use, so the clock
// must outlive the rows that use it.
Clock* g_timeSource = nullptr;
// Counts the palette pairs built, not the rows using them: statusPalettes raises it once for light
// and once for dark at most.
int g_paletteGenerations = 0;

// These give a discriminant of 32² - 4 · 340 = -336, so the spring is under-damped and may swing
// slightly past its target before it rests.
constexpr qreal kSpringMass = 1, kSpringStiffness = 340, kSpringDamping = 32;
constexpr qreal kSpringDistanceTolerance = 0.2, kSpringVelocityTolerance = 2.0, kSpringTimeTolerance = 0.001;
constexpr int kFrameMs = 16;

QColor styleBackground(const ColorScheme& colors, ArchiveSwipeActionStyle style)
{
    // Switches on the numeric value, so the colours depend on the order of the enumerators: 0 and
    // 1 have their own colour and every other value falls to the error colour.
    switch (static_cast<int>(style)) {
    case 0:
        return colors.primary;
    case 1:
        return colors.secondary;
    default:
        return colors.error;
    }
}

QColor styleForeground(const ColorScheme& colors, ArchiveSwipeActionStyle style)
{
    // Must pair case by case with styleBackground, otherwise text and icon lose their contrast to
    // the button.
    switch (static_cast<int>(style)) {
    case 0:
        return colors.onPrimary;
    case 1:
        return colors.onSecondary;
    default:
        return colors.onError;
    }
}

// Text cut to at most `lines` lines of `width`, the last one ending in an ellipsis when cut.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int lines)
{
    QStringList result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how many characters the line takes, so textStart and textLength can be
        // read only after this.
        line.setLineWidth(width);
        result << text.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over after the last permitted line. It is appended to that line so that
    // elidedText sees the overlong string and places the ellipsis at the full width.
    if (consumed < text.size() && !result.isEmpty()) {
        const QFontMetricsF metrics(font);
        result.last() = metrics.elidedText(result.last() + text.mid(consumed), Qt::ElideRight, width);
    }
    return result;
}

// One button of the action panel: the style's colours, the icon over a short label.
class PanelButton : public QAbstractButton {
public:
    PanelButton(const ArchiveSwipeAction& action, QWidget* parent)
        : QAbstractButton(parent)
        , m_action(action)
    {
        setToolTip(action.label);
        setAccessibleName(action.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Repaints on hover for the state layer.
        setAttribute(Qt::WA_Hover);
    }

    void setBackground(const QColor& color)
    {
        if (color == m_background)
            return;
        // The first colour starts from itself, because an invalid colour is no usable start for a
        // fade. Later changes fade from what is painted now, even in the middle of an earlier
        // fade.
        const QColor from = m_background.isValid() ? m_background : color;
        Motion::animate(this, "background", from, color, Motion::themeChange, [this](const QVariant& value) {
            m_background = value.value<QColor>();
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeData& theme = Theme::of(this);
        painter.fillRect(rect(), m_background);
        // The on-colour stays also while disabled: the panel is only briefly inert.
        const QColor foreground = styleForeground(theme.colors, m_action.style);
        if (isDown() || underMouse())
            painter.fillRect(rect(), withOpacity(foreground, isDown() ? 0.12 : 0.08));
        const QRect inner = rect().adjusted(4, 8, -4, -8);
        const QFont font = theme.text.labelSmall.font(theme.fontFamilies);
        const QStringList lines
            = wrappedLines(m_action.shortLabel.value_or(m_action.label), font, inner.width(), 2);
        const QFontMetricsF metrics(font);
        const qreal lineHeight = metrics.height();
        // Icon, gap and label lines are centred as one block. In a button 80 high the inner height
        // is 64; two lines of 14 make 21 + 5 + 28 = 54, so the icon starts at 8 + 5 = 13.
        const qreal total = 21 + 5 + lineHeight * lines.size();
        qreal y = inner.top() + (inner.height() - total) / 2;
        const QPixmap icon = materialIconPixmap(m_action.icon, foreground, 21, devicePixelRatioF());
        // QRect::center rounds down for even widths, which the 1 makes up for: a button 68 wide
        // has inner x from 4 to 63, center gives 33, and the true middle is 34. Half the icon
        // size, 10.5, then leads to its left edge.
        painter.drawPixmap(QPointF(inner.center().x() + 1 - 10.5, y), icon);
        y += 21 + 5;
        painter.setFont(font);
        painter.setPen(foreground);
        for (const QString& line : lines) {
            painter.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), Qt::AlignCenter, line);
            y += lineHeight;
        }
    }

public:
    ArchiveSwipeAction m_action;
    QColor m_background;
};

// The row's accessibility: one action per panel action, then the status action.
class SwipeRowAccessible : public QAccessibleWidget {
public:
    explicit SwipeRowAccessible(ArchiveSwipeRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    { }
    // Asked anew on each query, so a busy or disabled row offers no actions and a changed config
    // shows at once.
    QStringList actionNames() const override
    {
        return static_cast<ArchiveSwipeRow*>(widget())->accessibleActionNames();
    }
    void doAction(const QString& name) override
    {
        static_cast<ArchiveSwipeRow*>(widget())->runAccessibleAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* swipeRowAccessibleFactory(const QString& className, QObject* object)
{
    // Qt passes the meta-object's class name, so this string must follow any renaming of the class
    // or its namespace; otherwise rows silently lose their actions. Returning null leaves other
    // classes to the other factories.
    if (className == QLatin1String("orvanta::ArchiveSwipeRow") && object && object->isWidgetType())
        return new SwipeRowAccessible(static_cast<ArchiveSwipeRow*>(object));
    return nullptr;
}

} // namespace

// The damped spring that carries the offset to its target, evaluated in closed form at each frame.
struct ArchiveSwipeRow::Spring {
    // The offset and velocity at the start, in pixels and pixels per second. They stay fixed:
    // every frame is computed from them and the elapsed time, so late or dropped frames do not
    // change the curve.
    qreal start, target, velocity;
    qint64 startMs;
    // Resolved when the spring ends for whatever reason, arrival or interruption. A waiter
    // therefore learns that the movement is over, not that the target was reached.
    Completion<void> done;

    // Position relative to the target, and velocity, t seconds after the start.
    std::pair<qreal, qreal> at(qreal t) const
    {
        const qreal c1 = start - target;
        const qreal discriminant = kSpringDamping * kSpringDamping - 4 * kSpringMass * kSpringStiffness;
        // With the row's constants r = -16 and w = √336 / 2 ≈ 9.17. c1 and c2 are chosen so that t
        // = 0 gives back the start position and the start velocity: c2 · w + r · c1 = velocity.
        if (discriminant < 0) {
            const qreal r = -kSpringDamping / (2 * kSpringMass);
            const qreal w = std::sqrt(-discriminant) / (2 * kSpringMass);
            const qreal c2 = (velocity - r * c1) / w;
            const qreal e = std::exp(r * t);
            const qreal x = e * (c1 * std::cos(w * t) + c2 * std::sin(w * t));
            const qreal v = e * ((c2 * w + r * c1) * std::cos(w * t) + (r * c2 - c1 * w) * std::sin(w * t));
            return { x, v };
        }
        // Critically damped or over-damped: not with the row's constants, kept for completeness.
        const qreal r = -kSpringDamping / (2 * kSpringMass);
        const qreal c2 = velocity - r * c1;
        const qreal e = std::exp(r * t);
        return { (c1 + c2 * t) * e, (r * (c1 + c2 * t) + c2) * e };
    }

    bool isDone(qreal t) const
    {
        const auto [x, v] = at(t);
        // Both position and speed must be small, since an under-damped spring crosses its target
        // while still moving fast.
        return std::abs(x) < kSpringDistanceTolerance && std::abs(v) < kSpringVelocityTolerance
            && t > kSpringTimeTolerance;
    }
};

// The action panel: clipped to the uncovered width, its buttons sliding in a little slower than the
// content moves.
class ArchiveSwipeRow::Panel : public QWidget {
public:
    explicit Panel(ArchiveSwipeRow* row)
        : QWidget(row)
        , m_row(row)
    {
        for (const ArchiveSwipeAction& action : row->m_config.actions) {
            auto* button = new PanelButton(action, this);
            // The button keeps its own copy of the callback, and run takes it by value, so the
            // operation survives the removal of the panel when the row closes. A panel thus also
            // keeps old callbacks until setConfig deletes it.
            const auto onPressed = action.onPressed;
            QObject::connect(button, &QAbstractButton::clicked, row, [row, onPressed] {
                runDetached(row->run(onPressed, false), QStringLiteral("swipe action"));
            });
            m_buttons.push_back(button);
        }
    }

    void place(qreal uncovered, qreal panelWidth, qreal actionWidth, int height, bool enabled)
    {
        // At least 1 pixel wide and rounded up, so that no uncovered strip stays without the panel
        // behind it.
        const int width = std::max(1, int(std::ceil(uncovered)));
        setGeometry(m_row->width() - width, 0, width, height);
        // Measured from the panel's own left edge, which itself moves. On the row, the strip
        // therefore travels just 8% of the panel width: for a panel of 136 it starts about 11
        // pixels to the right of its final place and reaches it when fully uncovered, where stripX
        // is 0.
        const qreal stripX = uncovered - panelWidth + 0.08 * (panelWidth - uncovered);
        const ColorScheme& colors = Theme::of(m_row).colors;
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            auto* button = static_cast<PanelButton*>(m_buttons[i]);
            const qreal x = stripX + actionWidth * qreal(i);
            // The width is the difference of two rounded edges, not a rounded width, so
            // neighbouring buttons meet without a gap or overlap at fractional positions.
            button->setGeometry(
                int(std::round(x)), 0, int(std::round(x + actionWidth)) - int(std::round(x)), height);
            button->setBackground(styleBackground(colors, button->m_action.style));
            button->setEnabled(enabled);
        }
        // The row's rounded corners also clip the panel at the trailing edge.
        QPainterPath path;
        // The rectangle is the whole row expressed in panel coordinates, hence the negative x.
        // Only its right-hand corners cut into the fully open panel, so the panel's left edge
        // stays straight.
        path.addRoundedRect(
            QRectF(width - m_row->width(), 0, m_row->width(), height), kCornerRadius, kCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    const std::vector<QAbstractButton*>& buttons() const { return m_buttons; }

private:
    ArchiveSwipeRow* m_row;
    std::vector<QAbstractButton*> m_buttons;
};

ArchiveSwipeRow::ArchiveSwipeRow(Config config, QString identity, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_identity(std::move(identity))
{
    // The static local installs the factory once for all rows, when the first one is made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(swipeRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    setObjectName(QStringLiteral("archive-swipe-row"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A row made without a parent reads its theme and scopes once it is placed (ParentChange).
    if (parent) {
        refreshPalettes();
        refreshMetrics();
        refreshSurfaceColor(false);
    }
    // Passes a copy of the config just stored. The sizes are equal and no panel exists yet, so
    // this call just sets up the tracker and builds the content.
    setConfig(m_config);
}

ArchiveSwipeRow::~ArchiveSwipeRow()
{
    // The order matters: liveness is withdrawn before the spring's completion is resolved, so that
    // a run waiting on settle finds its token dead and does not touch the row's members again.
    m_alive = false;
    // Waiting operations resume to find the row gone and stop there.
    m_guard.reset();
    if (g_openRow == this)
        g_openRow = nullptr;
    // The timer goes first, so no frame can step a spring that is being taken down.
    m_frameTimer.reset();
    if (auto spring = std::move(m_spring))
        spring->done.setValue();
}

ArchiveSwipeRow* ArchiveSwipeRow::openRow()
{
    return g_openRow;
}

void ArchiveSwipeRow::setTimeSource(Clock* clock)
{
    g_timeSource = clock;
}

Clock& ArchiveSwipeRow::clock() const
{
    return g_timeSource ? *g_timeSource : Clock::system();
}

const ArchiveSwipeRow::StatusPalettes& ArchiveSwipeRow::statusPalettes(bool dark)
{
    // Built on first need and shared by all rows. References into a std::map stay valid when the
    // other brightness is added later, so returning one is sound for the life of the program.
    static std::map<bool, StatusPalettes> cache;
    auto it = cache.find(dark);
    if (it == cache.end()) {
        ++g_paletteGenerations;
        it = cache
                 .emplace(dark,
                     StatusPalettes { ColorScheme::fromSeed(QColor::fromRgba(0xFF237F66), dark),
                         ColorScheme::fromSeed(QColor::fromRgba(0xFFA47922), dark) })
                 .first;
    }
    return it->second;
}

int ArchiveSwipeRow::statusPaletteGenerations()
{
    return g_paletteGenerations;
}

void ArchiveSwipeRow::setConfig(Config config)
{
    // An existing panel is dropped even if the number of actions is unchanged, because its buttons
    // hold the old labels, styles and callbacks. layoutChildren makes a new one if the row is
    // still uncovered.
    const bool actionsChanged = config.actions.size() != m_config.actions.size() || m_panel;
    m_config = std::move(config);
    // Nothing could be pulled, so the row snaps shut and gives up its tracker. A later config with
    // actions or a status operation creates the tracker again.
    const bool inert = !m_config.enabled || (m_config.actions.empty() && !m_config.onStatus);
    if (inert) {
        reset();
        delete m_tracker;
        m_tracker = nullptr;
    } else if (!m_tracker) {
        m_tracker = new SwipeTracker(this);
        // The panel stands at the right edge in every language, so pulls are measured on screen.
        m_tracker->setFollowsReadingDirection(false);
        m_tracker->watchDescendants();
        connect(m_tracker, &SwipeTracker::dragStarted, this, [this] {
            // The tracker reports the offset since the start of the drag, while drag expects
            // steps; this remembers the last report. Reports of 10 and then 25 become steps of 10
            // and 15.
            m_lastTrackerOffset = 0;
            if (isInteractive())
                start();
        });
        connect(m_tracker, &SwipeTracker::dragUpdated, this, [this](qreal offset) {
            const qreal delta = offset - m_lastTrackerOffset;
            m_lastTrackerOffset = offset;
            drag(delta);
        });
        connect(m_tracker, &SwipeTracker::dragEnded, this, [this](qreal offset, qreal velocity) {
            // The end may report movement that no update delivered, so the remainder is applied
            // before finish judges the offset.
            drag(offset - m_lastTrackerOffset);
            m_lastTrackerOffset = 0;
            finish(velocity);
        });
        connect(m_tracker, &SwipeTracker::dragCancelled, this, [this] { cancel(); });
    }
    if (actionsChanged) {
        delete m_panel;
        m_panel = nullptr;
    }
    rebuildContent();
    refreshSurfaceColor(true);
    layoutChildren();
    update();
}

bool ArchiveSwipeRow::rebind(Config config, QString identity)
{
    // Reuses the row for another item without building widgets. This requires a row at rest,
    // because a panel, spring or operation would still belong to the former item.
    const bool atRest = m_content && !m_panel && !m_open && !m_busy && !m_dragging && m_offset == 0;
    // The same enabled state, action count and presence of a status operation mean that the
    // tracker is needed, or not needed, just as before. If anything differs, false is returned and
    // the row is unchanged.
    const bool sameKinds = config.enabled == m_config.enabled
        && config.actions.size() == m_config.actions.size()
        && bool(config.onStatus) == bool(m_config.onStatus);
    if (!atRest || !sameKinds)
        return false;
    // The content widget is not rebuilt here; the new builder is first called at the next
    // rebuildContent. The caller has to bring the shown content up to date itself.
    m_config = std::move(config);
    m_identity = std::move(identity);
    refreshSurfaceColor(false);
    update();
    return true;
}

bool ArchiveSwipeRow::isInteractive() const
{
    return m_config.enabled && !m_busy && (!m_config.actions.empty() || m_config.onStatus);
}

qreal ArchiveSwipeRow::actionWidth() const
{
    if (m_config.actionWidth)
        return *m_config.actionWidth;
    // The narrower buttons leave more room for the content: two actions take 136 pixels in a row
    // of 340, but 116 in a row of 339.
    return m_width >= 340 ? 68 : 58;
}

qreal ArchiveSwipeRow::panelWidth() const
{
    return actionWidth() * qreal(m_config.actions.size());
}

qreal ArchiveSwipeRow::commitDistance() const
{
    // A row of 360 commits at 198 pixels. Very narrow rows still need 96, and wide ones never more
    // than 240.
    return std::clamp(0.55 * m_width, 96.0, 240.0);
}

qreal ArchiveSwipeRow::uncovered() const
{
    // Pulling beyond the panel does not count: with a panel of 136, an offset of -150 still
    // uncovers 136. A pull to the right uncovers 0.
    return std::clamp(-m_offset, 0.0, panelWidth());
}

QStringList ArchiveSwipeRow::accessibleActionNames() const
{
    QStringList names;
    if (!isInteractive())
        return names;
    for (const ArchiveSwipeAction& action : m_config.actions)
        names << action.label;
    if (m_config.onStatus && m_config.statusLabel)
        names << *m_config.statusLabel;
    return names;
}

void ArchiveSwipeRow::runAccessibleAction(const QString& name)
{
    if (!isInteractive())
        return;
    // Actions are found by label, so of several with the same label the first one runs, and an
    // action wins over a status operation of the same name.
    for (const ArchiveSwipeAction& action : m_config.actions)
        if (action.label == name) {
            runDetached(run(action.onPressed, false), QStringLiteral("swipe action"));
            return;
        }
    if (m_config.onStatus && m_config.statusLabel && *m_config.statusLabel == name)
        runDetached(run(m_config.onStatus, true), QStringLiteral("swipe status"));
}

QList<RowMenuEntry> ArchiveSwipeRow::menuEntries()
{
    QList<RowMenuEntry> entries;
    if (!isInteractive())
        return entries;
    // A menu can stay open while the row changes or goes away. The entries therefore hold a
    // guarded pointer and a name, and look the action up when chosen; a name that has vanished by
    // then does nothing.
    QPointer<ArchiveSwipeRow> self(this);
    for (const ArchiveSwipeAction& action : m_config.actions) {
        const QString name = action.label;
        entries.append({ name,
            [self, name] {
                if (self)
                    self->runAccessibleAction(name);
            },
            action.style == ArchiveSwipeActionStyle::destructive });
    }
    if (m_config.onStatus && m_config.statusLabel) {
        const QString name = *m_config.statusLabel;
        entries.append({ name, [self, name] {
                            if (self)
                                self->runAccessibleAction(name);
                        } });
    }
    return entries;
}

void ArchiveSwipeRow::activate()
{
    // The other row's settle clears g_openRow only while it still names that row, so it cannot
    // wipe the entry made below later on.
    if (g_openRow && g_openRow != this && g_openRow->usable())
        runDetached(g_openRow->settle(0), QStringLiteral("swipe close"));
    g_openRow = this;
}

void ArchiveSwipeRow::start()
{
    activate();
    ++m_generation;
    // The drag takes over from wherever the spring has brought the row, without a jump.
    stopSpring();
    m_dragDistance = 0;
    m_dragging = true;
    // Laying out again disables the panel's buttons for the length of the drag.
    if (m_panel)
        layoutChildren();
}

void ArchiveSwipeRow::drag(qreal delta)
{
    if (!m_dragging)
        return;
    // Adds up the movement without resistance, so finish can judge a fling by what the finger did
    // rather than by the damped offset.
    m_dragDistance += delta;
    const qreal t = m_offset + delta;
    const qreal panel = panelWidth();
    // Pulls with something to uncover follow the finger; those without move at 15%, by 16 pixels
    // at most. Past the panel's width 20% remains: with a panel of 136, reaching -156 gives -136 -
    // 4 = -140. A status pull stops at 92% of the width, so an edge of the content stays visible.
    qreal next = t;
    if (t >= 0 && !m_config.onStatus)
        next = std::min(0.15 * t, 16.0);
    else if (t >= 0)
        next = std::min(t, 0.92 * m_width);
    else if (m_config.actions.empty())
        next = std::max(0.15 * t, -16.0);
    else if (-t > panel)
        next = -panel - std::min(0.2 * (-t - panel), 16.0);
    setOffset(next);
}

void ArchiveSwipeRow::finish(qreal velocity)
{
    if (!m_dragging)
        return;
    // Cleared before anything settles, since layoutChildren keeps the buttons disabled while a
    // drag is on.
    m_dragging = false;
    if (m_offset >= commitDistance() && m_config.onStatus) {
        runDetached(run(m_config.onStatus, true), QStringLiteral("swipe status"));
        return;
    }
    // Without a fling, 36 pixels are enough to open: an offset of -50 opens the panel, -20 closes
    // it. A fling to the left opens it after 12 pixels of travel, and a fling to the right closes
    // it however far it is open.
    const bool open = !m_config.actions.empty() && velocity < kFlingVelocity
        && (m_offset < -36 || (velocity < -kFlingVelocity && m_dragDistance < -12));
    runDetached(settle(open ? -panelWidth() : 0, velocity), QStringLiteral("swipe settle"));
}

void ArchiveSwipeRow::cancel()
{
    // A cancelled drag closes the row even if it was open when the drag began.
    m_dragging = false;
    runDetached(settle(0), QStringLiteral("swipe settle"));
}

void ArchiveSwipeRow::reset()
{
    // Unlike settle(0), this closes without movement. The new generation keeps a frame step that
    // is just ending from setting its old target.
    ++m_generation;
    stopSpring();
    m_open = false;
    m_dragging = false;
    if (g_openRow == this)
        g_openRow = nullptr;
    setOffset(0);
}

void ArchiveSwipeRow::stopSpring()
{
    m_frameTimer.reset();
    if (m_spring) {
        // A stopped animation ends its settle quietly.
        auto spring = std::move(m_spring);
        spring->done.setValue();
    }
}

QCoro::Task<void> ArchiveSwipeRow::settle(qreal target, qreal velocity)
{
    if (!usable())
        co_return;
    ++m_generation;
    // Only the panel counts as open. The positive target that run uses for the status layer does
    // not.
    m_open = target < 0;
    if (target == 0 && g_openRow == this)
        g_openRow = nullptr;
    stopSpring();
    // With reduced motion, or practically at the target, the offset is set at once and the caller
    // does not wait.
    if (Motion::reduced() || std::abs(m_offset - target) < 0.1) {
        setOffset(target);
        co_return;
    }
    m_spring = std::make_unique<Spring>(Spring {
        m_offset, target, std::clamp(velocity, -kMaxVelocity, kMaxVelocity), clock().elapsedMs(), {} });
    // A copy for the wait, because stopSpring destroys the spring that holds the original.
    Completion<void> done = m_spring->done;
    m_frameTimer = clock().start(
        kFrameMs, [this] { stepSpring(); }, true);
    // The spring now exists, so this layout disables the panel's buttons until it ends.
    layoutChildren();
    co_await done;
}

void ArchiveSwipeRow::stepSpring()
{
    if (!m_spring)
        return;
    const qreal t = qreal(clock().elapsedMs() - m_spring->startMs) / 1000.0;
    const qreal target = m_spring->target;
    // Reduced motion turned on meanwhile: no more movement.
    if (Motion::reduced() || m_spring->isDone(t)) {
        // Resolving the completion may let a waiter start another movement, which raises the
        // generation; the old target must then no longer be applied. The spring has to be gone
        // before setOffset, because that layout enables the buttons of an opened panel again.
        const quint64 generation = m_generation;
        stopSpring();
        if (m_alive && generation == m_generation)
            setOffset(target);
        return;
    }
    setOffset(target + m_spring->at(t).first);
}

QCoro::Task<void> ArchiveSwipeRow::run(std::function<QCoro::Task<void>()> operation, bool progress)
{
    // A second request during an operation is dropped, not queued.
    if (m_busy || !m_config.enabled || !usable())
        co_return;
    const AliveToken alive = m_guard->token();
    m_dragging = false;
    m_busy = true;
    m_progress = progress;
    emit busyChanged(true);
    layoutChildren();
    update();
    std::exception_ptr failure;
    try {
        // A status operation starts while the row is still gliding to 88% of its width, where the
        // spinner stays visible. A panel action waits until the row has closed.
        if (progress) {
            runDetached(settle(0.88 * m_width), QStringLiteral("swipe settle"));
        } else {
            co_await settle(0);
        }
        // The token is tested first, since the row may have been destroyed during the wait and
        // m_config with it. The row may also have been disabled meanwhile.
        if (alive && m_config.enabled && operation)
            co_await operation();
    } catch (...) {
        // Just kept here, so that success and failure share the liveness check and the closing
        // below.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure)
        showSnackBar(this, textsOf(this).operationFailed());
    // The row stays busy until it has closed, so no new drag or action can start during the way
    // back.
    co_await settle(0);
    if (!alive)
        co_return;
    m_busy = false;
    m_progress = false;
    emit busyChanged(false);
    layoutChildren();
    update();
}

void ArchiveSwipeRow::setOffset(qreal offset)
{
    const bool wasZero = m_offset == 0;
    // The layout is still needed when the offset stays: the busy, dragging or spring state may
    // have changed, and with it the buttons and the spinner.
    if (offset == m_offset) {
        layoutChildren();
        return;
    }
    m_offset = offset;
    // Acts on the change between zero and non-zero alone, so the application-wide filter is
    // installed once per opening and costs nothing while the row is closed.
    if (wasZero != (offset == 0)) {
        // While uncovered, taps elsewhere and scrolling close the row.
        if (offset != 0)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
        refreshSurfaceColor(true);
    }
    updateIconScale();
    layoutChildren();
    update();
    emit offsetChanged(offset);
}

void ArchiveSwipeRow::updateIconScale()
{
    const qreal target = m_offset >= commitDistance() ? 1.14 : 1.0;
    // Called for every offset change; without this the animation would restart at each step beyond
    // the commit distance.
    if (target == m_iconScaleTarget)
        return;
    m_iconScaleTarget = target;
    Motion::animate(this, "statusIcon", m_iconScale, target, 120, [this](const QVariant& value) {
        m_iconScale = value.toReal();
        update();
    });
}

void ArchiveSwipeRow::updatePointerPassing()
{
    // The content takes no pointer input while the row is busy or pulled open: a tap then closes the row.
    const bool blocked = m_busy || std::abs(m_offset) > 1;
    if (m_content && m_content->testAttribute(Qt::WA_TransparentForMouseEvents) != blocked)
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, blocked);
}

QRect ArchiveSwipeRow::surfaceGeometry() const
{
    // In a row of 360 with 136 uncovered, compact content keeps its width and moves to -136.
    // Otherwise it shrinks to 224 and moves to -10, which leaves a gap of 10 before the panel.
    const qreal r = uncovered();
    const bool compact = m_compact;
    qreal x;
    if (m_offset >= 0)
        x = m_offset;
    else if (compact)
        x = -r;
    else
        x = std::max(0.07 * m_offset, -10.0);
    const qreal w = compact ? m_width : std::max(m_width - r, 1.0);
    return QRect(int(std::round(x)), 0, int(std::round(w)), height());
}

void ArchiveSwipeRow::layoutChildren()
{
    if (!m_alive)
        return;
    // Outside compact mode the content is built anew by the builder when the row starts to be
    // uncovered and again when it closes, as its width changes. Comparing with the stored state
    // avoids doing so at every frame.
    const bool narrowed = uncovered() > 0.5 && !m_compact;
    if (narrowed != m_narrowed) {
        m_narrowed = narrowed;
        rebuildContent();
    }
    if (m_content)
        m_content->setGeometry(surfaceGeometry());
    updatePointerPassing();
    const qreal r = uncovered();
    if (r > 0.1 && !m_config.actions.empty()) {
        if (!m_panel) {
            m_panel = new Panel(this);
            m_panel->show();
            m_panel->raise();
        }
        // The buttons take clicks only when the panel stands still and nothing runs.
        m_panel->place(r, panelWidth(), actionWidth(), height(), !m_busy && !m_spring && !m_dragging);
    } else if (m_panel) {
        // Not deleted at once: a click on one of its buttons can lead through run and settle to
        // this point, with the button still emitting its signal.
        m_panel->deleteLater();
        m_panel->hide();
        m_panel = nullptr;
    }
    const bool spinning = m_busy && m_progress && m_offset > 0.1 && m_config.onStatus;
    if (spinning && !m_spinner) {
        m_spinner = new CircularProgress(this, 21);
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The ring is drawn in the status layer's on-colour, without a track.
        ThemeData ring = Theme::of(this);
        ring.colors.primary = (m_config.visited ? m_wishColors : m_visitColors).onPrimary;
        ring.colors.secondaryContainer = Qt::transparent;
        Theme::apply(m_spinner, ring);
        m_spinner->show();
    } else if (!spinning && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
    }
    if (m_spinner) {
        // Stands where paintEvent leaves out the status icon. It is lowered beneath the content,
        // which thus covers it when the row closes.
        m_spinner->setGeometry(16, (height() - 21) / 2, 21, 21);
        m_spinner->lower();
    }
    holdHeight();
}

void ArchiveSwipeRow::holdHeight()
{
    // Remembers the height at rest. minimumRowHeight holds on to it while the row is uncovered or
    // busy, so that narrower or rebuilt content does not make the row shrink under the finger.
    if (std::abs(m_offset) <= 0.5 && !m_busy && height() > 0)
        m_heldHeight = height();
}

void ArchiveSwipeRow::rebuildContent()
{
    if (!m_config.builder)
        return;
    QWidget* next = m_config.builder(m_narrowed);
    if (m_content) {
        m_content->hide();
        // Deleted later, because the old content may still be handling the event that led here.
        m_content->deleteLater();
    }
    m_content = next;
    if (m_content) {
        m_content->setParent(this);
        m_content->setGeometry(surfaceGeometry());
        m_content->show();
        // The panel stays above the new content.
        if (m_panel)
            m_panel->raise();
    }
}

void ArchiveSwipeRow::refreshPalettes()
{
    const bool dark = Theme::of(this).isDark();
    // Theme, font and style events arrive often; the palettes change only between light and dark.
    if (m_paletteDark == dark)
        return;
    m_paletteDark = dark;
    const StatusPalettes& palettes = statusPalettes(dark);
    m_visitColors = palettes.visit;
    m_wishColors = palettes.wish;
}

void ArchiveSwipeRow::setBackground(std::optional<QColor> background)
{
    if (m_config.background == background)
        return;
    m_config.background = background;
    refreshSurfaceColor(false);
}

void ArchiveSwipeRow::refreshSurfaceColor(bool animate)
{
    const ThemeData& theme = Theme::of(this);
    QColor color;
    if (m_offset > 0.1 && m_config.onStatus)
        color = theme.colors.surface; // nothing of the status layer shows through
    else if (m_config.background)
        color = *m_config.background;
    else
        color = WallpaperVisibility::isVisibleOf(this) ? QColor(Qt::transparent) : theme.colors.surface;
    if (color == m_surfaceColor)
        return;
    if (!animate || !m_surfaceColor.isValid()) {
        // Set at once: most rows never animate, and starting an animation costs lookups.
        m_surfaceColor = color;
        update();
        return;
    }
    const QColor from = m_surfaceColor;
    Motion::animate(
        this, "surface", from, color, animate ? Motion::themeChange : 0, [this](const QVariant& value) {
            m_surfaceColor = value.value<QColor>();
            update();
        });
}

void ArchiveSwipeRow::refreshMetrics()
{
    // Layouts ask for heights many times per pass: the scope lookups are made once per change.
    m_compact = AppearanceScope::isCompact(this);
    if (!m_watchingAppearance && AppearanceScope::of(this)) {
        // Set before watching, since the callback runs this method again and must not register a
        // second time.
        m_watchingAppearance = true;
        AppearanceScope::watch(this, [this] {
            refreshMetrics();
            layoutChildren();
        });
    }
    const qreal small = Theme::of(this).text.labelSmall.size;
    const qreal labelSize = small > 0 ? small : 12;
    // Grows with the user's text size: a label of 12 gives 40 + 30 = 70, so the minimum of 80
    // holds, while one scaled to 24 gives 40 + 60 = 100.
    const qreal byText = (m_compact ? 34 : 40) + 2.5 * TextScaler::of(this).scale(labelSize);
    const int minimum = int(std::ceil(std::max<qreal>(m_compact ? 64 : 80, byText)));
    if (minimum != m_baseMinimum) {
        m_baseMinimum = minimum;
        updateGeometry();
    }
}

int ArchiveSwipeRow::minimumRowHeight() const
{
    qreal minimum = m_baseMinimum;
    if (std::abs(m_offset) > 0.5 || m_busy)
        minimum = std::max<qreal>(minimum, m_heldHeight);
    return int(std::ceil(minimum));
}

int ArchiveSwipeRow::heightForWidth(int width) const
{
    int content = 0;
    if (m_content)
        content = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                 : m_content->sizeHint().height();
    return std::max(content, minimumRowHeight());
}

QSize ArchiveSwipeRow::sizeHint() const
{
    const QSize content = m_content ? m_content->sizeHint() : QSize();
    // Before the first layout the width is 0, so the height is asked for the content's preferred
    // width instead.
    return { std::max(content.width(), 0), heightForWidth(width() > 0 ? width() : content.width()) };
}

QSize ArchiveSwipeRow::minimumSizeHint() const
{
    return { 0, minimumRowHeight() };
}

void ArchiveSwipeRow::resizeEvent(QResizeEvent* event)
{
    const int previous = m_width;
    // Stored first, because the button width, the commit distance and the geometry are all
    // computed from it during the layout.
    m_width = width();
    QWidget::resizeEvent(event);
    layoutChildren();
    // The first resize has no earlier width and is skipped. An open panel moves to its new width,
    // for example from -136 to -116 when the row falls below 340; a running drag is cancelled, as
    // its limits have changed.
    if (previous > 0 && previous != m_width && (m_open || m_dragging)) {
        // The button width may have changed between 58 and 68: settle again after this frame.
        QPointer<ArchiveSwipeRow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            if (self->m_dragging)
                self->cancel();
            else if (self->m_open)
                runDetached(self->settle(-self->panelWidth()), QStringLiteral("swipe settle"));
        });
    }
}

bool ArchiveSwipeRow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
        refreshPalettes();
        refreshMetrics();
        // A new place takes its colour at once; a theme change fades.
        refreshSurfaceColor(event->type() != QEvent::ParentChange);
        break;
    // Accepting the press makes the row receive the matching release, and keeps the press from its
    // parents.
    case QEvent::MouseButtonPress:
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
        // A tap on an uncovered row closes it instead of reaching the content.
        if (std::abs(m_offset) > 1 && !m_busy)
            runDetached(settle(0), QStringLiteral("swipe settle"));
        event->accept();
        return true;
    default:
        if (event->type() == WallpaperVisibility::changeEvent())
            refreshSurfaceColor(true);
        break;
    }
    return QWidget::event(event);
}

void ArchiveSwipeRow::wheelEvent(QWheelEvent* event)
{
    // Left unaccepted, so that the surrounding view scrolls.
    event->ignore();
}

bool ArchiveSwipeRow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::Wheel)
        return false;
    // An application filter also sees events sent to windows and other objects that are not
    // widgets; those say nothing about inside or outside the row.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || m_busy || m_offset == 0 || m_dragging)
        return false;
    const bool inside = widget == this || isAncestorOf(widget);
    // A press outside the row, or scrolling over it, closes it; a press inside is the row's own.
    if ((type == QEvent::MouseButtonPress && !inside) || (type == QEvent::Wheel && inside))
        runDetached(settle(0), QStringLiteral("swipe settle"));
    // The event is just observed and still reaches its target: the same press that closes this row
    // can press a button elsewhere.
    return false;
}

void ArchiveSwipeRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_offset > 0.1 && m_config.onStatus) {
        // Only the uncovered status layer needs the rounded clip; a row at rest draws one shape.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.setClipPath(clip);
        const ThemeData& theme = Theme::of(this);
        const ColorScheme& colors = m_config.visited ? m_wishColors : m_visitColors;
        painter.fillRect(rect(), colors.primary);
        qreal x = 16;
        if (!(m_busy && m_progress)) {
            const int size = int(std::round(23 * m_iconScale));
            const QPixmap icon
                = materialIconPixmap(m_config.statusIcon, colors.onPrimary, size, devicePixelRatioF());
            // Centred on a fixed slot of 23 pixels, so the icon grows evenly on all sides, to 26
            // at a scale of 1.14, without pushing the label.
            painter.drawPixmap(QPointF(x + (23 - size) / 2.0, (height() - size) / 2.0), icon);
            x += 23;
        } else {
            x += 21;
        }
        x += 10;
        const QFont font = theme.text.labelLarge.font(theme.fontFamilies);
        const QStringList lines
            = wrappedLines(m_config.statusLabel.value_or(QString()), font, width() - x - 16, 2);
        const qreal lineHeight = QFontMetricsF(font).height();
        qreal y = (height() - lineHeight * lines.size()) / 2;
        painter.setFont(font);
        painter.setPen(colors.onPrimary);
        for (const QString& line : lines) {
            painter.drawText(
                QRectF(x, y, width() - x - 16, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }
    // Drawn after the status layer, so the surface covers all but the uncovered part. A fully
    // transparent colour, used when the wallpaper shows, skips the drawing.
    if (m_surfaceColor.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_surfaceColor);
        painter.drawRoundedRect(QRectF(surfaceGeometry()), kCornerRadius, kCornerRadius);
    }
}

} // namespace orvanta
