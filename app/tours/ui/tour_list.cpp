/*
 * Turns stored tour records into list rows and draws the sections that hold them. TourListEntry
 * reads one record, works out its destination line, day count and icon, and passes the finished
 * widgets to a TourListCard, which arranges them and answers clicks, keys and screen readers. In a
 * section the day count shares a line with the destination; elsewhere it stands near the card's
 * trailing end. Widgets may be built before they join their page, so fonts and texts are set again
 * when they are shown and when the theme or language changes. Record fields are read defensively,
 * so that one malformed tour does not stop the list.
 */
#include "tours/ui/tour_list.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/text.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/row_menu.h"
#include "toolkit/text_direction.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/shared/collection_icon.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/appearance_wallpaper_backdrop.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

// Plain text is set explicitly because QLabel otherwise guesses the format: a tour named
// "<b>Rome</b>" would be shown in bold instead of as written.
QLabel* tourListLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The font is worked out from the theme at the time of the call and does not follow later changes,
// so callers repeat the call on theme events. Without a valid colour the palette is left alone and
// the text keeps the inherited colour.
void applyTourListStyle(QWidget* widget, const TextStyle& style, const QColor& color = {})
{
    const ThemeData& theme = Theme::of(widget);
    widget->setFont(style.font(theme.fontFamilies));
    if (color.isValid()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        widget->setPalette(palette);
    }
}

// A symbol of the icon font at a fixed size in a colour of the theme it is shown in; clicks go to the
// card under it. Arrows and chevrons are turned to the program's reading direction by the icon set.
QLabel* tourSymbol(char32_t symbol, int size, QColor ColorScheme::*role)
{
    // The role is a pointer to a member of ColorScheme, not a colour, so the label can look the
    // colour up in the theme that applies where it is shown.
    auto* label = new ThemedGlyphLabel(symbol, role, size);
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The square the card's icon sits in: plain outside a section, on a rounded tinted tile inside.
class TourCardIconBox : public QWidget {
public:
    TourCardIconBox(QWidget* icon, bool inSection, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_inSection(inSection)
    {
        // The box keeps its size even without an icon, so the names of all cards of one kind start
        // at the same distance from the edge.
        const int side = inSection ? 36 : 48;
        setFixedSize(side, side);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (icon)
            layout->addWidget(icon, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_inSection)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, Theme::of(this).colors.primaryContainer);
    }

private:
    bool m_inSection;
};

// What screen readers learn of the list pieces: the section header is a heading, the card a button.
constexpr const char* kHeadingProperty = "orvantaTourSectionHeading";

// Lets a screen reader press the card through tap(), the same way in as a click or a key. Other
// action names are ignored. The cast in doAction holds because the factory below creates this
// object only for a TourListCard.
class TourCardAccessible : public QAccessibleWidget {
public:
    explicit TourCardAccessible(TourListCard* card)
        : QAccessibleWidget(card, QAccessible::Button, QAccessibleActionInterface::pressAction())
    { }
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::pressAction())
            static_cast<TourListCard*>(widget())->tap();
    }
};

// Qt calls this with a class name and an object when it needs an accessible interface. The card is
// recognised by its full class name, namespace included, so renaming the class means changing the
// text here. The section header is a plain QWidget and is recognised by its property instead.
// Returning null leaves the object to Qt's other factories.
QAccessibleInterface* tourListAccessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("orvanta::TourListCard"))
        return new TourCardAccessible(static_cast<TourListCard*>(widget));
    if (object->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    return nullptr;
}

void installTourListAccessibility()
{
    // A static local is initialised once per process, so the factory is installed a single time
    // however many sections and cards call this.
    static const bool installed = [] {
        QAccessible::installFactory(tourListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace

// Picks the short line under a tour's name. The planned destination wins unless it only repeats
// the name; failing that, the country is used if the stops agree on one. A tour "Rome" with
// destination " Rome " and two stops in IT shows the name of IT; with stops in IT and FR it has no
// line.
std::optional<QString> tourDestinationLine(
    const TourRecord& tour, const std::function<std::optional<QString>(const QString& code)>& countryName)
{
    const auto nameAt = tour.find("name");
    // Both texts are trimmed before they are compared, so stray spaces do not make the destination
    // look different from the name. A missing or non-text name counts as empty.
    const QString name
        = nameAt != tour.end() && nameAt->is_string() ? trimText(toQString(*nameAt)) : QString();
    const QString destination = trimText(TourPlanning::fromTour(tour).destination);
    if (!destination.isEmpty() && destination != name)
        return destination;

    QStringList countries;
    const auto stops = tour.find("tour_stops");
    if (stops != tour.end() && stops->is_array()) {
        for (const Json& stop : *stops) {
            // Stops that are not objects, or whose country is missing, not text or empty, are
            // passed over. They do not count as a further country: IT, empty, IT is still one
            // country.
            if (!stop.is_object())
                continue;
            const auto country = stop.find("country");
            if (country == stop.end() || !country->is_string())
                continue;
            const QString code = toQString(*country);
            if (!code.isEmpty() && !countries.contains(code))
                countries << code;
        }
    }
    if (countries.size() != 1)
        return std::nullopt;
    const std::optional<QString> label = countryName ? countryName(countries.first()) : std::nullopt;
    // The code itself stands in when there is no lookup function or it knows no name, so whether a
    // line exists never depends on the names being available.
    return label.value_or(countries.first());
}

void previewTour(QWidget* context, const QList<TourStop>& stops, const TourMapBuilder& mapBuilder,
    const QString& mode, std::shared_ptr<TourRouteCache> routeCache)
{
    // Does nothing for a tour without stops or when there is no preview map to open, so callers
    // need not check either.
    const auto open = NeighbourLinks::of(context).tourPreviewMap;
    if (stops.isEmpty() || !open)
        return;
    TourPreviewMapArgs args;
    args.stops = stops;
    args.mode = mode;
    args.mapBuilder = mapBuilder;
    args.routes = std::move(routeCache);
    // The preview runs on by itself and the caller does not wait for it; the text names the task.
    runDetached(open(context, args), QStringLiteral("tour preview"));
}

TextStyle tourListNameStyle(const QObject* context)
{
    TextStyle style = Theme::of(context).text.bodyMedium;
    style.weight = 600;
    return style;
}

// --- TourListSection ---

TourListSection::TourListSection(Options options, QWidget* parent)
    : QWidget(parent)
    , m_icon(options.icon)
{
    auto* layout = new QVBoxLayout(this);
    const bool hasChildren = !options.children.isEmpty();
    // The rows bring their own padding (a TourListCard has 8 at the bottom), so a section with
    // children needs only 2 below them, and one without keeps the full 12.
    layout->setContentsMargins(12, 12, 12, hasChildren ? 2 : 12);
    layout->setSpacing(0);

    installTourListAccessibility();
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("tour-section-heading"));
    // The accessibility factory reads this property to announce the header as a heading; the
    // accessible name gives it the title as its text.
    header->setProperty(kHeadingProperty, true);
    header->setAccessibleName(options.title);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(tourSymbol(m_icon, 16, &ColorScheme::primary));
    m_title = tourListLabel(options.title);
    m_title->setWordWrap(true);
    headerRow->addWidget(m_title, 1);
    layout->addWidget(header);

    if (options.emptyText) {
        m_empty = tourListLabel(*options.emptyText);
        m_empty->setWordWrap(true);
        auto* emptyBox = new QWidget;
        auto* emptyRow = new QHBoxLayout(emptyBox);
        // The indent of 24 is the header symbol's 16 plus the spacing of 8, so the text starts
        // exactly under the title. The button below uses the same indent.
        setEdgeMargins(emptyRow, 24, 0, 0, 0);
        emptyRow->addWidget(m_empty);
        layout->addWidget(emptyBox);
    }
    // The button needs both the empty text and a function to run; an action given without the text
    // is not shown.
    if (options.emptyText && options.emptyAction && options.emptyAction->run) {
        auto* button = new AppButton(ButtonVariant::tonal, MaterialIcons::add, options.emptyAction->label);
        button->setObjectName(QStringLiteral("tour-section-empty-action"));
        button->setAccessibleName(options.emptyAction->label);
        // Copied for the click handler, because `options` ends with the constructor while the
        // button lives on.
        const auto run = options.emptyAction->run;
        connect(button, &QPushButton::clicked, this, [run] { run(); });
        m_emptyAction = button;
        auto* actionBox = new QWidget;
        auto* actionRow = new QHBoxLayout(actionBox);
        setEdgeMargins(actionRow, 24, 8, 0, 0);
        actionRow->addWidget(button, 0, Qt::AlignLeading);
        actionRow->addStretch(1);
        layout->addWidget(actionBox);
    }
    if (hasChildren) {
        layout->addSpacing(8);
        // Adding the children to the layout makes the section their parent, so they are deleted
        // together with it.
        for (QWidget* child : options.children)
            layout->addWidget(child);
    }
    // Comes last because it styles the title and the empty text, which must exist by then.
    refreshStyle();
}

QColor TourListSection::rowColor(const QObject* context)
{
    return AppearanceWallpaperBackdrop::cardSurfaceOf(context, true);
}

void TourListSection::refreshStyle()
{
    const ThemeData& theme = Theme::of(this);
    TextStyle title = theme.text.titleMedium;
    title.weight = 600;
    applyTourListStyle(m_title, title);
    if (m_empty)
        applyTourListStyle(m_empty, theme.text.bodySmall);
}

void TourListSection::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = Theme::of(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The path is moved in by half a pixel because a pen of width 1 is centred on it: in a widget
    // 200 wide the left line covers 0 to 1 and the right one 199 to 200. Without the inset, half
    // of the outline would be cut off at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    painter.fillPath(shape, withOpacity(colors.surface, 0.34));
    painter.setPen(QPen(withOpacity(colors.onSurfaceVariant, 0.30), 1));
    painter.drawPath(shape);
}

void TourListSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the constructor is still running, before there is a title to
    // style.
    if (isThemeEvent(event->type()) && m_title)
        refreshStyle();
}

// --- TourListDays ---

namespace {

// A text is taken as it is, because dump() would put it in quotes. Fractions go through the
// program's number format, and a whole number such as 3 is simply written out as "3".
QString durationText(const Json& value)
{
    if (value.is_string())
        return toQString(value);
    if (value.is_number_float())
        return numberText(value.get<double>());
    return QString::fromStdString(value.dump());
}

// A whole number of days is counted in the language's plural forms ("1 Day", "3 Days"); any other
// stored value is shown as stored, beside the bare word.
std::optional<int> durationCount(const Json& value)
{
    // Yields a count for 3 and for 3.0, but not for 2.5 or the text "3"; these take the path
    // through durationText. The range check comes before the narrowing, so a large number is not
    // cut down to a wrong count.
    if (value.is_number_integer()) {
        const auto days = value.get<qint64>();
        if (days >= std::numeric_limits<int>::min() && days <= std::numeric_limits<int>::max())
            return int(days);
    } else if (value.is_number_float()) {
        const double days = value.get<double>();
        // Infinity equals its own truncation, so it has to be excluded explicitly. The bound of
        // 1e9 keeps the value well inside the range of int, as converting a larger double would be
        // undefined.
        if (std::isfinite(days) && days == std::trunc(days) && std::abs(days) < 1e9)
            return int(days);
    }
    return std::nullopt;
}

} // namespace

QString tourDaysText(const Json& durationDays, const AppLocalizations& texts)
{
    // TourListDays::refresh builds the same text from values it has already parsed, so a change to
    // the rule has to be made in both places.
    const std::optional<int> count = durationCount(durationDays);
    return count ? texts.tourListDays(*count) : durationText(durationDays) + u' ' + texts.days();
}

// The stored value is read once, into a count or a text, and only refresh() turns it into words.
// The label can thus follow a change of language without going back to the record.
TourListDays::TourListDays(const Json& durationDays, const std::optional<QString>& id, QWidget* parent)
    : QWidget(parent)
    , m_value(durationText(durationDays))
    , m_count(durationCount(durationDays))
{
    if (id)
        setObjectName(QStringLiteral("tour-list-days-") + *id);
    setMaximumWidth(kMaxWidth);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = tourListLabel(QString());
    m_label->setWordWrap(true);
    // Trailing alignment follows the reading direction: the text sits at the right in
    // left-to-right languages and at the left in right-to-left ones.
    m_label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    layout->addWidget(m_label);
    refresh();
}

QString TourListDays::text() const
{
    return m_label->text();
}

void TourListDays::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    m_label->setText(m_count ? texts.tourListDays(*m_count) : m_value + u' ' + texts.days());
    applyTourListStyle(m_label, Theme::of(this).text.bodySmall);
}

bool TourListDays::event(QEvent* event)
{
    // Rows are often built before they join the page whose language and theme they take.
    if (event->type() == QEvent::Show || event->type() == QEvent::LanguageChange
        || isThemeEvent(event->type()))
        refresh();
    return QWidget::event(event);
}

// --- TourListSectionDetails ---

TourListSectionDetails::TourListSectionDetails(QWidget* days, QWidget* detail, QWidget* parent)
    : QWidget(parent)
{
    // The order is detail, dot, day count. The dot is made only when both parts are there, so a
    // lone part has no stray separator; the stretch at the end keeps the line together at the
    // leading side.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    if (detail)
        row->addWidget(detail, 0, Qt::AlignVCenter);
    if (days) {
        if (detail) {
            m_separator = new SilentLabel(QStringLiteral("\u00B7"));
            row->addWidget(m_separator, 0, Qt::AlignVCenter);
        }
        row->addWidget(days, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

bool TourListSectionDetails::event(QEvent* event)
{
    // The dot is part of the small line it divides, not of the card's larger text: in the card's
    // font it would make the line taller than its words.
    if (m_separator && (event->type() == QEvent::Show || isThemeEvent(event->type())))
        applyTourListStyle(m_separator, Theme::of(this).text.bodySmall);
    return QWidget::event(event);
}

// --- TourListCard ---

TourListCard::TourListCard(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    installTourListAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt send the hover events on which event() repaints the card; without it the highlight
    // could stay behind or come late.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_options.name);
    // A first guess from the parent, as the card may not be in its page yet. refreshStyle sets the
    // height again from the card itself once it is shown.
    setMinimumHeight(AppearanceScope::isCompact(parent) ? 60 : 76);

    auto* row = new QHBoxLayout(this);
    setEdgeMargins(row, 12, 8, 8, 8);
    row->setSpacing(12);
    m_iconBox = new TourCardIconBox(m_options.icon, m_options.inSection);
    row->addWidget(m_iconBox, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    m_name = tourListLabel(m_options.name);
    m_name->setWordWrap(true);
    if (m_options.nameKey)
        m_name->setObjectName(*m_options.nameKey);
    column->addWidget(m_name);
    if (m_options.details)
        column->addWidget(m_options.details);
    auto* texts = new QWidget;
    texts->setLayout(column);
    // The zero margins have to be set explicitly, since the outermost layout of a widget otherwise
    // takes the style's default margins and the text would be pushed away from the icon.
    column->setContentsMargins(0, 0, 0, 0);
    row->addWidget(texts, 1, Qt::AlignVCenter);

    if (m_options.days)
        row->addWidget(m_options.days, 0, Qt::AlignVCenter);
    // A help widget takes the place of the chevron; `m_chevron` is not set in that case.
    if (m_options.help) {
        row->addWidget(m_options.help, 0, Qt::AlignVCenter);
    } else {
        m_chevron = tourSymbol(MaterialIcons::chevronRight, 20, &ColorScheme::onSurfaceVariant);
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    refreshStyle();
}

// The single way in for clicks, keys and screen readers, so all three behave alike. A card without
// a handler ignores them.
void TourListCard::tap()
{
    if (m_options.onTap)
        m_options.onTap();
}

void TourListCard::refreshStyle()
{
    applyTourListStyle(m_name, tourListNameStyle(this));
    setMinimumHeight(AppearanceScope::isCompact(this) ? 60 : 76);
}

void TourListCard::paintEvent(QPaintEvent*)
{
    // Focus shows only when it came from the keyboard, not from a click or the page opening.
    const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    if (!testAttribute(Qt::WA_UnderMouse) && !keyboardFocus)
        return;
    // The state layer of a pressable surface.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // Keyboard focus takes the stronger tint even while the pointer is also over the card, so the
    // focused card can be told from a merely hovered one.
    painter.fillPath(shape, withOpacity(Theme::of(this).colors.onSurface, keyboardFocus ? 0.12 : 0.08));
}

void TourListCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed, even when the pointer has left it.
    // Testing the position lets the user cancel a press by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TourListCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        // The handler may close the page this card is on, so nothing of the card is used after the
        // call.
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TourListCard::event(QEvent* event)
{
    // paintEvent depends on hover and focus, so each change of either asks for a repaint. The
    // event still goes on to the base class, which does its own handling.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave
        || event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::event(event);
}

void TourListCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeEvent(event->type()) && m_name)
        refreshStyle();
}

// By now the card is part of its page, so the page's theme and compact setting apply, which the
// constructor could not count on.
void TourListCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshStyle();
}

// --- TourIcon ---

char32_t TourIcon::symbolOf(const Json& icon)
{
    // Zero means that the value is not one of the tour symbols and the constructor shows a
    // CollectionIcon instead. The exact "tour:pin" must be tested before the prefix, or it would
    // be drawn as a route. A missing or non-text icon, an empty one and any other "tour:" value,
    // such as "tour:default", all give the route symbol.
    const QString value = icon.is_string() ? trimText(toQString(icon)) : QString();
    if (value == QStringLiteral("tour:pin"))
        return kPinSymbol;
    if (value.isEmpty() || value == QStringLiteral("\U0001F4CD") || value.startsWith(QStringLiteral("tour:")))
        return kRouteSymbol;
    return 0;
}

TourIcon::TourIcon(const Json& icon, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbolOf(icon))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_symbol) {
        layout->addWidget(tourSymbol(m_symbol, kSymbolSize, &ColorScheme::primary));
        return;
    }
    // Reached only with a non-empty text, because symbolOf gives a symbol for everything else; the
    // conversion to a string relies on that.
    layout->addWidget(new CollectionIcon(toQString(icon)));
}

// --- TourListEntry ---

namespace {

// The id is used in object names and log messages. The text "a1" stays a1, the number 12 becomes
// "12", and a missing or null id gives an empty text.
QString tourIdText(const TourRecord& tour)
{
    const auto id = tour.find("id");
    if (id == tour.end() || id->is_null())
        return {};
    return id->is_string() ? toQString(*id) : QString::fromStdString(id->dump());
}

QString tourNameText(const TourRecord& tour, const QString& id)
{
    const auto name = tour.find("name");
    if (name != tour.end() && name->is_string())
        return toQString(*name);
    // One bad record must not take the whole list down: its row shows without a name.
    qWarning("Tour %s has a name that is not text", qPrintable(id));
    return {};
}

} // namespace

TourListEntry::TourListEntry(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    // Refers to the member, because `options` was moved from in the initialiser list and must not
    // be read here.
    const TourRecord& tour = m_options.tour;
    const QString id = tourIdText(tour);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The labels are null until they have been loaded; the line then carries the country code and
    // is corrected later by refreshTexts.
    const std::optional<QString> line = destinationLine(countryLabels().loaded());
    if (line) {
        m_destination = tourListLabel(*line);
        m_destination->setObjectName(QStringLiteral("tour-list-destination-") + id);
        m_destination->setWordWrap(true);
        applyTourListStyle(m_destination, Theme::of(this).text.bodySmall);
    }

    const auto durationAt = tour.find("duration_days");
    auto* days = new TourListDays(durationAt == tour.end() ? Json() : *durationAt, id);
    // In a section the destination and the day count form one line. Elsewhere the destination
    // stands alone and may be null, which the card accepts. The cast only gives both branches of
    // the choice the same type.
    QWidget* details = m_options.inSection ? new TourListSectionDetails(days, m_destination)
                                           : static_cast<QWidget*>(m_destination);
    // The read-only sign goes below whatever details there are, in a column that replaces them as
    // the card's details, so it shows even for a tour without a destination.
    if (m_options.readOnly) {
        m_readOnly = tourSymbol(0xe7fb, 18, &ColorScheme::onSurfaceVariant);
        m_readOnly->setAccessibleName(textsOf(this).readOnlyTour());
        auto* column = new QWidget;
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(6);
        if (details)
            columnLayout->addWidget(details);
        columnLayout->addWidget(m_readOnly, 0, Qt::AlignLeading);
        details = column;
    }

    TourListCard::Options card;
    card.name = tourNameText(tour, id);
    const auto iconAt = tour.find("icon");
    card.icon = new TourIcon(iconAt == tour.end() ? Json() : *iconAt);
    card.onTap = m_options.onTap;
    card.nameKey = QStringLiteral("tour-list-name-") + id;
    card.details = details;
    // The day count is a single widget and can have only one parent: in a section it already
    // belongs to the details line, so the card must not get it as well.
    card.days = m_options.inSection ? nullptr : days;
    card.inSection = m_options.inSection;
    m_card = new TourListCard(std::move(card), this);
    layout->addWidget(m_card);
    // The entries are put together when the menu asks for them, so their text is in the language
    // of that moment. A row without a tap handler offers no entry.
    RowMenu::attach(this, [this] {
        QList<RowMenuEntry> entries;
        if (m_options.onTap)
            entries.append({ textsOf(this).openReceivedContent(), m_options.onTap });
        return entries;
    });

    // Until the country names are read the line shows the country code.
    if (m_destination && !countryLabels().loaded())
        runDetached(showCountryName(), QStringLiteral("tour row country"));
}

bool TourListEntry::event(QEvent* event)
{
    // The language is the page's, known once the row is part of it.
    if (event->type() == QEvent::Show || event->type() == QEvent::LanguageChange)
        refreshTexts(countryLabels().loaded());
    return QWidget::event(event);
}

// Only changes the text of a label the constructor made. That is enough, because the labels decide
// how the line reads, not whether there is one: without a name the code is shown.
void TourListEntry::refreshTexts(const CountryLabels* labels)
{
    if (m_readOnly)
        m_readOnly->setAccessibleName(textsOf(this).readOnlyTour());
    if (!m_destination)
        return;
    if (const std::optional<QString> line = destinationLine(labels))
        m_destination->setText(*line);
}

std::optional<QString> TourListEntry::destinationLine(const CountryLabels* labels) const
{
    // Country names are looked up by language alone, so "de_AT" becomes "de".
    const QString language = textsOf(this).localeName().section(u'_', 0, 0);
    try {
        return tourDestinationLine(m_options.tour, [&](const QString& code) -> std::optional<QString> {
            if (!labels)
                return std::nullopt;
            return countryLabel(labels, language, code);
        });
    } catch (const TypeError&) {
        // A planning that cannot be read costs the row only its destination line; the name, icon
        // and day count are still shown.
        qWarning("Tour %s has a planning that cannot be read", qPrintable(tourIdText(m_options.tour)));
        return std::nullopt;
    }
}

QCoro::Task<void> TourListEntry::showCountryName()
{
    // The row may be deleted while the names are loading, for instance when the list is rebuilt,
    // so it is reached only through the guarded pointer afterwards.
    QPointer<TourListEntry> self = this;
    CountryLabels labels;
    try {
        labels = co_await loadCountryLabels();
    } catch (...) {
        co_return; // the code stays
    }
    // The pointer to the local labels is used only during this call; refreshTexts must not keep
    // it, since the labels end with the coroutine.
    if (self)
        self->refreshTexts(&labels);
}

QCoro::Task<std::optional<QString>> chooseTourIcon(QWidget* context)
{
    // Adds a row for the default tour icon at the top of the icon library. Its tap handler closes
    // the library page with "tour:default" as the result, so this choice comes back through
    // `chosen` like any other icon.
    const IconLibraryPage::HeaderBuilder header = [](QWidget* parent) -> QWidget* {
        const AppLocalizations& texts = textsOf(parent);
        auto* row = new ListRow(parent);
        row->setObjectName(QStringLiteral("tour-default-icon"));
        row->setLeading(new TourIcon(Json("tour:default")));
        row->setTitle(texts.tours());
        row->setSubtitle(texts.defaultOrder());
        row->setOnTap([row] {
            // Looked up when the row is tapped, since the row is not part of a route yet while it
            // is being built.
            Route* route = Navigator::routeOf(row);
            if (route && route->navigator())
                route->navigator()->removeRoute(route, QStringLiteral("tour:default"));
        });
        return row;
    };
    const std::optional<QString> chosen = co_await chooseLibraryIcon(context, header);
    // The pin emoji is the default place icon; for a tour it means the pin symbol.
    if (chosen == QStringLiteral("\U0001F4CD"))
        co_return QStringLiteral("tour:pin");
    // Leaving the library without a choice gives none, which fails the comparison above and is
    // returned unchanged. The replacement matters because TourIcon would draw the stored emoji as
    // the route symbol, not as a pin.
    co_return chosen;
}

} // namespace orvanta
