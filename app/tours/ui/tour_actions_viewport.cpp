/*
 * Builds a scrolling tour editor page whose bar of three actions sits either below the header,
 * pinned to the top edge once scrolled there, or at the bottom edge. The viewport measures the
 * bar, keeps room for it in the scrolled column and lays one of two bar widgets over the content.
 * A change of position rearranges the page, waits for pending layout, corrects the scroll offset
 * and queues a write to the position store. Generation counters keep a late read or an outdated
 * reveal from taking effect, and free functions hold the arithmetic for visibility, offsets and
 * button heights.
 */
#include "tours/ui/tour_actions_viewport.h"

#include "app_localizations.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/motion.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "ui/shared/button_help.h"
#include "ui/shared/texts_of.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kMapIcon = 0xe55b, kAddLocationIcon = 0xe567, kNoteAddIcon = 0xe89c,
                   kArrowDownIcon = 0xe5db, kArrowUpIcon = 0xe5d8;
constexpr int kButtonGap = 10;
constexpr int kRevealRounds = 8;
constexpr int kRevealMs = 180;

int sidePadding(bool compact)
{
    return compact ? 12 : 20;
}

QFont scaledLabelFont(const QWidget* context, const TextStyle& style)
{
    const ThemeData& theme = Theme::of(context);
    // Size and line height are scaled together. The same font serves for measuring the row height
    // and for drawing the label, so the two must not be built differently.
    TextStyle scaled = style;
    scaled.size = TextScaler::of(context).scale(style.size);
    scaled.lineHeight = TextScaler::of(context).scale(style.lineHeight);
    return scaled.font(theme.fontFamilies);
}

} // namespace

bool tourActionsBottomVisible(
    bool bottom, bool hasEntries, std::optional<double> headerHeight, double offset, double viewportHeight)
{
    // The bottom bar shows only while something below the header is in view. With a header of 800
    // and a viewport of 600 it appears once the offset passes 200; with a header of 300 it shows
    // from the start. An unknown header height keeps it hidden.
    return bottom && hasEntries && headerHeight && offset + viewportHeight > *headerHeight;
}

std::optional<double> tourActionsCorrectedOffset(
    double offset, std::optional<double> headerHeight, bool toBottom, double barHeight, double maxExtent)
{
    // At or above the end of the header, the content in view starts before the bar's place, so the
    // offset is left as it is.
    if (!headerHeight || offset <= *headerHeight)
        return std::nullopt;
    // Moving the bar to the bottom takes its height out of the column, and moving it to the top
    // puts it back; shifting the offset by as much keeps the same content in view. With a header
    // of 300, a bar of 100 and an offset of 500 the result is 400 or 600.
    const double corrected = toBottom ? offset - barHeight : offset + barHeight;
    // std::clamp needs an upper bound that is not below the lower one, hence the inner max for a
    // negative extent.
    return std::clamp(corrected, 0.0, std::max(0.0, maxExtent));
}

double tourLabelHeight(const QString& text, const QFont& font, double width, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    // A word wider than the button is broken inside instead of running out of it, which adds a
    // line to the height.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less would leave no room for text, so each line gets at least one
        // pixel.
        line.setLineWidth(std::max(1.0, width));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int tourActionRowHeight(
    const TourActionRowMetrics& metrics, const QStringList& labels, double width, int columns)
{
    bool wide = false;
    double textWidth;
    if (metrics.compact) {
        columns = std::max(1, columns);
        // Width left for one button after the gaps: 360 in 3 columns gives (360 - 20) / 3, about
        // 113.
        const double cell = (width - (columns - 1) * kButtonGap) / columns;
        // The 16 is the 8 pixels of padding on each side, so this makes the same choice as
        // arrange(), which compares the width inside that padding. If the two differ, the height
        // is computed for the wrong layout.
        wide = cell >= TourActionButton::kBesideInnerWidth + 16;
        // Beside the icon the label loses 16 for padding, 18 for the icon and 4 for the gap, 38 in
        // all; below the icon it loses only the padding.
        textWidth = wide ? cell - 38 : cell - 16;
    } else {
        // Outside compact density there are three columns whatever the caller passes: two gaps of
        // 10 come off the row, and 12 pixels of padding on each side off each button.
        textWidth = (width - 20) / 3 - 24;
    }
    textWidth = std::max(1.0, textWidth);
    double tallest = 0;
    for (const QString& label : labels)
        tallest = std::max(tallest, tourLabelHeight(label, metrics.labelFont, textWidth, metrics.direction));
    const int measured = int(std::ceil(tallest));
    // The additions cover the vertical padding of 12 and, when stacked, the 18 pixel icon and its
    // 4 pixel gap, plus a little spare room. A label 21 high beside its icon gives 39, so the
    // minimum of 48 applies.
    if (metrics.compact)
        return std::max(48, measured + (wide ? 18 : 38));
    // Here 52 covers 20 of padding, a 20 pixel icon, a gap of 8 and 4 to spare. A label 20 high
    // gives 72 and is raised to 84; one 40 high gives 92.
    return std::max(84, measured + 52);
}

// ---------------------------------------------------------------------------------------------------
// TourActionButton

TourActionButton::TourActionButton(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_button = new AppButton(ButtonVariant::outlined, QString());
    m_button->setObjectName(m_options.key);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_button->setMinimumSize(0, 0);
    // The button draws the outline and takes the presses; icon and label are laid over it.
    m_iconBox = new QWidget(m_button);
    m_icon = new QLabel(m_iconBox);
    m_spinner = new CircularProgress(m_iconBox, 20);
    m_labelView = new QLabel(m_button);
    m_labelView->setWordWrap(true);
    m_labelView->setAlignment(Qt::AlignCenter);
    // These widgets lie on top of the button; mouse events pass through them so that the whole
    // surface reacts to a press.
    for (QWidget* w : { static_cast<QWidget*>(m_iconBox), static_cast<QWidget*>(m_icon),
             static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_labelView) })
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The action is looked up at the time of the click, so setOnPressed can replace it without
    // connecting again.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_options.onPressed)
            m_options.onPressed();
    });
    outer->addWidget(new ButtonHelp(helpText(), m_button, this));
    refresh();
}

QString TourActionButton::helpText() const
{
    return m_options.help.isEmpty() ? m_options.label : m_options.help;
}

void TourActionButton::setLabel(const QString& label)
{
    m_options.label = label;
    refresh();
}

void TourActionButton::setBusy(bool busy)
{
    m_options.busy = busy;
    refresh();
}

void TourActionButton::setHelp(const QString& help)
{
    m_options.help = help;
    refresh();
}

void TourActionButton::setOnPressed(TourAction onPressed)
{
    m_options.onPressed = std::move(onPressed);
    refresh();
}

// Applies options, theme and density together, so each setter only stores its value and calls
// this. The placing comes last because arrange() reads the icon size and the label font set here.
void TourActionButton::refresh()
{
    m_compact = AppearanceScope::isCompact(this);
    const ThemeData& theme = Theme::of(this);
    const int iconSize = m_compact ? 18 : 20;
    // The button is enabled exactly when it has an action. Being busy does not disable it; that
    // only swaps the icon for the spinner.
    m_button->setEnabled(bool(m_options.onPressed));
    m_button->setAccessibleName(m_options.label);
    if (HelpHint* hint = HelpHint::of(m_button))
        hint->setText(helpText());
    m_labelView->setText(m_options.label);
    m_labelView->setFont(scaledLabelFont(this, theme.text.labelLarge));
    m_iconBox->setFixedSize(iconSize, iconSize);
    m_icon->setGeometry(0, 0, iconSize, iconSize);
    // The colour depends on isEnabled(), so this has to follow setEnabled above.
    m_icon->setPixmap(materialIconPixmap(m_options.icon,
        m_button->isEnabled() ? theme.colors.primary : theme.colors.onSurface, iconSize,
        devicePixelRatioF()));
    m_spinner->setDiameter(iconSize);
    m_spinner->setGeometry(0, 0, iconSize, iconSize);
    m_spinner->setValue(std::nullopt);
    m_icon->setVisible(!m_options.busy);
    m_spinner->setVisible(m_options.busy);
    arrange();
}

// Places icon and label by hand inside the button, beside each other in a wide compact button and
// stacked otherwise. The paddings, gaps and icon sizes are the ones tourActionRowHeight counts
// with, so a change here needs the same change there.
void TourActionButton::arrange()
{
    const QRect inner = m_button->rect();
    const int iconSize = m_iconBox->width();
    const QFontMetrics metrics(m_labelView->font());
    if (m_compact) {
        const QRect box = inner.adjusted(8, 6, -8, -6);
        m_beside = box.width() >= kBesideInnerWidth;
        if (m_beside) {
            // The label takes its natural width plus 2 pixels, but no more than the room beside
            // the icon. In a box 120 wide, a text of 60 gives a label of 62 and a row of 84, which
            // starts 18 pixels into the box to be centred.
            const int labelWidth = std::max(
                1, std::min(box.width() - iconSize - 4, metrics.horizontalAdvance(m_options.label) + 2));
            const int rowWidth = iconSize + 4 + labelWidth;
            const int left = box.left() + (box.width() - rowWidth) / 2;
            m_iconBox->move(left, box.center().y() - iconSize / 2);
            m_labelView->setGeometry(left + iconSize + 4, box.top(), labelWidth, box.height());
            return;
        }
        // In a button too low for the icon this becomes negative, which is why the label's height
        // is held at zero or more below.
        const int labelHeight
            = std::min(box.height() - iconSize - 4, m_labelView->heightForWidth(box.width()));
        const int top = box.top() + std::max(0, (box.height() - iconSize - 4 - labelHeight) / 2);
        m_iconBox->move(box.left() + (box.width() - iconSize) / 2, top);
        m_labelView->setGeometry(box.left(), top + iconSize + 4, box.width(), std::max(0, labelHeight));
        return;
    }
    m_beside = false;
    const QRect box = inner.adjusted(12, 10, -12, -10);
    // In a button 84 high the box has 64. A label of 20 with icon and gap takes 48, so the icon
    // starts at 10 + 8 = 18 and the label at 46.
    const int labelHeight = std::min(box.height() - iconSize - 8, m_labelView->heightForWidth(box.width()));
    const int top = box.top() + std::max(0, (box.height() - iconSize - 8 - labelHeight) / 2);
    m_iconBox->move(box.left() + (box.width() - iconSize) / 2, top);
    m_labelView->setGeometry(box.left(), top + iconSize + 8, box.width(), std::max(0, labelHeight));
}

void TourActionButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Icon and label belong to no layout, so each new size has to place them again.
    arrange();
}

bool TourActionButton::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The flag keeps repeated shows from registering a second watcher. If no scope is found yet, a
    // later show tries again.
    if (event->type() == QEvent::Show && !m_watching && AppearanceScope::of(this)) {
        // The density may change while the editor is open: the layout inside follows it.
        m_watching = true;
        AppearanceScope::watch(this, [this] { refresh(); });
    }
    // Showing refreshes as well, because a button may be built without a parent and get its
    // surroundings only afterwards.
    if (isThemeEvent(event->type()) || event->type() == QEvent::Show)
        refresh();
    return handled;
}

TourActionRowMetrics TourActionButton::rowMetrics(const QWidget* context)
{
    TourActionRowMetrics metrics;
    metrics.compact = AppearanceScope::isCompact(context);
    metrics.labelFont = scaledLabelFont(context, Theme::of(context).text.labelLarge);
    // Without a context the direction falls back to left to right and the locale to the default
    // one.
    metrics.direction = context ? context->layoutDirection() : Qt::LeftToRight;
    metrics.locale = context ? context->locale() : QLocale();
    return metrics;
}

int TourActionButton::rowHeight(const QWidget* context, const QStringList& labels, double width, int columns)
{
    const TourActionRowMetrics metrics = rowMetrics(context);
    if (metrics.compact)
        return tourActionRowHeight(metrics, labels, width, columns);
    const AppLocalizations& texts = textsOf(context);
    // Outside compact density the passed labels and columns are not used. Measuring one fixed set
    // of labels gives rows with different buttons the same height at the same width, and a label
    // that changes, as while the AI is working, does not make the row jump.
    const QStringList editorLabels { texts.drawTour(), texts.createTourWithAi(), texts.tourAiWorking(),
        texts.previewTour(), texts.addTourStop(), texts.addTourNote() };
    return tourActionRowHeight(metrics, editorLabels, width, 3);
}

// ---------------------------------------------------------------------------------------------------
// TourQuickActions

TourQuickActions::TourQuickActions(bool atBottom, QWidget* parent)
    : QWidget(parent)
    , m_atBottom(atBottom)
{
    setObjectName(atBottom ? QStringLiteral("tour-actions-bottom") : QStringLiteral("tour-actions-top"));
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    // The three buttons start without an action and so disabled, until setActions supplies one;
    // refreshTexts gives them their labels.
    m_preview = new TourActionButton({ QStringLiteral("tour-quick-preview"), kMapIcon });
    m_add = new TourActionButton({ QStringLiteral("tour-quick-add"), kAddLocationIcon });
    m_note = new TourActionButton({ QStringLiteral("tour-quick-note"), kNoteAddIcon });
    for (TourActionButton* button : { m_preview, m_add, m_note })
        buttons->addWidget(button, 1);
    layout->addLayout(buttons, 1);

    // The arrows point at the edge the bar goes to; their order does not follow the reading direction.
    auto* arrows = new QWidget(this);
    arrows->setLayoutDirection(Qt::LeftToRight);
    arrows->setFixedHeight(kArrowsHeight);
    auto* arrowRow = new QHBoxLayout(arrows);
    arrowRow->setContentsMargins(0, 0, 0, 0);
    m_moveBottom = new IconButton(kArrowDownIcon, QString(), arrows);
    m_moveBottom->setObjectName(QStringLiteral("tour-actions-move-bottom"));
    m_moveBottom->setIconSize(18);
    m_moveTop = new IconButton(kArrowUpIcon, QString(), arrows);
    m_moveTop->setObjectName(QStringLiteral("tour-actions-move-top"));
    m_moveTop->setIconSize(18);
    // Each bar is built for one edge, so only the arrow that leads to the other edge is ever
    // enabled.
    m_moveBottom->setEnabled(!atBottom);
    m_moveTop->setEnabled(atBottom);
    arrowRow->addWidget(m_moveBottom, 0, Qt::AlignVCenter);
    arrowRow->addStretch(1);
    arrowRow->addWidget(m_moveTop, 0, Qt::AlignVCenter);
    layout->addWidget(arrows);
    connect(m_moveBottom, &QToolButton::clicked, this, [this] {
        if (m_onMoveBottom)
            m_onMoveBottom();
    });
    connect(m_moveTop, &QToolButton::clicked, this, [this] {
        if (m_onMoveTop)
            m_onMoveTop();
    });
    refreshPadding();
    refreshTexts();
}

void TourQuickActions::setActions(TourAction onPreview, TourAction onAddStop, TourAction onAddNote)
{
    m_preview->setOnPressed(std::move(onPreview));
    m_add->setOnPressed(std::move(onAddStop));
    m_note->setOnPressed(std::move(onAddNote));
}

void TourQuickActions::setMoveActions(TourAction onMoveTop, TourAction onMoveBottom)
{
    m_onMoveTop = std::move(onMoveTop);
    m_onMoveBottom = std::move(onMoveBottom);
}

void TourQuickActions::setBarHeight(int height)
{
    setFixedHeight(height);
}

int TourQuickActions::preferredHeight(const QWidget* context, double width)
{
    const bool compact = AppearanceScope::isCompact(context);
    const AppLocalizations& texts = textsOf(context);
    // The width passed on is what remains between the side paddings, 2 x 12 or 2 x 20.
    const int row = TourActionButton::rowHeight(context,
        { texts.previewTour(), texts.addTourStop(), texts.addTourNote() }, width - (compact ? 24 : 40));
    // Adds up the top padding, the button row, the arrows and one pixel for the separator. It has
    // to agree with refreshPadding, or the buttons get a different height from the one measured: a
    // compact row of 48 makes 55 plus the arrows.
    return (compact ? 6 : 12) + row + kArrowsHeight + 1;
}

void TourQuickActions::refreshTexts()
{
    const AppLocalizations& texts = textsOf(this);
    m_preview->setLabel(texts.previewTour());
    m_add->setLabel(texts.addTourStop());
    m_note->setLabel(texts.addTourNote());
    m_moveBottom->setHelpText(texts.reorderItemDown());
    m_moveTop->setHelpText(texts.reorderItemUp());
}

void TourQuickActions::refreshPadding()
{
    const bool compact = AppearanceScope::isCompact(this);
    const int side = sidePadding(compact);
    // The separator line takes one pixel at the edge that meets the content.
    if (m_atBottom)
        layout()->setContentsMargins(side, (compact ? 6 : 12) + 1, side, 0);
    else
        layout()->setContentsMargins(side, compact ? 6 : 12, side, 1);
}

bool TourQuickActions::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Texts and density are looked up from the bar's place among the widgets, so a new parent or a
    // show reads them again.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        refreshPadding();
        refreshTexts();
    }
    return handled;
}

void TourQuickActions::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ThemeData& theme = Theme::of(this);
    // Content scrolls beneath the bar, so the whole area is filled to cover it.
    painter.fillRect(rect(), theme.scaffoldBackground);
    const int y = m_atBottom ? 0 : height() - 1;
    painter.fillRect(QRect(0, y, width(), 1), theme.colors.outlineVariant);
}

// ---------------------------------------------------------------------------------------------------
// Position store

namespace {

// Keeps the bar's position as one boolean preference. The preferences pointer is not owned and
// must stay valid while the store is in use; when it is null, a read gives false and a write does
// nothing.
class PreferencesTourActionsPosition : public TourActionsPositionStore {
public:
    explicit PreferencesTourActionsPosition(PreferencesStore* preferences)
        : m_preferences(preferences)
    { }

    QCoro::Task<bool> readBottom() override
    {
        // A value that was never stored counts as false, which means the top.
        co_return m_preferences
            && m_preferences->getBool(QString::fromLatin1(kTourActionsBottomKey)).value_or(false);
    }

    QCoro::Task<void> writeBottom(bool bottom) override
    {
        if (m_preferences)
            co_await m_preferences->setBool(QString::fromLatin1(kTourActionsBottomKey), bottom);
    }

private:
    PreferencesStore* m_preferences;
};

// Stores `bottom` once every earlier write has finished, then lets the next one go; a failed write
// is ignored, the position still holds for the rest of the editing.
QCoro::Task<void> chainPositionWrite(std::shared_ptr<TourActionsPositionStore> store,
    Completion<void> previous, Completion<void> done, bool bottom)
{
    // The parameters are held by value in the coroutine, so the store lives until the write ends
    // even if the viewport has gone by then.
    co_await previous;
    try {
        co_await store->writeBottom(bottom);
    } catch (...) { }
    // Reached after a failed write too; otherwise each later write would wait on this one forever.
    done.setValue();
}

} // namespace

std::shared_ptr<TourActionsPositionStore> tourActionsPositionIn(PreferencesStore* preferences)
{
    return std::make_shared<PreferencesTourActionsPosition>(preferences);
}

// ---------------------------------------------------------------------------------------------------
// TourActionsViewport

TourActionsViewport::TourActionsViewport(Options options, QWidget* parent)
    : QWidget(parent)
    , m_position(std::move(options.position))
    , m_revealCount(options.revealCount)
{
    // The chain starts out completed, so that the first write has nothing to wait for.
    m_positionWrites.setValue();
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tour-editor-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    keepReadableColumn(m_content);
    m_section = new QWidget(m_content);
    m_section->setObjectName(QStringLiteral("tour-editor-header-section"));
    new QVBoxLayout(m_section);
    // An empty widget that holds the top bar's place in the column. The bar itself lies outside
    // the column, so that it can stay at the top edge while this one scrolls away.
    m_barSpace = new QWidget(m_content);
    m_entriesBox = new LazyColumn(m_content);
    m_entriesBox->setObjectName(QStringLiteral("tour-editor-entries"));
    m_footerBox = new QWidget(m_content);
    new QVBoxLayout(m_footerBox);
    column->addWidget(m_section);
    column->addWidget(m_barSpace);
    column->addWidget(m_entriesBox);
    column->addWidget(m_footerBox);
    column->addStretch(1);
    // A throwaway list: fillBox needs one to compare with, but the header is filled only this
    // once, unlike the footer.
    QList<QPointer<QWidget>> held;
    fillBox(static_cast<QVBoxLayout*>(m_section->layout()), options.header, held);
    QList<LazyColumn::Entry> entries;
    for (QWidget* widget : options.entries)
        entries.append(LazyColumn::ready(widget));
    m_entriesBox->setEntries(std::move(entries));
    fillBox(static_cast<QVBoxLayout*>(m_footerBox->layout()), options.footer, m_footer);
    m_scroll->setWidget(m_content);

    // As a child of the scroll area's viewport the top bar lies over the content and does not
    // scroll with it; the bottom surface is a child of the page itself.
    m_topBar = new TourQuickActions(false, m_scroll->viewport());
    m_bottomSurface = new QWidget(this);
    m_bottomSurface->setObjectName(QStringLiteral("tour-actions-bottom-surface"));
    auto* surfaceLayout = new QVBoxLayout(m_bottomSurface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_bottomBar = new TourQuickActions(true, m_bottomSurface);
    surfaceLayout->addWidget(m_bottomBar);
    m_bottomSurface->hide();
    for (TourQuickActions* bar : { m_topBar, m_bottomBar }) {
        bar->setActions(options.onPreview, options.onAddStop, options.onAddNote);
        // The first callback moves the bar to the top and the second to the bottom, in the order
        // setMoveActions takes them.
        bar->setMoveActions([this] { place(false); }, [this] { place(true); });
    }

    // Scrolling changes no sizes, so the bars follow at once. A changed range comes from layout
    // work and goes through the deferred sync instead.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        positionOverlays();
        syncVisibility();
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleSync(); });
    m_content->installEventFilter(this);
    m_section->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    refreshMetrics();
    applyPosition();
    // The stored position arrives later; until then the page stands as applyPosition has just
    // arranged it.
    if (m_position)
        runDetached(restore(), QStringLiteral("tour actions position"));
}

TourActionsViewport::~TourActionsViewport() = default;

void TourActionsViewport::fillBox(
    QVBoxLayout* box, const QList<QWidget*>& widgets, QList<QPointer<QWidget>>& held)
{
    // A widget in both the old and the new list stays alive, and one that was dropped is deleted
    // later. The guarded pointers skip widgets that were destroyed elsewhere in the meantime.
    for (const QPointer<QWidget>& old : held)
        if (old && !widgets.contains(old.data())) {
            box->removeWidget(old);
            old->deleteLater();
        }
    held.clear();
    // This deletes the layout items, not the widgets they stand for, so that the box can be filled
    // again in the new order.
    while (box->count() > 0)
        delete box->takeAt(0);
    box->setSpacing(0);
    for (QWidget* widget : widgets) {
        box->addWidget(widget);
        held.append(widget);
    }
}

void TourActionsViewport::setEntries(const QList<QWidget*>& entries)
{
    QList<LazyColumn::Entry> ready;
    for (QWidget* widget : entries)
        ready.append(LazyColumn::ready(widget));
    setEntries(std::move(ready));
}

void TourActionsViewport::setEntries(QList<LazyColumn::Entry> entries)
{
    // Going from no entries to some, or back, can change which bar is in use, so only then is the
    // position applied again.
    const bool had = hasEntries();
    m_entriesBox->setEntries(std::move(entries));
    if (had != hasEntries())
        applyPosition();
    scheduleSync();
}

void TourActionsViewport::setFooter(const QList<QWidget*>& footer)
{
    fillBox(static_cast<QVBoxLayout*>(m_footerBox->layout()), footer, m_footer);
}

void TourActionsViewport::setActions(TourAction onPreview, TourAction onAddStop, TourAction onAddNote)
{
    for (TourQuickActions* bar : { m_topBar, m_bottomBar })
        bar->setActions(onPreview, onAddStop, onAddNote);
}

void TourActionsViewport::setRevealCount(int revealCount)
{
    if (revealCount == m_revealCount)
        return;
    // The count is stored even when there are no entries, so entries that come later do not set
    // off a reveal for it.
    m_revealCount = revealCount;
    if (hasEntries())
        revealLast();
}

std::optional<double> TourActionsViewport::sectionOffset() const
{
    // Until the section is shown and has received its pending resize, its height may be out of
    // date, so it counts as unknown.
    if (!m_section->isVisible() || m_section->testAttribute(Qt::WA_PendingResizeEvent))
        return std::nullopt;
    return m_section->height();
}

void TourActionsViewport::refreshMetrics()
{
    m_compact = AppearanceScope::isCompact(this);
    const int a = sidePadding(m_compact);
    m_section->layout()->setContentsMargins(a, a, a, a);
    m_entriesBox->setContentsMargins(a, m_compact ? 8 : 16, a, 0);
    // Before the first layout the scroll area's viewport may have no width yet; the page's own
    // width stands in for it.
    const int width = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : this->width();
    const int h = TourQuickActions::preferredHeight(this, width);
    // The fixed heights are set only when the value differs, so that refreshing on each resize
    // does not start another layout round.
    if (h != m_barHeight) {
        m_barHeight = h;
        m_barSpace->setFixedHeight(h);
        m_topBar->setBarHeight(h);
        m_bottomBar->setBarHeight(h);
        m_bottomSurface->setFixedHeight(h);
    }
    applyPosition();
}

void TourActionsViewport::applyPosition()
{
    // Without entries the top bar is used even when the bottom is chosen, since the bottom bar
    // shows only over entries.
    const bool bottomInUse = m_bottom && hasEntries();
    const int a = sidePadding(m_compact);
    // The bottom bar covers the end of the scrolled content, so the footer gets the bar's height
    // as extra margin: a bar of 100 makes it 120, and the last line can be scrolled clear of it.
    m_footerBox->layout()->setContentsMargins(a, m_compact ? 12 : 24, a, bottomInUse ? m_barHeight + 20 : 20);
    // Hiding this space shortens the column by the bar's height, the shift that place() makes up
    // for in the scroll offset.
    m_barSpace->setVisible(!bottomInUse);
    m_topBar->setVisible(!bottomInUse);
    m_topBar->raise();
    // Uses the last known visibility for now; the sync scheduled below works it out again after
    // layout.
    m_bottomSurface->setVisible(bottomInUse && m_bottomVisible);
    m_bottomSurface->raise();
    positionOverlays();
    scheduleSync();
}

void TourActionsViewport::positionOverlays()
{
    const QWidget* viewport = m_scroll->viewport();
    // Pinned: the bar follows the content until it reaches the top edge, then stays there.
    const int inFlow = m_barSpace->y() - m_scroll->verticalScrollBar()->value();
    // The bars keep to the readable column, as the content they act on does.
    const int topMargin = readableColumnMargin(viewport->width(), 0);
    m_topBar->setGeometry(topMargin, std::max(0, inFlow), viewport->width() - 2 * topMargin, m_barHeight);
    const int bottomMargin = readableColumnMargin(width(), 0);
    m_bottomSurface->setGeometry(
        bottomMargin, height() - m_barHeight, width() - 2 * bottomMargin, m_barHeight);
}

void TourActionsViewport::syncVisibility()
{
    // While the page is hidden its sizes may not be settled, so the last visibility is kept.
    if (!isVisible())
        return;
    const bool visible = tourActionsBottomVisible(m_bottom, hasEntries(), sectionOffset(),
        m_scroll->verticalScrollBar()->value(), m_scroll->viewport()->height());
    if (visible == m_bottomVisible)
        return;
    m_bottomVisible = visible;
    m_bottomSurface->setVisible(m_bottom && hasEntries() && m_bottomVisible);
    m_bottomSurface->raise();
}

void TourActionsViewport::scheduleSync()
{
    // Several layout events in a row lead to a single sync.
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    afterLayout([this] {
        // Cleared before the work, so that a change caused by it can queue the next sync.
        m_syncQueued = false;
        positionOverlays();
        syncVisibility();
    });
}

void TourActionsViewport::afterLayout(std::function<void()> callback)
{
    // The timer is tied to this widget, so the callback is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [callback = std::move(callback)] {
        // What a frame would have done first: pending layout, so heights and the scroll range are
        // current. A pass posts the next one up the tree (entries, content, scroll area), and one
        // flush delivers only what was posted before it.
        for (int pass = 0; pass < 6; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        callback();
    });
}

void TourActionsViewport::place(bool bottom)
{
    if (bottom == m_bottom)
        return;
    // Marks a stored position still being read as outdated, so that it cannot undo this choice.
    ++m_placeGeneration;
    // Offset and header height are taken before anything moves: the new layout may shorten the
    // scroll range and pull the offset along.
    const double offset = m_scroll->verticalScrollBar()->value();
    const std::optional<double> header = sectionOffset();
    const double barHeight = m_barHeight;
    m_bottom = bottom;
    applyPosition();
    // The correction waits for layout, because only then does the maximum belong to the column
    // with or without the bar's space.
    afterLayout([this, offset, header, bottom, barHeight] {
        if (!isVisible())
            return;
        QScrollBar* bar = m_scroll->verticalScrollBar();
        if (const auto corrected
            = tourActionsCorrectedOffset(offset, header, bottom, barHeight, bar->maximum()))
            bar->setValue(int(std::lround(*corrected)));
        positionOverlays();
        syncVisibility();
    });
    if (m_position) {
        // Each write waits for the completion of the one before it and leaves its own for the
        // next. After two quick moves, to the bottom and back, the stored value is therefore the
        // later one, however long the first write takes.
        Completion<void> previous = m_positionWrites;
        Completion<void> done;
        m_positionWrites = done;
        runDetached(
            chainPositionWrite(m_position, previous, done, bottom), QStringLiteral("tour actions position"));
    }
}

QCoro::Task<void> TourActionsViewport::restore()
{
    // Taken before the wait, since the page may be gone when the read returns. The local copy of
    // the store keeps it alive for the read.
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_placeGeneration;
    const std::shared_ptr<TourActionsPositionStore> position = m_position;
    bool bottom = false;
    try {
        bottom = co_await position->readBottom();
    } catch (...) {
        co_return; // a failed read keeps the bar at the top
    }
    // The alive check has to come first, because the other two read members. A different
    // generation means the bar was moved during the read, and that choice wins.
    if (!alive || generation != m_placeGeneration || bottom == m_bottom)
        co_return;
    m_bottom = bottom;
    applyPosition();
}

void TourActionsViewport::revealLast()
{
    // A new reveal outdates the rounds of an earlier one, which stop at their next check.
    const quint64 generation = ++m_revealGeneration;
    afterLayout([this, generation] { revealRound(generation, 0); });
}

void TourActionsViewport::revealRound(quint64 generation, int round)
{
    // Rounds are counted from 0 to 7, so content that never stops growing ends the chase after
    // eight animations of 180 ms.
    if (generation != m_revealGeneration || round >= kRevealRounds)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    auto step = [bar](const QVariant& value) { bar->setValue(value.toInt()); };
    auto done = [this, generation, round, bar] {
        if (generation != m_revealGeneration)
            return;
        afterLayout([this, generation, round, bar] {
            // Asked again, as a newer reveal may have started while this one waited for layout.
            if (generation != m_revealGeneration)
                return;
            // The content may have grown while it was laid out (images, transfer rows): go again.
            if (std::max(0, bar->maximum() - bar->value()) > 1)
                revealRound(generation, round + 1);
        });
    };
    // The target is the maximum at the start of the round. Content that grows during the animation
    // leaves a gap, which the check above finds; a gap of one pixel or less counts as arrived.
    Motion::animate(
        this, "tour-reveal", bar->value(), bar->maximum(), kRevealMs, step, done, QEasingCurve::OutCubic);
}

void TourActionsViewport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The scroll area is sized by hand and has to come first, because refreshMetrics reads the
    // width of its viewport.
    m_scroll->setGeometry(rect());
    refreshMetrics();
    positionOverlays();
}

void TourActionsViewport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // As in the buttons, the flag allows one watcher only, and a show without a scope leaves the
    // next one to try again.
    if (!m_watching && AppearanceScope::of(this)) {
        m_watching = true;
        AppearanceScope::watch(this, [this] { refreshMetrics(); });
    }
    refreshMetrics();
}

bool TourActionsViewport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        // Only the viewport's width decides how labels wrap and so how high the bar is. The
        // refresh waits for the event loop, so that it does not change fixed heights in the middle
        // of the resize being handled.
        if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, [this] { refreshMetrics(); });
        scheduleSync();
    }
    // The events are only observed here and go on to the widgets they were meant for.
    return QWidget::eventFilter(watched, event);
}

} // namespace orvanta
