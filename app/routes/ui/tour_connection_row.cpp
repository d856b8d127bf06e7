/*
 * Shows the connection between two stops as a row: the leg's distance and time, a mode selector
 * and, for boats and flights, a date with a search for connections. The widgets hold no state of
 * their own; rebuild() makes them anew from the arguments, the pending choice and the leg's state,
 * so code here changes those members first and rebuilds afterwards. Mode, date and sea route all
 * go through change(), which shows the new choice while it is being saved and then loads the leg
 * again. Slow work runs in coroutines that check, after waiting, that the row still exists. The
 * toggle at the end is separate and keeps its own shown flag.
 */
#include "routes/ui/tour_connection_row.h"

#include "app_localizations.h"
#include "routes/marine_routes.h"
#include "routes/tour_route_cache.h"
#include "routes/travel_distance.h"
#include "routes/ui/google_route_attribution.h"
#include "routes/ui/marine_connection_page.h"
#include "toolkit/date_picker.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kCarIcon = 0xe531;
constexpr char32_t kWalkIcon = 0xe536;
constexpr char32_t kSailingIcon = 0xe502;
constexpr char32_t kTransitIcon = 0xe535;
constexpr char32_t kFlightIcon = 0xe539;
constexpr char32_t kAnchorIcon = 0xf1cd;
constexpr char32_t kCalendarIcon = 0xe935;
constexpr char32_t kSparkleIcon = 0xe65f;
constexpr char32_t kRouteIcon = 0xeacd;
constexpr char32_t kRouteOffIcon = 0xf10f;

// `key` is the mode as TourConnection stores it; the visible name comes from connectionModeLabel,
// so the keys here and the comparisons there must agree.
struct ConnectionMode {
    const char* key;
    char32_t icon;
};

// The selector's order.
constexpr ConnectionMode kConnectionModes[] = { { "driving", kCarIcon }, { "walking", kWalkIcon },
    { "boat", kSailingIcon }, { "transit", kTransitIcon }, { "flight", kFlightIcon } };

// Lets a missing port differ from a port with an empty name when signatures are compared.
QString nullableText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

// These modes get the date controls, and no retry button when there is no leg.
bool isSpecialMode(const QString& mode)
{
    return mode == QLatin1String("flight") || mode == QLatin1String("boat");
}

} // namespace

QString connectionModeLabel(const QString& mode, const AppLocalizations& texts)
{
    if (mode == QLatin1String("driving"))
        return texts.driving();
    if (mode == QLatin1String("boat"))
        return texts.boat();
    if (mode == QLatin1String("transit"))
        return texts.transit();
    if (mode == QLatin1String("flight"))
        return texts.flight();
    // Any unknown mode reads as walking, the same fallback that modeSelector uses for its current
    // entry.
    return texts.walking();
}

// 12,340 m and 3,601 s give "12.3 km", in the locale's number format, followed by 1 hour 1 minute,
// since 60.02 minutes round up to 61. Without a usable time the distance stands alone.
QString connectionLegText(double meters, std::optional<double> seconds, const AppLocalizations& texts)
{
    const QLocale locale = displayLocale(texts);
    QString text = locale.toString(meters / 1000.0, 'f', 1) + QStringLiteral(" km");
    // An infinite or NaN time must not reach the conversion to an integer below, which is
    // undefined for it.
    if (seconds && std::isfinite(*seconds)) {
        // Whole minutes first, then the hour split: 59.5 minutes reads 1 h 0 min.
        const qint64 minutes = qint64(std::ceil(*seconds / 60.0));
        text += QStringLiteral(" · ")
            + (minutes < 60 ? texts.connectionMinutes(int(minutes))
                            : texts.connectionHours(int(minutes / 60), int(minutes % 60)));
    }
    return text;
}

TourConnectionRow::TourConnectionRow(TourConnectionRowArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 12, 4);
    column->setSpacing(0);
    // Recorded before the first load, so that a later setArgs can tell whether the leg it is given
    // differs from the one being loaded.
    m_previous = signature();
    rebuild();
    runDetached(load(), QStringLiteral("connection leg"));
}

TourConnectionRow::~TourConnectionRow() = default;

// Large text stacks the row whatever its width: a scale of 1.3 gives 18.2 and stays side by side,
// 1.4 gives 19.6 and stacks.
bool TourConnectionRow::shouldStack(int width, double textScale)
{
    return width < kStackBelowWidth || 14 * textScale > 19;
}

// The connection in effect, in order of precedence: the choice being saved, then the one stored on
// the stop, then a fresh one in the default mode with no date or ports. The other methods read it
// here and not from the arguments, so a pending choice shows everywhere at once.
TourConnection TourConnectionRow::choice() const
{
    if (m_pending)
        return *m_pending;
    if (std::optional<TourConnection> stored = m_args.from.connectionTo(m_args.to))
        return *stored;
    TourConnection fresh;
    fresh.mode = m_args.mode;
    fresh.target = m_args.to.place.point;
    return fresh;
}

// Joins what identifies the connection: end points, mode, date, ports and speed. Place names are
// left out, so a renamed stop redraws the row without a new look-up. A new field that affects the
// leg must be added here, or setArgs will keep showing the old leg.
QString TourConnectionRow::signature() const
{
    const TourConnection effective = choice();
    const QString ends = TourRouteCache::legKey(m_args.from.place.point, m_args.to.place.point, QString());
    QStringList parts { ends.left(ends.size() - 1), effective.mode,
        effective.departureDate ? effective.departureDate->toString(Qt::ISODate) : QStringLiteral("null"),
        nullableText(effective.fromPort), nullableText(effective.toPort),
        effective.speedKnots ? QString::number(*effective.speedKnots) : QStringLiteral("null") };
    return parts.join(QLatin1Char(':'));
}

// Controls read this while they are being built, so a change of m_saving or m_researching takes
// effect only with the next rebuild().
bool TourConnectionRow::liveEditable() const
{
    return m_args.editable && !m_saving && !m_researching;
}

bool TourConnectionRow::shown() const
{
    const Route* route = Navigator::routeOf(this);
    return !route || route->isActive();
}

// Created on first use and bound to the current store by reference. The store must not be null,
// which both callers test beforehand.
MarineRoutes& TourConnectionRow::marine()
{
    if (!m_marine)
        m_marine = std::make_unique<MarineRoutes>(*m_args.store);
    return *m_marine;
}

void TourConnectionRow::setArgs(TourConnectionRowArgs args)
{
    // Both comparisons need the old arguments, so they come before the move below.
    const bool sameStore = args.store == m_args.store;
    const bool sameRoutes = args.routes == m_args.routes;
    // The old object refers to the previous store; marine() makes a new one when it is next
    // needed.
    if (!sameStore)
        m_marine.reset();
    m_args = std::move(args);
    // Same leg from the same services: the one already loaded stays, and the rebuild just picks up
    // new names, callbacks or editability.
    if (signature() == m_previous && sameRoutes && sameStore) {
        rebuild();
        return;
    }
    reload();
}

void TourConnectionRow::reload()
{
    m_previous = signature();
    // Set before the rebuild, so that the row shows progress and not the previous connection's
    // distance.
    m_legState = LegState::loading;
    rebuild();
    runDetached(load(), QStringLiteral("connection leg"));
}

// Finds the leg for a connection, or nothing when none can be shown. Sea routes come from the
// store's marine routes and the land modes from the shared cache.
QCoro::Task<std::optional<TravelRoute>> TourConnectionRow::fetchLeg(TourConnection connection)
{
    if (connection.mode == QLatin1String("boat")) {
        if (!m_args.store)
            co_return std::nullopt;
        co_return co_await marine().route(connection);
    }
    // No route is calculated for flights, so the row shows the "unavailable" text for them.
    if (connection.mode == QLatin1String("flight"))
        co_return std::nullopt;
    const PlacePoint from = m_args.from.place.point;
    const PlacePoint to = m_args.to.place.point;
    // Two stops at the same point need no look-up: the leg is zero metres in zero seconds.
    if (from.latitude == to.latitude && from.longitude == to.longitude)
        co_return TravelRoute(0, connection.mode, 0.0);
    // This copy keeps the cache alive while the request waits, even if setArgs replaces it or the
    // row is destroyed. After the wait only locals are used.
    const std::shared_ptr<TourRouteCache> routes = m_args.routes;
    if (!routes)
        co_return std::nullopt;
    try {
        TravelRoute leg = co_await routes->detailedRoute(from, to, connection.mode);
        // A result for another mode, or with a negative or non-finite length, counts as no leg.
        if (leg.mode() == connection.mode && std::isfinite(leg.meters()) && leg.meters() >= 0)
            co_return leg;
    } catch (...) {
        // A leg that cannot be routed reads "To verify"; the row never shows the reason.
    }
    co_return std::nullopt;
}

QCoro::Task<void> TourConnectionRow::load()
{
    // Each load takes a new number, and only the latest may write its result. If load 1 for
    // driving is still waiting when walking starts load 2, the driving result finds 1 against 2
    // and is dropped.
    const int generation = ++m_loadGeneration;
    const QPointer<TourConnectionRow> self(this);
    m_legState = LegState::loading;
    std::optional<TravelRoute> leg = co_await fetchLeg(choice());
    // `self` is tested first, since a destroyed row has no generation left to read.
    if (!self || generation != self->m_loadGeneration)
        co_return;
    self->m_leg = leg ? std::make_shared<TravelRoute>(*leg) : nullptr;
    self->m_legState = leg ? LegState::shown : LegState::none;
    self->rebuild();
}

QCoro::Task<void> TourConnectionRow::change(TourConnection connection)
{
    // One save at a time: a change that arrives during another is dropped, not queued.
    if (m_saving || !m_args.editable || !m_args.onChanged)
        co_return;
    const QPointer<TourConnectionRow> self(this);
    // From here choice() returns the new connection, so the rebuild below shows it at once, with
    // its controls disabled until the save ends.
    m_pending = connection;
    m_saving = true;
    rebuild();
    bool failed = false;
    try {
        co_await m_args.onChanged(connection);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // The pending choice goes whether or not the save worked. The row then shows what its
    // arguments hold: after a failure, the stored connection again.
    self->m_pending.reset();
    self->m_saving = false;
    self->reload();
    // A row on a route that is not active stays silent about the failure.
    if (failed && self->shown())
        showSnackBar(self, textsOf(self).operationFailed());
}

QCoro::Task<void> TourConnectionRow::research()
{
    // Does not overlap with a save or another research. Unlike change(), it leaves the connection
    // itself alone.
    if (m_researching || m_saving || !m_args.onResearch)
        co_return;
    const QPointer<TourConnectionRow> self(this);
    m_researching = true;
    rebuild();
    bool failed = false;
    try {
        co_await m_args.onResearch(choice());
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed && self->shown())
        showSnackBar(self, textsOf(self).aiUnavailable());
    // Cleared before the rebuild, because liveEditable() would otherwise build the new controls
    // disabled.
    self->m_researching = false;
    self->rebuild();
}

QCoro::Task<void> TourConnectionRow::pickDate()
{
    const AppLocalizations& texts = textsOf(this);
    const TourConnection effective = choice();
    const QDate today = QDate::currentDate();
    DatePickerOptions options;
    // Whole calendar years: from 1 January of last year to 31 December three years ahead.
    options.first = QDate(today.year() - 1, 1, 1);
    options.last = QDate(today.year() + 3, 12, 31);
    // A stored date outside the range stays until the user picks; the picker opens on the nearest day.
    options.initial = effective.departureDate.value_or(m_args.arrivalDay.value_or(today));
    options.confirmText = texts.confirm();
    options.cancelText = texts.cancel();
    options.title = texts.connectionDate();
    options.locale = displayLocale(texts);
    const QPointer<TourConnectionRow> self(this);
    const std::optional<QDate> picked = co_await showDatePicker(this, options);
    if (!picked || !self)
        co_return;
    // Read again after the picker closes, since the arguments may have changed while it was open.
    // The date is put on top of the current mode and ports.
    TourConnection changed = self->choice();
    changed.target = self->m_args.to.place.point;
    changed.departureDate = *picked;
    co_await self->change(changed);
}

QCoro::Task<void> TourConnectionRow::configureMarine()
{
    if (!m_args.store)
        co_return;
    MarineConnectionPageArgs page;
    page.connection = choice();
    page.from = m_args.from.place.point;
    page.to = m_args.to.place.point;
    page.fromName = m_args.from.place.name;
    page.toName = m_args.to.place.name;
    // The page borrows the row's own MarineRoutes; ownership stays with the row.
    page.routes = &marine();
    const QPointer<TourConnectionRow> self(this);
    const std::optional<TourConnection> confirmed = co_await openMarineConnectionPage(this, page);
    // No value means that the page closed without a confirmed connection, and nothing is saved.
    if (confirmed && self)
        co_await self->change(*confirmed);
}

void TourConnectionRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateStacking();
}

void TourConnectionRow::updateStacking()
{
    const bool stack = shouldStack(width(), TextScaler::of(this).factor);
    // m_top is null until the first rebuild. Afterwards only a real change of direction touches
    // the layout, so resizing does not recreate the controls.
    if (stack == m_stacked || !m_top)
        return;
    m_stacked = stack;
    m_top->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Builds the complete new content first and then swaps it for the old. The three helpers return
// widgets without a parent, so each has to be given to `content` here.
void TourConnectionRow::rebuild()
{
    setAccessibleName(m_args.from.place.name + QStringLiteral(" → ") + m_args.to.place.name);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("connection-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_stacked = shouldStack(width(), TextScaler::of(this).factor);
    m_top = new QBoxLayout(m_stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_top->setSpacing(8);
    QWidget* leg = legArea();
    leg->setParent(content);
    m_top->addWidget(leg, 1);
    QWidget* selector = modeSelector();
    selector->setParent(content);
    m_top->addWidget(selector, 0, m_stacked ? Qt::AlignLeading : Qt::AlignVCenter);
    column->addLayout(m_top);
    const TourConnection effective = choice();
    if (effective.mode == QLatin1String("boat")) {
        QWidget* boat = boatControls();
        boat->setParent(content);
        column->addWidget(boat);
    }
    if (isSpecialMode(effective.mode)) {
        QWidget* date = dateControls();
        date->setParent(content);
        column->addWidget(date);
    }
    // The old content is hidden at once because deleteLater() waits for the event loop, and both
    // would show until then. Deleting it directly is no option: a rebuild can run inside the click
    // of one of its own buttons, as when research() starts.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    layout()->addWidget(content);
    m_content = content;
}

QWidget* TourConnectionRow::legArea()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("connection-leg"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    column->addLayout(line);
    const TourConnection effective = choice();
    // A save counts as loading, because the leg on hand may belong to the previous choice.
    if (m_saving || m_legState == LegState::loading) {
        auto* progress = new CircularProgress(area);
        progress->setFixedSize(16, 16);
        line->addWidget(progress);
        auto* label = styledText(texts.calculatingDistance(), &TextTheme::bodyMedium, area);
        label->setObjectName(QStringLiteral("connection-progress"));
        line->addWidget(label, 1);
    } else if (m_legState == LegState::none || !m_leg) {
        auto* label = styledText(texts.connectionUnavailable(), &TextTheme::bodyMedium, area);
        label->setObjectName(QStringLiteral("connection-unavailable"));
        line->addWidget(label);
        // A flight has no leg to try again, and a boat's route is changed through its own button,
        // so neither gets a retry.
        if (!isSpecialMode(effective.mode)) {
            auto* retry = new IconButton(MaterialIcons::refresh, texts.retry(), area);
            retry->setObjectName(QStringLiteral("connection-retry"));
            retry->setEnabled(liveEditable());
            connect(retry, &QAbstractButton::clicked, this, [this] {
                // The button goes with the rebuild; let its click return first.
                QMetaObject::invokeMethod(
                    this, [this] { reload(); }, Qt::QueuedConnection);
            });
            line->addWidget(retry);
        }
        line->addStretch(1);
    } else {
        auto* label = styledText(
            connectionLegText(m_leg->meters(), m_leg->seconds(), texts), &TextTheme::bodyMedium, area);
        label->setObjectName(QStringLiteral("connection-leg-text"));
        label->setStyleSheet(QStringLiteral("color: %1").arg(theme.colors.onSurfaceVariant.name()));
        line->addWidget(label, 1);
        column->addWidget(new GoogleRouteAttribution({ *m_leg }, area));
    }
    return area;
}

QWidget* TourConnectionRow::modeSelector()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const TourConnection effective = choice();
    auto* selector = new DropDown;
    selector->setObjectName(
        QStringLiteral("connection-mode-") + m_args.from.key + QLatin1Char('-') + effective.mode);
    selector->setFixedWidth(kSelectorWidth);
    for (const ConnectionMode& mode : kConnectionModes) {
        const QString key = QString::fromLatin1(mode.key);
        selector->addEntry(connectionModeLabel(key, texts), key);
        selector->setItemIcon(
            selector->count() - 1, materialIcon(mode.icon, theme.colors.onSurfaceVariant, 20));
    }
    // A stored mode missing from the list shows as walking; the stored value itself is not
    // changed.
    if (!selector->setCurrentValue(effective.mode))
        selector->setCurrentValue(QStringLiteral("walking"));
    selector->setEnabled(liveEditable());
    // `activated` reports the user's choices, not the setCurrentValue calls above, so building the
    // selector cannot start a save. It also fires when the current entry is picked again, hence
    // the comparison below.
    connect(selector, &QComboBox::activated, this, [this, selector] {
        const QString mode = selector->currentValue().toString();
        // Starts from an empty connection, so that ports and speed of the former mode do not carry
        // over. Just the date is kept.
        TourConnection changed;
        changed.mode = mode;
        changed.target = m_args.to.place.point;
        changed.departureDate = choice().departureDate;
        if (mode == choice().mode)
            return;
        // The selector goes with the rebuild the change starts; let its signal return first.
        QMetaObject::invokeMethod(
            this, [this, changed] { runDetached(change(changed), QStringLiteral("connection mode")); },
            Qt::QueuedConnection);
    });
    return selector;
}

QWidget* TourConnectionRow::boatControls()
{
    const AppLocalizations& texts = textsOf(this);
    const TourConnection effective = choice();
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("connection-boat"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* button = new AppButton(ButtonVariant::outlined, kAnchorIcon, texts.marineRoute(), area);
    button->setObjectName(QStringLiteral("connection-marine-") + m_args.from.key);
    // Without a store configureMarine() would return at once, so the button is disabled.
    button->setEnabled(liveEditable() && m_args.store);
    connect(button, &QAbstractButton::clicked, this,
        [this] { runDetached(configureMarine(), QStringLiteral("sea connection")); });
    column->addWidget(button, 0, Qt::AlignLeading);
    // Ports appear once a departure port is chosen; a missing arrival port leaves the text after
    // the arrow empty.
    if (effective.fromPort) {
        auto* ports
            = styledText(*effective.fromPort + QStringLiteral(" → ") + effective.toPort.value_or(QString()),
                &TextTheme::bodyMedium, area);
        ports->setObjectName(QStringLiteral("connection-ports"));
        column->addWidget(ports);
        auto* scope = styledText(texts.marineRouteScope(), &TextTheme::bodySmall, area);
        scope->setObjectName(QStringLiteral("connection-marine-scope"));
        scope->setWordWrap(true);
        column->addWidget(scope);
    }
    return area;
}

QWidget* TourConnectionRow::dateControls()
{
    const AppLocalizations& texts = textsOf(this);
    const TourConnection effective = choice();
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("connection-dated"));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The button shows the chosen day, or the prompt for one while none is set.
    const QString dateLabel
        = effective.departureDate ? displayDate(*effective.departureDate, texts) : texts.connectionDate();
    auto* date = new AppButton(ButtonVariant::text, kCalendarIcon, dateLabel, area);
    date->setObjectName(QStringLiteral("connection-date-") + m_args.from.key);
    date->setEnabled(liveEditable());
    connect(date, &QAbstractButton::clicked, this,
        [this] { runDetached(pickDate(), QStringLiteral("connection date")); });
    row->addWidget(date);
    if (m_researching) {
        auto* progress = new CircularProgress(area);
        progress->setFixedSize(16, 16);
        row->addWidget(progress);
    }
    // During a research the progress circle stands in for the icon, so the button is built with
    // icon code 0.
    auto* find = new AppButton(
        ButtonVariant::text, m_researching ? char32_t(0) : kSparkleIcon, texts.findConnections(), area);
    find->setObjectName(QStringLiteral("connection-research-") + m_args.from.key);
    // A search needs a departure day, as researchTourConnection returns without a word when there
    // is none, and a callback to run it.
    find->setEnabled(liveEditable() && effective.departureDate.has_value() && bool(m_args.onResearch));
    connect(find, &QAbstractButton::clicked, this,
        [this] { runDetached(research(), QStringLiteral("connection research")); });
    row->addWidget(find);
    row->addStretch(1);
    return area;
}

// The base class is initialised before m_args, so `args` can still be read here before it is
// moved. The texts come from the parent because the button itself does not exist yet.
TourConnectionsToggle::TourConnectionsToggle(TourConnectionsToggleArgs args, QWidget* parent)
    : IconButton(args.shown ? kRouteIcon : kRouteOffIcon,
        args.shown ? textsOf(parent).hideConnections() : textsOf(parent).showConnections(), parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("toggle-tour-connections"));
    setCheckable(true);
    setChecked(m_args.shown);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The screen flips its own flag; the button follows at once so that it never needs rebuilding.
        m_args.shown = !m_args.shown;
        // Qt has already flipped a checkable button when `clicked` arrives; setting it from the
        // flag keeps check mark, icon and help text on the same value.
        setChecked(m_args.shown);
        setIconCodePoint(m_args.shown ? kRouteIcon : kRouteOffIcon);
        setHelpText(m_args.shown ? textsOf(this).hideConnections() : textsOf(this).showConnections());
        // Called last, so the screen finds the button already in its new state.
        if (m_args.onPressed)
            m_args.onPressed();
    });
}

} // namespace orvanta
