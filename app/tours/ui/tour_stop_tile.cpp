/*
 * Builds the widget of one stop on a tour: number, name and location, day box, icon actions, date,
 * folding notes, and a button or note about the user's map. Its state comes from an Options value;
 * setOptions() swaps it and build() then deletes and remakes the parts around the notes, which
 * wait in a holder widget. Building makes the parts, and arrange() lays them out in the header for
 * its width, again after each resize that the event filter sees. Free functions choose layout,
 * actions and width limits from plain values. User actions leave through callbacks in Options, and
 * a callback may rebuild the tile while it runs.
 */
#include "tours/ui/tour_stop_tile.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/clamped_text.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/row_menu.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "toolkit/wrap_layout.h"
#include "tours/ui/tour_notes.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/button_help.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kStopMoveIcon = 0xe8d5; // Material "swap_vert"
constexpr char32_t kStopDetailsIcon = 0xe88f; // Material "info_outline"
constexpr char32_t kStopNotesIcon = 0xe26c; // Material "notes"
constexpr char32_t kStopAddLocationIcon = 0xe567; // Material "add_location"
constexpr char32_t kStopCalendarIcon = 0xe878; // Material "event"
constexpr char32_t kStopExpandIcon = 0xe5cf; // Material "expand_more"

// TourStopDelegate::kActionSize holds the same 44 for the painted row, and
// tourStopActionsBoxWidth() has it built into its 48 and 92. Change them together, or painted and
// live rows stop matching and the icons wrap at the wrong place.
constexpr int kStopActionSize = 44;
constexpr int kStopActionIconSize = 21;
constexpr int kStopPadding = 12;

// The stop's number in an outlined circle.
class StopPositionBadge : public QWidget {
public:
    // The number is turned into text once, so a stop that moves to another position needs a new
    // badge; the tile makes one on each rebuild.
    StopPositionBadge(int position, bool dense, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_text(QString::number(position))
    {
        const int size = dense ? 22 : 26;
        setFixedSize(size, size);
        setAccessibleName(m_text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.colors.outline, 1));
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole outline
        // inside the widget and on the pixel grid.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QFont font = theme.text.labelMedium.font(theme.fontFamilies);
        font.setPixelSize(12);
        // Three-digit numbers still fit the circle.
        const QFontMetricsF metrics(font);
        // Two pixels stay free on each side. In the dense 22-pixel badge the room is 18, so a text
        // 21 wide at 12 pixels drops to int(12 * 18 / 21) = 10 pixels; the size never goes below
        // 6.
        const double room = width() - 4;
        if (metrics.horizontalAdvance(m_text) > room)
            font.setPixelSize(std::max(6, int(12 * room / metrics.horizontalAdvance(m_text))));
        painter.setFont(font);
        painter.setPen(theme.colors.primary);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// The name and location column: a tap opens the stop's details.
class StopNameColumn : public QWidget {
public:
    explicit StopNameColumn(std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap counts on release and only inside the column, so a user can cancel it by
        // dragging away before letting go.
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // The callback may rebuild the tile and delete this column together with m_onTap. The
            // local copy keeps the function alive while it runs, and nothing of this object is
            // touched afterwards.
            auto tap = m_onTap;
            tap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// The notes action: its dot tells whether the stop has notes without opening them.
class StopNotesActionButton : public IconButton {
public:
    using IconButton::IconButton;
    void setDot(bool dot)
    {
        if (m_dot != dot) {
            m_dot = dot;
            update();
        }
    }
    bool dot() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first and has finished with its own painter before a second one
        // opens on the same widget; the dot then lies on top of the icon.
        IconButton::paintEvent(event);
        if (!m_dot)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::of(this).colors.primary);
        // The dot sits on the icon's upper right corner, one pixel inwards. In a 44-pixel button
        // with a 21-pixel icon the centre is at x = 22 + 10.5 - 1 = 31.5 and y = 22 - 10.5 + 1 =
        // 12.5.
        const QPointF centre = QPointF(
            width() / 2.0 + kStopActionIconSize / 2.0 - 1, height() / 2.0 - kStopActionIconSize / 2.0 + 1);
        painter.drawEllipse(centre, 3.5, 3.5);
    }

private:
    bool m_dot = false;
};

// Fields of spaces alone count as empty, so such a place gets no blank location line under its
// name.
bool stopHasLocation(const SavedPlace& place)
{
    return !place.city.trimmed().isEmpty() || !place.country.trimmed().isEmpty()
        || !place.address.trimmed().isEmpty();
}

// Shrinks the font in proportion until the text fits `room`, and never enlarges it. The font must
// already be sized in pixels, since QFont::pixelSize() is -1 for one sized in points.
QFont stopFontToFit(QFont font, const QString& text, double room)
{
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    // Text 60 wide at 24 pixels in a room of 46 gives floor(24 * 46 / 60) = 18. The second test
    // avoids dividing by zero for an empty text when the room is negative; very long texts stop at
    // 6 pixels and may still overflow.
    if (advance > room && advance > 0)
        font.setPixelSize(std::max(6, int(std::floor(font.pixelSize() * room / advance))));
    return font;
}

} // namespace

// A compact reader who may set the first stop's date still gets the regular layout, because the
// compact viewer's arrangement builds no date at all. An editor on a compact page gets
// compactEditor whether or not that date can be set.
TourStopLayout tourStopLayout(bool compact, bool editable, bool hasFirstStopDate)
{
    if (compact && !editable && !hasFirstStopDate)
        return TourStopLayout::compactViewer;
    if (compact && editable)
        return TourStopLayout::compactEditor;
    return TourStopLayout::regular;
}

// Moving and removing come with the right to edit, and notes only when there is a notes widget to
// open.
TourStopActionSet tourStopActionSet(
    TourStopLayout layout, bool editable, bool hasNotesPart, bool showAddToMap)
{
    TourStopActionSet set;
    set.move = editable;
    set.notes = hasNotesPart;
    set.remove = editable;
    // Only the compact viewer offers this as an icon; the other layouts get the labelled button
    // from buildAddToMap() instead, so the action never shows twice.
    set.addToMap = layout == TourStopLayout::compactViewer && showAddToMap;
    return set;
}

// Whether the icons fit to the right of the name: each takes 44 pixels and the name keeps at least
// 104, growing with the text scale. Three icons need 132 + 104 = 236 pixels at scale 1, and 132 +
// 156 = 288 at scale 1.5.
bool tourStopActionsBeside(double width, int actionCount, double textScale)
{
    return width >= actionCount * double(kStopActionSize) + 104.0 * textScale;
}

bool tourStopRegularInOneRow(double width)
{
    return width >= 600.0;
}

// In one row each icon has 44 pixels plus a gap of 4, without a gap after the last: four icons
// take 4 * 48 - 4 = 188. Otherwise the box is 92 = 2 * 44 + 4 wide, so the wrapping layout puts
// two icons on a line.
int tourStopActionsBoxWidth(int actionCount, bool oneRow)
{
    return oneRow ? actionCount * 48 - 4 : 92;
}

// ---------------------------------------------------------------------------------------------------
// TourStopDay

TourStopDay::TourStopDay(Options options, QWidget* parent)
    : QAbstractButton(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("tour-day-%1").arg(m_options.position));
    const AppLocalizations& texts = textsOf(parent);
    setAccessibleName(texts.tourDay(m_options.day));
    // A day that cannot be changed is only a label, so the Tab key passes over it.
    setFocusPolicy(isChangeable() ? Qt::StrongFocus : Qt::NoFocus);
    if (isChangeable())
        setCursor(Qt::PointingHandCursor);
    // The width stays at the hint, while the height may grow beyond it but not shrink below it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    // choose() is a coroutine that waits for the sheet, so it is started detached and the click
    // handler returns at once.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isChangeable())
            runDetached(choose(), QStringLiteral("tour day"));
    });
}

// The width is fixed and only the height follows the text scale; paintEvent() shrinks text that
// gets too wide. Compact: 20 + 16 = 36 is raised to 44 at scale 1, and scale 2 gives 56. Regular:
// 48 + 16 = 64 is raised to 70, and scale 1.5 gives 88.
QSize TourStopDay::sizeHint() const
{
    const double scale = TextScaler::of(this).factor;
    return m_options.compact ? QSize(88, std::max(44, int(std::ceil(20 * scale)) + 16))
                             : QSize(80, std::max(70, int(std::ceil(48 * scale)) + 16));
}

QSize TourStopDay::minimumSizeHint() const
{
    return sizeHint();
}

void TourStopDay::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    const double scale = TextScaler::of(this).factor;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.colors.outline, 1));
    if (hasFocus() || (isDown() && isChangeable()))
        painter.setBrush(theme.colors.primary.lighter(190));
    else
        painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 12, 12);

    const AppLocalizations& texts = textsOf(this);
    const QRectF inner = QRectF(rect()).adjusted(8, 4, -8, -4);
    // Zero when the day is fixed: the arrow is then not drawn, and the sums below centre the text
    // alone and give it the full width.
    const int iconSize = isChangeable() ? 18 : 0;
    painter.setPen(theme.colors.primary);
    if (m_options.compact) {
        const QString text = texts.tourDay(m_options.day);
        QFont font = theme.text.labelLarge.font(theme.fontFamilies);
        font.setPixelSize(std::max(1, int(std::round(14 * scale))));
        font = stopFontToFit(font, text, inner.width() - iconSize);
        painter.setFont(font);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        // Text and arrow are centred as one block. In the compact box the inner width is 88 - 16 =
        // 72, which leaves the text 54 beside an 18-pixel arrow.
        const double start = inner.center().x() - (textWidth + iconSize) / 2;
        // The extra pixel of width keeps rounding from cutting off the last glyph.
        painter.drawText(QRectF(start, inner.top(), textWidth + 1, inner.height()),
            Qt::AlignVCenter | Qt::AlignLeft, text);
        if (iconSize)
            painter.drawPixmap(QPointF(start + textWidth, inner.center().y() - iconSize / 2.0),
                materialIconPixmap(kStopExpandIcon, theme.colors.primary, iconSize, devicePixelRatioF()));
        return;
    }
    const QString label = texts.tourDayLabel();
    const QString number = QString::number(m_options.day);
    QFont labelFont = theme.text.labelMedium.font(theme.fontFamilies);
    labelFont.setPixelSize(std::max(1, int(std::round(12 * scale))));
    labelFont.setWeight(QFont::DemiBold);
    labelFont = stopFontToFit(labelFont, label, inner.width());
    QFont numberFont = theme.text.headlineSmall.font(theme.fontFamilies);
    numberFont.setPixelSize(std::max(1, int(std::round(24 * scale))));
    numberFont.setWeight(QFont::Bold);
    numberFont = stopFontToFit(numberFont, number, inner.width() - iconSize);
    const double labelHeight = QFontMetricsF(labelFont).height();
    const double numberHeight = QFontMetricsF(numberFont).height();
    // Label and number are stacked without a gap and centred as a pair, so the block stays in the
    // middle however far either font was shrunk.
    const double top = inner.center().y() - (labelHeight + numberHeight) / 2;
    painter.setFont(labelFont);
    painter.drawText(QRectF(inner.left(), top, inner.width(), labelHeight), Qt::AlignCenter, label);
    painter.setFont(numberFont);
    const double numberWidth = QFontMetricsF(numberFont).horizontalAdvance(number);
    const double start = inner.center().x() - (numberWidth + iconSize) / 2;
    painter.drawText(QRectF(start, top + labelHeight, numberWidth + 1, numberHeight),
        Qt::AlignVCenter | Qt::AlignLeft, number);
    if (iconSize)
        painter.drawPixmap(
            QPointF(start + numberWidth, top + labelHeight + numberHeight / 2 - iconSize / 2.0),
            materialIconPixmap(kStopExpandIcon, theme.colors.primary, iconSize, devicePixelRatioF()));
}

void TourStopDay::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Only the accessible name is stored; the painted texts are looked up anew at each paint.
    if (event->type() == QEvent::LanguageChange)
        setAccessibleName(textsOf(this).tourDay(m_options.day));
}

// Asks for a day and hands it to the owner. It ends without a call if the sheet is dismissed, or
// if this button is destroyed or hidden while the sheet is open.
QCoro::Task<void> TourStopDay::choose()
{
    if (!isChangeable())
        co_return;
    const AliveToken alive = m_alive.token();
    const std::optional<int> chosen = co_await chooseTourDay(this, m_options.day, m_options.days);
    // The token is tested first, because after the wait this object may be gone and isVisible()
    // would then read freed memory.
    if (!alive || !chosen || !isVisible())
        co_return;
    // Named before the call: the owner may rebuild the tile, and this button with it.
    const auto changed = m_options.onChanged;
    if (changed)
        changed(*chosen);
}

// Shows the days from 1 to `days` in a bottom sheet and gives back the chosen one, or nullopt if
// the sheet closes without a choice. Picking the current day is also an answer, so a caller that
// cares must compare.
QCoro::Task<std::optional<int>> chooseTourDay(QWidget* context, int day, int days)
{
    const AppLocalizations& texts = textsOf(context);
    const ThemeData& theme = Theme::of(context);
    // A long tour has more days than the sheet has room for: the list scrolls.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tour-day-sheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    // At least one row is shown even when `days` is zero or negative. A `day` outside the range
    // simply leaves every row unmarked.
    for (int i = 1; i <= std::max(1, days); ++i) {
        auto* row = new QPushButton(texts.tourDay(i));
        row->setObjectName(QStringLiteral("tour-day-choice-%1").arg(i));
        row->setFlat(true);
        row->setCheckable(true);
        row->setChecked(i == day);
        row->setMinimumHeight(48);
        row->setCursor(Qt::PointingHandCursor);
        row->setLayoutDirection(sheet->layoutDirection());
        row->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0 24px; border: none; }"));
        if (i == day)
            row->setIcon(materialIcon(MaterialIcons::check, theme.colors.primary, 20));
        // The day travels back as the route's result, which the co_await below receives as a
        // QVariant holding an int.
        QObject::connect(row, &QPushButton::clicked, row, [row, i] { closeRoute(row, i); });
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(sheet);
    // setWidget paints the list in the window colour; the sheet's own surface should show.
    sheet->setAutoFillBackground(false);
    SheetOptions options;
    options.heightFactor = 0.55;
    options.showDragHandle = true;
    options.name = QStringLiteral("tour-day-sheet");
    const QVariant answer = co_await showBottomSheet(context, scroll, options);
    // The type is tested rather than the value, since toInt() would turn an empty answer into 0
    // and make a dismissed sheet look like a chosen day.
    if (answer.metaType() != QMetaType::fromType<int>())
        co_return std::nullopt;
    co_return answer.toInt();
}

// ---------------------------------------------------------------------------------------------------
// TourStopTile

TourStopTile::TourStopTile(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    // An entry of a list: as tall as its content, never stretched by a roomy page.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(kStopPadding, kStopPadding, kStopPadding, kStopPadding);
    column->setSpacing(0);
    // The notes keep their place across rebuilds of the rest, with their text and editing state.
    m_notesHolder = new QWidget;
    auto* holder = new QVBoxLayout(m_notesHolder);
    holder->setContentsMargins(0, 12, 0, 0);
    m_notesHolder->setVisible(false);
    outer->addWidget(new BorderedListEntry(m_content, 10, std::nullopt, this));
    // The menu offers the row's own icon actions, in their order; removing answers the Delete key.
    RowMenu::attach(this, [this] {
        // m_actions is read when the menu asks for its entries, not when it is attached, so the
        // menu follows the buttons through every rebuild.
        QList<RowMenuEntry> entries = RowMenu::entriesOfButtons(m_actions);
        const QString removeKey = QStringLiteral("remove-tour-stop-") + QString::number(m_options.position);
        if (auto* remove = m_actions ? m_actions->findChild<QAbstractButton*>(removeKey) : nullptr)
            for (RowMenuEntry& entry : entries)
                entry.removes = entry.text == remove->accessibleName();
        return entries;
    });
    if (m_options.notes)
        holder->addWidget(m_options.notes);
    build();
}

TourStopLayout TourStopTile::layoutKind() const
{
    return tourStopLayout(m_options.compact, m_options.editable, bool(m_options.onFirstStopDate));
}

// A stop already on the map loses its add action here, and buildAddToMap() shows the on-map note
// instead.
TourStopActionSet TourStopTile::actionSet() const
{
    return tourStopActionSet(layoutKind(), m_options.editable, m_options.notes != nullptr,
        m_options.showAddToMap && !m_options.onMap);
}

// Takes new values and rebuilds the tile. The comparisons with the old options must come before
// the move, because they decide what becomes of the notes.
void TourStopTile::setOptions(Options options)
{
    // What the notes reported earlier gives way only when the owner's own value changes; passing
    // the same hasNotes again keeps the newer report.
    if (options.hasNotes != m_options.hasNotes)
        m_notesPresent.reset();
    if (options.notes != m_options.notes) {
        // The tile owns the notes widget: handing over a different one deletes the old, so the
        // caller must not use it afterwards. Passing the same pointer keeps the widget with its
        // text. A replacement stays open if the old notes were open, while null closes them.
        delete m_options.notes;
        if (options.notes)
            m_notesHolder->layout()->addWidget(options.notes);
        else
            m_notesOpen = false;
    }
    m_options = std::move(options);
    build();
}

// Adds one icon button at the end of the action row. An empty `action` gives a disabled button
// that still takes its place.
IconButton* TourStopTile::addAction(
    char32_t icon, const QString& label, const QString& key, std::function<void()> action)
{
    // The key's prefix decides the class, and refreshNotesButton() casts m_notesButton to
    // StopNotesActionButton on the strength of it. If the prefix changes here or in buildActions()
    // alone, that cast becomes invalid.
    IconButton* button = key.startsWith(QStringLiteral("toggle-tour-stop-notes-"))
        ? new StopNotesActionButton(icon, label)
        : new IconButton(icon, label);
    button->setObjectName(key);
    button->setIconSize(kStopActionIconSize);
    button->setFixedSize(kStopActionSize, kStopActionSize);
    button->setAccessibleName(label);
    button->setEnabled(bool(action));
    if (action)
        connect(button, &QAbstractButton::clicked, this, [action] { action(); });
    auto* help = new ButtonHelp(label, button);
    help->setFixedSize(kStopActionSize, kStopActionSize);
    m_actions->layout()->addWidget(help);
    return button;
}

// Remakes all parts except the notes, in the order header, notes, map part. Deleting the header
// also deletes the identity, actions, day and date inside it, so their pointers are stale until
// buildHeader() sets them again.
void TourStopTile::build()
{
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    if (m_header) {
        // Without this, an event sent while the old header is being destroyed could reach
        // arrange() through the filter.
        m_header->removeEventFilter(this);
        delete m_header;
    }
    delete m_addToMap;
    m_addToMap = nullptr;
    delete m_onMapNote;
    m_onMapNote = nullptr;
    m_notesButton = nullptr;
    // Forgets the last width, or arrange() would return early and leave the new header without a
    // layout when the width is unchanged.
    m_arrangedWidth = -1;
    // The holder is only taken out of the layout, not deleted, so that it can go back in below the
    // new header.
    column->removeWidget(m_notesHolder);

    buildHeader();
    column->addWidget(m_header);
    column->addWidget(m_notesHolder);
    buildAddToMap(column);
    m_notesHolder->setVisible(m_notesOpen && m_options.notes);
    refreshNotesButton();
    arrange();
}

// The order matters: buildActions() clears m_day and m_dateBox, which buildDayAndDate() then fills
// for the layouts that have them.
void TourStopTile::buildHeader()
{
    // Inside the entry from the start, so that its parts read the page's language as they build.
    m_header = new QWidget(m_content);
    m_header->installEventFilter(this);
    buildIdentity();
    buildActions();
    buildDayAndDate();
}

void TourStopTile::buildIdentity()
{
    const ThemeData& theme = Theme::of(this);
    const bool dense = layoutKind() != TourStopLayout::regular;
    const int position = m_options.position;
    // Identity: number, then name and location.
    m_identity = new QWidget(m_header);
    auto* identityRow = new QHBoxLayout(m_identity);
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(dense ? 6 : 10);
    identityRow->addWidget(new StopPositionBadge(position, dense), 0, Qt::AlignTop);
    auto* names = new StopNameColumn(m_options.onDetails);
    auto* namesColumn = new QVBoxLayout(names);
    namesColumn->setContentsMargins(0, 0, 0, 0);
    namesColumn->setSpacing(2);
    auto* name = new ClampedText(m_options.place.name);
    name->setObjectName(QStringLiteral("tour-stop-name-%1").arg(position));
    QFont nameFont = theme.text.titleMedium.font(theme.fontFamilies);
    nameFont.setPixelSize(dense ? 14 : 16);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    // Both compact layouts cut the name and location at two lines each; the regular layout shows
    // them in full.
    name->setMaxLines(dense ? std::optional<int>(2) : std::nullopt);
    namesColumn->addWidget(name);
    if (stopHasLocation(m_options.place)) {
        auto* location
            = new PlaceLocationText(m_options.place, 2, dense ? std::optional<int>(2) : std::nullopt);
        namesColumn->addWidget(location);
    }
    // The stretch takes any spare height, so name and location stay at the top, level with the
    // number.
    namesColumn->addStretch(1);
    names->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A low minimum lets the column shrink and its text wrap, rather than a long name pushing the
    // day and actions out of the entry.
    names->setMinimumWidth(40);
    identityRow->addWidget(names, 1);
}

void TourStopTile::buildActions()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const TourStopLayout layout = layoutKind();
    const int position = m_options.position;
    const auto key
        = [position](const char* prefix) { return QLatin1String(prefix) + QString::number(position); };
    // Icon actions, in their fixed order.
    m_actions = new QWidget(m_header);
    m_actions->setObjectName(key("tour-stop-actions-"));
    // The gaps must agree with the widths set in arrange(): 4 for tourStopActionsBoxWidth() in the
    // regular layout, 0 for the compact viewer's count * 44.
    new WrapLayout(m_actions, layout == TourStopLayout::regular ? 4 : 0, Qt::AlignTrailing);
    const TourStopActionSet set = actionSet();
    // The old widgets went with the previous header. Null is also what tells arrange() that there
    // is no date to place.
    m_dateBox = nullptr;
    m_day = nullptr;
    // The compact editor has no separate date row, so its date and the calendar action lead the
    // wrapping row of icons.
    if (layout == TourStopLayout::compactEditor) {
        if (m_options.date) {
            auto* date = new QLabel(displayDate(*m_options.date, texts));
            date->setObjectName(key("tour-stop-date-"));
            date->setFont(theme.text.bodySmall.font(theme.fontFamilies));
            m_actions->layout()->addWidget(date);
        }
        if (m_options.onFirstStopDate) {
            IconButton* first
                = addAction(kStopCalendarIcon, texts.firstTourStopDate(), {}, m_options.onFirstStopDate);
            first->setObjectName(QStringLiteral("tour-first-stop-date"));
        }
    }
    if (set.move)
        addAction(kStopMoveIcon, texts.moveStop(), key("move-tour-stop-"), m_options.onMove);
    if (set.details)
        addAction(kStopDetailsIcon, texts.stopDetails(), key("details-tour-stop-"), m_options.onDetails);
    if (set.notes) {
        // The click passes through setNotesOpen(), which sets the checked state again from
        // m_notesOpen, so button and notes cannot drift apart.
        m_notesButton = addAction(kStopNotesIcon, texts.notes(), key("toggle-tour-stop-notes-"),
            [this] { setNotesOpen(!m_notesOpen); });
        m_notesButton->setCheckable(true);
    }
    if (set.remove)
        addAction(MaterialIcons::close, texts.removeStop(), key("remove-tour-stop-"), m_options.onRemove);
    if (set.addToMap)
        addAction(kStopAddLocationIcon, texts.addToMyMap(), key("add-tour-stop-"), m_options.onAddToMap);
}

void TourStopTile::buildDayAndDate()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const TourStopLayout layout = layoutKind();
    const int position = m_options.position;
    const auto key
        = [position](const char* prefix) { return QLatin1String(prefix) + QString::number(position); };
    if (layout != TourStopLayout::compactViewer) {
        TourStopDay::Options day;
        day.position = position;
        day.day = m_options.day;
        day.days = m_options.days;
        day.compact = layout == TourStopLayout::compactEditor;
        // Without the right to edit, the callback stays empty even if the owner supplied one.
        if (m_options.editable)
            day.onChanged = m_options.onDayChanged;
        m_day = new TourStopDay(std::move(day), m_header);
    }
    // One of the two is set here, so the label branch below can read the date without a test. With
    // the callback the date becomes a button, whose text gains a colon and the date once there is
    // one.
    if (layout == TourStopLayout::regular && (m_options.date || m_options.onFirstStopDate)) {
        if (m_options.onFirstStopDate) {
            QString text = texts.firstTourStopDate();
            if (m_options.date)
                text += QStringLiteral(": ") + displayDate(*m_options.date, texts);
            auto* button = new AppButton(ButtonVariant::outlined, kStopCalendarIcon, text, m_header);
            button->setObjectName(QStringLiteral("tour-first-stop-date"));
            const auto run = m_options.onFirstStopDate;
            connect(button, &QPushButton::clicked, this, [run] { run(); });
            m_dateBox = button;
        } else {
            auto* date = new QLabel(displayDateWithWeekday(*m_options.date, texts), m_header);
            date->setObjectName(key("tour-stop-date-"));
            QPalette palette = date->palette();
            palette.setColor(QPalette::WindowText, theme.colors.primary);
            date->setPalette(palette);
            m_dateBox = date;
        }
    }
}

void TourStopTile::buildAddToMap(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const TourStopLayout layout = layoutKind();
    const int position = m_options.position;
    // A stop on the map shows the note in every layout. The button needs showAddToMap and a layout
    // other than the compact viewer's, which has an icon for it.
    if (m_options.showAddToMap && m_options.onMap) {
        m_onMapNote = new QWidget;
        m_onMapNote->setObjectName(QStringLiteral("tour-stop-on-map-%1").arg(position));
        m_onMapNote->setAccessibleName(texts.alreadyOnMap());
        auto* noteRow = new QHBoxLayout(m_onMapNote);
        noteRow->setContentsMargins(0, layout == TourStopLayout::compactViewer ? 8 : 16, 0, 0);
        noteRow->setSpacing(6);
        auto* mark = new ThemedGlyphLabel(MaterialIcons::checkCircle, &ColorScheme::primary, 18);
        noteRow->addWidget(mark);
        auto* note = new QLabel(texts.alreadyOnMap());
        note->setObjectName(QStringLiteral("tour-stop-on-map-text-%1").arg(position));
        note->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
        note->setWordWrap(true);
        noteRow->addWidget(note, 1);
        column->addWidget(m_onMapNote);
    } else if (layout != TourStopLayout::compactViewer && m_options.showAddToMap) {
        m_addToMap = new AppButton(ButtonVariant::outlined, kStopAddLocationIcon, texts.addToMyMap());
        m_addToMap->setObjectName(QStringLiteral("add-tour-stop-place-%1").arg(position));
        m_addToMap->setEnabled(bool(m_options.onAddToMap));
        const auto add = m_options.onAddToMap;
        if (add)
            connect(m_addToMap, &QPushButton::clicked, this, [add] { add(); });
        // The wrapper exists for the 16 pixels above the button, which stay inside it and
        // disappear along with it.
        auto* wrapper = new QWidget;
        auto* wrap = new QVBoxLayout(wrapper);
        wrap->setContentsMargins(0, 16, 0, 0);
        wrap->addWidget(m_addToMap, 0, Qt::AlignLeading);
        column->addWidget(wrapper);
        // The wrapper goes with the button on the next rebuild.
        connect(m_addToMap, &QObject::destroyed, wrapper, &QObject::deleteLater);
    }
}

// Lays out the header's parts for the current width. The widgets are kept and only their layout is
// replaced, and only when the actions must move between beside and below or the header is new.
void TourStopTile::arrange()
{
    // Changing the layout can resize the header, which comes back here through the event filter;
    // the flag stops that nested call.
    if (m_arranging || !m_header)
        return;
    // Until the header has a width, it is worked out from the tile: 360 pixels give 360 - 2 - 2 *
    // 12 = 334. Later resizes bring the real value.
    const int width
        = m_header->width() > 0 ? m_header->width() : std::max(0, this->width() - 2 - 2 * kStopPadding);
    if (width == m_arrangedWidth)
        return;
    m_arrangedWidth = width;
    const TourStopLayout layout = layoutKind();
    const int count = actionSet().count();
    bool beside = false;
    if (layout == TourStopLayout::compactViewer)
        beside = tourStopActionsBeside(width, count, TextScaler::of(this).factor);
    else if (layout == TourStopLayout::regular)
        beside = tourStopRegularInOneRow(width);
    // Most resizes end here. A header fresh from build() has no layout yet, so it goes on even
    // when `beside` has not changed.
    if (beside == m_beside && m_header->layout())
        return;
    m_arranging = true;
    m_beside = beside;
    // A widget can have only one layout. Deleting it leaves the child widgets in place, ready to
    // be added to the next one.
    delete m_header->layout();

    if (layout == TourStopLayout::compactViewer) {
        QBoxLayout* box
            = beside ? static_cast<QBoxLayout*>(new QHBoxLayout(m_header)) : new QVBoxLayout(m_header);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        box->addWidget(m_identity, 1);
        // Beside the name the width is pinned so that all icons stay on one line, 132 pixels for
        // three. Below it both limits are released again, because the same widget is reused when
        // the tile changes between the two.
        m_actions->setMinimumWidth(beside ? count * kStopActionSize : 0);
        m_actions->setMaximumWidth(beside ? count * kStopActionSize : QWIDGETSIZE_MAX);
        box->addWidget(m_actions, 0, beside ? Qt::AlignTop : Qt::Alignment());
    } else if (layout == TourStopLayout::compactEditor) {
        auto* box = new QVBoxLayout(m_header);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(m_identity, 1);
        top->addWidget(m_day, 0, Qt::AlignTop);
        box->addLayout(top);
        box->addWidget(m_actions);
    } else {
        auto* box = new QVBoxLayout(m_header);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* controls = new QHBoxLayout;
        controls->setSpacing(12);
        controls->addWidget(m_day, 0, Qt::AlignTop);
        // The fixed width is what makes the icons wrap: one line when everything shares a row, two
        // per line otherwise.
        m_actions->setFixedWidth(tourStopActionsBoxWidth(count, beside));
        controls->addWidget(m_actions, 0, Qt::AlignTop);
        if (beside) {
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            row->addWidget(m_identity, 1);
            row->addLayout(controls);
            box->addLayout(row);
        } else {
            box->addWidget(m_identity);
            box->addSpacing(8);
            auto* end = new QHBoxLayout;
            // The leading stretch pushes the day and the actions to the trailing edge.
            end->addStretch(1);
            end->addLayout(controls);
            box->addLayout(end);
        }
        if (m_dateBox) {
            box->addSpacing(10);
            box->addWidget(m_dateBox, 0, Qt::AlignTrailing);
        }
    }
    m_arranging = false;
}

// Shows or hides the notes without a rebuild, so their text and editing state stay. It does
// nothing for a stop without notes or when the state is already right.
void TourStopTile::setNotesOpen(bool open)
{
    if (!m_options.notes || open == m_notesOpen)
        return;
    if (!open) {
        // Focus left inside hidden notes would take typing nobody sees.
        QWidget* focus = QApplication::focusWidget();
        // Focus goes to the notes button where there is one, so keyboard users stay at this stop;
        // otherwise it is dropped. This must happen before the holder is hidden.
        if (focus && m_options.notes->isAncestorOf(focus)) {
            if (m_notesButton)
                m_notesButton->setFocus(Qt::OtherFocusReason);
            else
                focus->clearFocus();
        }
    }
    m_notesOpen = open;
    m_notesHolder->setVisible(open);
    refreshNotesButton();
}

// Brings the dot, the checked state and the "expanded" property in line with the tile. Call it
// after any change of these values; without a notes button it does nothing.
void TourStopTile::refreshNotesButton()
{
    if (!m_notesButton)
        return;
    static_cast<StopNotesActionButton*>(m_notesButton)->setDot(notesPresent());
    m_notesButton->setChecked(m_notesOpen);
    // A checkable button is what screen readers announce as pressed while the notes are open.
    m_notesButton->setProperty("expanded", m_notesOpen);
}

bool TourStopTile::event(QEvent* event)
{
    // The report of whether there are notes arrives as an event of its own type, and is handled
    // here without rebuilding the tile.
    if (event->type() == TourStopNotePresence::eventType()) {
        const bool reported = static_cast<TourStopNotePresence*>(event)->hasNotes();
        if (reported != notesPresent()) {
            // Kept apart from m_options.hasNotes, so the dot is right at once, before the owner
            // passes new options.
            m_notesPresent = reported;
            refreshNotesButton();
        }
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool TourStopTile::eventFilter(QObject* watched, QEvent* event)
{
    // The header's width decides the arrangement, and it can change without the tile noticing, so
    // the header itself is watched.
    if (watched == m_header && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void TourStopTile::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Labels and accessible names are fixed when the parts are made, so a new language needs a
    // rebuild. A change that arrives before the first build is left to that build.
    if (event->type() == QEvent::LanguageChange && m_header)
        build();
}

} // namespace orvanta
