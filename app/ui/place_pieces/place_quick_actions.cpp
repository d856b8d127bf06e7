/*
 * Builds the action buttons of a place in one of five shapes and opens the place's call and
 * directions links. The options and the current width go through one chooser; its answer is kept
 * in m_layout, and the rebuild reads that with the options and the two links derived from them. A
 * rebuild discards the old body widget and its buttons, so only the caller's trailing widget is
 * carried from one body to the next. Clicks on Call and Directions meet in one function, which
 * records the request, opens the link in a detached task and records a failure if it did not open.
 */
#include "ui/place_pieces/place_quick_actions.h"

#include "app_localizations.h"
#include "services/activity_journal.h"
#include "shell/app_activity_scope.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/style.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_information.h"
#include "ui/place_pieces/venue_contact.h"
#include "ui/shared/action_group.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace orvanta::ui {

namespace {

constexpr char32_t kStripCallIcon = 0xe0cd, kStripDirectionsIcon = 0xe55d, kStripShareIcon = 0xe80d,
                   kStripSaveIcon = 0xe598;
// Also the fixed size of the trailing widget in the icon shape, so that it lines up under the
// right-hand button.
constexpr int kStripDockSquare = 44;

// An outlined tile with its icon above its centred text.
class QuickActionTile : public QPushButton {
public:
    QuickActionTile(char32_t icon, const QString& text, QWidget* parent)
        : QPushButton(text, parent)
        , m_icon(icon)
    {
        OrvantaStyle::setVariant(this, ButtonVariant::outlined);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override
    {
        // The height is padding, icon, gap, one line of text and padding: a 16-pixel font gives 12
        // + 24 + 6 + 16 + 12 = 70. A 100-pixel text asks for a width of 124, a 40-pixel one for
        // the floor of 72.
        const QFontMetrics metrics(font());
        return { std::max(72, metrics.horizontalAdvance(text()) + 24), 12 + 24 + 6 + metrics.height() + 12 };
    }
    // Narrower than the hint, so a layout may squeeze the tile in a narrow strip, but never lower
    // than icon and text need.
    QSize minimumSizeHint() const override { return { 48, sizeHint().height() }; }

protected:
    // Replaces the push button's own painting, which would put an icon beside the text. The state
    // filled in by initStyleOption picks both panel and foreground, so a disabled or pressed tile
    // changes as a whole.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const ThemeData& theme = Theme::of(this);
        const ButtonStyle& style = theme.button(ButtonVariant::outlined);
        QStyleOptionButton option;
        initStyleOption(&option);
        OrvantaStyle::drawButtonPanel(&painter, QRectF(rect()), style, option.state, 16);
        const QColor color = OrvantaStyle::buttonForeground(style, option.state);
        const QPixmap glyph = materialIconPixmap(m_icon, color, 24, devicePixelRatioF());
        const int top = 12;
        painter.drawPixmap(QPoint((width() - 24) / 2, top), glyph);
        painter.setPen(color);
        painter.setFont(font());
        // Starts below the icon and its gap and leaves 6 pixels at the bottom: a 70-pixel tile
        // gives the text 22 pixels from y = 42.
        const QRect textRect(6, top + 24 + 6, width() - 12, height() - top - 24 - 6 - 6);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    char32_t m_icon;
};

// A 44-pixel square icon button of the dock.
QAbstractButton* dockIconButton(char32_t icon, const QString& help, ButtonVariant variant, QWidget* parent)
{
    auto* button = new AppButton(variant, icon, QString(), parent);
    // The button has no text, so the help text is all that names it, both on hover and to a screen
    // reader.
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFixedSize(kStripDockSquare, kStripDockSquare);
    button->setIconSize(QSize(22, 22));
    return button;
}

// Keeps the saving ring where the button's icon would be drawn: beside the centred text, or in the
// middle of an icon-only button.
class SavingRingPlacement : public QObject {
public:
    // The button is the parent, so this object goes with it and nobody has to keep a pointer. It
    // places the ring once here and again on later resizes, because the button usually has no
    // final size yet.
    SavingRingPlacement(QAbstractButton* button, CircularProgress* ring)
        : QObject(button)
        , m_button(button)
        , m_ring(ring)
    {
        button->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place();
        // The event is only observed; returning true would keep the button from handling its own
        // resize and show.
        return false;
    }

private:
    void place()
    {
        // Centres ring, 4-pixel gap and text as one block. With an 18-pixel ring and a 60-pixel
        // text in a 200-pixel button the block is 82 wide and the ring sits at x = 59; in a
        // 44-pixel icon button it sits at 13. A text too wide for the button leaves the ring at
        // the left edge.
        const int size = m_ring->sizeHint().width();
        const int textWidth = m_button->text().isEmpty()
            ? 0
            : QFontMetrics(m_button->font()).horizontalAdvance(m_button->text());
        const int content = textWidth ? size + 4 + textWidth : size;
        m_ring->move(std::max(0, (m_button->width() - content) / 2), (m_button->height() - size) / 2);
    }

    QAbstractButton* m_button;
    CircularProgress* m_ring;
};

// Call it after the button's text and font are set: the ring's place is measured from both, and
// only a resize or show measures again.
void showSavingSpinner(QAbstractButton* button)
{
    auto* ring = new CircularProgress(button, 18);
    ring->setObjectName(QStringLiteral("compact-map-place-saving"));
    // An empty icon of the ring's size keeps the text where it is when not saving.
    QPixmap room(18, 18);
    // A new pixmap has undefined pixels until it is filled.
    room.fill(Qt::transparent);
    button->setIcon(QIcon(room));
    new SavingRingPlacement(button, ring);
    ring->show();
}

} // namespace

// Depends on its arguments alone. Outside the dock the width plays no part; in the dock `share`
// plays none. The icon and row shapes are returned only with `trailing`, and arrangeDock relies on
// this when it uses that widget unchecked.
QuickActionsLayout chooseQuickActionsLayout(
    bool share, bool dock, bool iconOnly, bool trailing, double width, double textScale)
{
    if (!dock)
        return share ? QuickActionsLayout::detailTiles : QuickActionsLayout::detailGroup;
    // Icons asked for without a trailing widget fall through to the labelled column.
    if (iconOnly && trailing)
        return QuickActionsLayout::dockIcons;
    // Larger text needs a wider strip for the row: at scale 1 it starts at 235 pixels, at 1.5 at
    // 352.5, so 352 still gives the column.
    return trailing && width >= 235 * textScale ? QuickActionsLayout::dockRow
                                                : QuickActionsLayout::dockColumn;
}

PlaceQuickActions::PlaceQuickActions(PlaceQuickActionsOptions options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("place-quick-actions"));
    // Must exist before setOptions, whose rebuild adds the body to it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setOptions(std::move(options));
}

PlaceQuickActions::~PlaceQuickActions() = default;

void PlaceQuickActions::setOptions(PlaceQuickActionsOptions options)
{
    // The strip owns the dock's button it was given; one it no longer shows goes.
    if (m_options.trailing && m_options.trailing != options.trailing && isAncestorOf(m_options.trailing))
        m_options.trailing->deleteLater();
    // The old trailing widget has to be compared before this line, which overwrites the pointer.
    // Links and shape are worked out next, before the rebuild that reads them.
    m_options = std::move(options);
    m_call = venueCallUri(m_options.place.webInfo);
    m_directions = venueDirectionsUri(m_options.place.point);
    m_layout = layoutAt(width());
    rebuild();
}

QuickActionsLayout PlaceQuickActions::layoutAt(int width) const
{
    // Either callback makes this a dock, so a dock shape means that at least one of them is set.
    const bool dock = bool(m_options.onDetails) || bool(m_options.onSave);
    return chooseQuickActionsLayout(bool(m_options.onShare), dock, m_options.iconOnly,
        m_options.trailing != nullptr, width, TextScaler::of(this).factor);
}

QAbstractButton* PlaceQuickActions::tile(char32_t icon, const QString& text, const QString& key)
{
    // The parent is m_body, so the new body must already be stored there when a builder asks for a
    // tile.
    auto* button = new QuickActionTile(icon, text, m_body);
    button->setObjectName(key);
    return button;
}

void PlaceQuickActions::rebuild()
{
    // Taken out first, since the old body would otherwise delete the caller's widget along with
    // its own children.
    if (m_options.trailing && m_body && m_body->isAncestorOf(m_options.trailing))
        m_options.trailing->setParent(this);
    // The old body leaves the layout at once but is deleted only from the event loop, because a
    // rebuild can be started by a click on one of its own buttons, whose handler is then still
    // running.
    if (m_body) {
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    auto* body = new QWidget(this);
    m_body = body;
    switch (m_layout) {
    case QuickActionsLayout::detailGroup:
        buildDetailGroup(body);
        break;
    case QuickActionsLayout::detailTiles:
        buildDetailTiles(body);
        break;
    case QuickActionsLayout::dockIcons:
    case QuickActionsLayout::dockRow:
    case QuickActionsLayout::dockColumn:
        buildDock(body);
        break;
    }
    layout()->addWidget(body);
    // The size hint comes from the body, so the parent layout has to ask for it again.
    updateGeometry();
}

// A control's handler that opens `link` (as directions or as a call) when there is one.
std::function<void()> PlaceQuickActions::opener(std::optional<QUrl> link, bool directions)
{
    // The link is captured by value: a handler opens the link its button was built with, even if
    // m_call or m_directions has changed since.
    return [this, link, directions] {
        if (link)
            open(*link, directions);
    };
}

// The detail page's pair: Call beside Directions.
void PlaceQuickActions::buildDetailGroup(QWidget* body)
{
    const AppLocalizations& texts = textsOf(this);
    const std::optional<QUrl> call = m_call;
    const std::optional<QUrl> directions = m_directions;
    const std::function<void()> openCall = opener(call, false);
    const std::function<void()> openDirections = opener(directions, true);
    auto* callButton = new AppButton(ButtonVariant::outlined, kStripCallIcon, texts.callVenue(), body);
    callButton->setObjectName(QStringLiteral("call-venue"));
    // Without a link the button keeps its place in the pair but cannot be clicked.
    callButton->setEnabled(call.has_value());
    connect(callButton, &QAbstractButton::clicked, this, openCall);
    auto* directionsButton
        = new AppButton(ButtonVariant::filled, kStripDirectionsIcon, texts.reachVenue(), body);
    directionsButton->setObjectName(QStringLiteral("directions-venue"));
    directionsButton->setEnabled(directions.has_value());
    connect(directionsButton, &QAbstractButton::clicked, this, openDirections);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActionGroup({ callButton, directionsButton }, std::nullopt, 180, body));
}

// Three tiles of one size: Call, Directions, Share.
void PlaceQuickActions::buildDetailTiles(QWidget* body)
{
    const AppLocalizations& texts = textsOf(this);
    const bool enabled = m_options.enabled;
    const std::optional<QUrl> call = m_call;
    const std::optional<QUrl> directions = m_directions;
    const std::function<void()> openCall = opener(call, false);
    const std::function<void()> openDirections = opener(directions, true);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    QAbstractButton* callTile = tile(kStripCallIcon, texts.callVenue(), QStringLiteral("call-venue"));
    callTile->setEnabled(enabled && call);
    connect(callTile, &QAbstractButton::clicked, this, openCall);
    QAbstractButton* directionsTile
        = tile(kStripDirectionsIcon, texts.reachVenue(), QStringLiteral("directions-venue"));
    directionsTile->setEnabled(enabled && directions);
    connect(directionsTile, &QAbstractButton::clicked, this, openDirections);
    QAbstractButton* shareTile = tile(kStripShareIcon, texts.share(), QStringLiteral("share-venue"));
    shareTile->setEnabled(enabled);
    // A copy, so the handler does not depend on m_options, which the callback itself may cause to
    // be replaced while it runs.
    const std::function<void()> onShare = m_options.onShare;
    connect(shareTile, &QAbstractButton::clicked, this, [onShare] {
        if (onShare)
            onShare();
    });
    // Equal widths and equal heights, the tallest text deciding.
    int height = 0;
    for (QAbstractButton* each : { callTile, directionsTile, shareTile })
        height = std::max(height, each->sizeHint().height());
    for (QAbstractButton* each : { callTile, directionsTile, shareTile }) {
        each->setFixedHeight(height);
        // Equal stretch shares out the width left by the two gaps: 332 pixels leave 300, or 100
        // for each tile.
        layout->addWidget(each, 1);
    }
}

// The map dock's buttons: Save (or Details when nothing can be saved) and Directions, as icons
// or labelled.
void PlaceQuickActions::buildDock(QWidget* body)
{
    const AppLocalizations& texts = textsOf(this);
    const bool enabled = m_options.enabled;
    // Saving counts only where there is a save callback, so a Details button never gets the ring.
    const bool saving = m_options.saving && bool(m_options.onSave);
    const std::optional<QUrl> directions = m_directions;
    const std::function<void()> openDirections = opener(directions, true);
    const bool icons = m_layout == QuickActionsLayout::dockIcons;
    const bool saves = bool(m_options.onSave);
    // Save wins when both callbacks are set. One of them is set whenever a dock shape was chosen,
    // so the button has something to call.
    const std::function<void()> first = saves ? m_options.onSave : m_options.onDetails;
    const QString firstText = saves ? texts.save() : texts.stopDetails();
    const char32_t firstIcon = saves ? kStripSaveIcon : MaterialIcons::info;
    QAbstractButton* firstButton = nullptr;
    QAbstractButton* directionsButton = nullptr;
    if (icons) {
        firstButton = dockIconButton(firstIcon, firstText, ButtonVariant::outlined, body);
        directionsButton
            = dockIconButton(kStripDirectionsIcon, texts.reachVenue(), ButtonVariant::tonal, body);
    } else {
        firstButton = new AppButton(
            saves ? ButtonVariant::filled : ButtonVariant::outlined, firstIcon, firstText, body);
        directionsButton
            = new AppButton(ButtonVariant::tonal, kStripDirectionsIcon, texts.reachVenue(), body);
        for (QAbstractButton* each : { firstButton, directionsButton }) {
            // Bold is set before the ring is added below, as the ring's position is measured with
            // the button's font.
            QFont bold = each->font();
            bold.setBold(true);
            each->setFont(bold);
            each->setMinimumHeight(44);
        }
    }
    firstButton->setObjectName(
        saves ? QStringLiteral("compact-map-place-save") : QStringLiteral("compact-map-place-details"));
    firstButton->setEnabled(enabled && !saving);
    if (saving)
        showSavingSpinner(firstButton);
    // Repeats the disabled state with the values of this build, so a second save is not started
    // even if the button gets enabled from elsewhere.
    connect(firstButton, &QAbstractButton::clicked, this, [first, enabled, saving] {
        if (first && enabled && !saving)
            first();
    });
    directionsButton->setObjectName(QStringLiteral("directions-venue"));
    directionsButton->setEnabled(enabled && directions);
    connect(directionsButton, &QAbstractButton::clicked, this, openDirections);

    arrangeDock(body, firstButton, directionsButton);
}

// Places the dock's two buttons and the caller's trailing widget for the dock's shape.
void PlaceQuickActions::arrangeDock(
    QWidget* body, QAbstractButton* firstButton, QAbstractButton* directionsButton)
{
    const bool icons = m_layout == QuickActionsLayout::dockIcons;
    // Null is possible only in the column shape; the chooser gives the other two only when there
    // is a trailing widget.
    QWidget* trailing = m_options.trailing;
    if (icons) {
        // Left to right whatever the reading direction, like the map beneath it.
        body->setLayoutDirection(Qt::LeftToRight);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(firstButton);
        row->addWidget(directionsButton);
        column->addLayout(row);
        // Works only after addLayout, since the alignment is set on an item the column already
        // holds. The trailing widget, also aligned right, ends up under Directions.
        column->setAlignment(row, Qt::AlignRight);
        trailing->setParent(body);
        trailing->setFixedSize(kStripDockSquare, kStripDockSquare);
        column->addWidget(trailing, 0, Qt::AlignRight);
    } else if (m_layout == QuickActionsLayout::dockRow) {
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        firstButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        directionsButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The buttons share equally what the trailing widget leaves: in 240 pixels with a 44-pixel
        // widget and two gaps of 7, each gets 91.
        row->addWidget(firstButton, 1);
        row->addWidget(directionsButton, 1);
        trailing->setParent(body);
        row->addWidget(trailing);
    } else {
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* group = new ActionGroup({ firstButton, directionsButton }, std::nullopt, 102, body);
        column->addWidget(group);
        if (trailing) {
            trailing->setParent(body);
            column->addWidget(trailing, 0, Qt::AlignRight);
        }
    }
    // Changing a widget's parent hides it, so it has to be shown again after each rebuild.
    if (trailing)
        trailing->show();
}

QSize PlaceQuickActions::sizeHint() const
{
    return m_body ? m_body->sizeHint() : QWidget::sizeHint();
}

void PlaceQuickActions::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses into another shape, such as from 234 to 235 pixels at
    // scale 1; other resizes keep the buttons and leave the work to the layouts.
    const QuickActionsLayout next = layoutAt(width());
    if (next != m_layout) {
        m_layout = next;
        rebuild();
    }
}

void PlaceQuickActions::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Button texts are fetched while building, so a new language needs new buttons; the shape does
    // not depend on the language and is kept.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void PlaceQuickActions::open(const QUrl& link, bool directions)
{
    PlacesStore* store = AppActivityScope::storeOf(this);
    // The flag is needed because the scheme only tells phone links apart: a directions link would
    // otherwise be recorded as a website.
    const QString detail = directions           ? QStringLiteral("directions")
        : link.scheme() == QLatin1String("tel") ? QStringLiteral("phone")
                                                : QStringLiteral("website");
    const std::optional<QString> subject = m_options.place.id;
    // Recorded before the attempt, so a failed opening leaves two entries, the request and the
    // failure, with the same detail and subject.
    recordActivityDetached(store, QStringLiteral("place"), QStringLiteral("requested"), detail, subject);
    // The strip may be destroyed while the task waits; the guarded pointer then becomes null
    // instead of dangling.
    QPointer<QWidget> self(this);
    UrlLauncher* launcher = m_options.launcher;
    // Captures nothing and takes its values as parameters on purpose: a coroutine keeps copies of
    // its parameters, whereas captures would live in this lambda, which is gone once open()
    // returns. The launcher and store are plain pointers and must outlive the task.
    auto run = [](QPointer<QWidget> self, QUrl link, UrlLauncher* launcher, PlacesStore* store,
                   QString detail, std::optional<QString> subject) -> QCoro::Task<void> {
        const bool opened = co_await openPlaceUrl(self, link, launcher);
        if (!opened)
            recordActivityDetached(
                store, QStringLiteral("place"), QStringLiteral("failed"), detail, subject, false);
    };
    runDetached(run(self, link, launcher, store, detail, subject), QStringLiteral("open place link"));
}

} // namespace orvanta::ui
