#include "tours/ui/tours_list_view.h"

#include "state/appearance_state.h"
#include "toolkit/color_scheme.h"
#include "toolkit/icons.h"
#include "toolkit/row_menu.h"
#include "toolkit/theme.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_list.h"
#include "ui/shared/collection_icon.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>

namespace orvanta {

namespace {

// The card's own spacing, as the tour cards have it.
constexpr int kPaddingStart = 12, kPaddingEnd = 8, kPaddingVertical = 8, kSpacing = 12;
constexpr int kIconTile = 36, kChevron = 20, kReadOnlyMark = 18, kLineGap = 6;
constexpr int kMinimumCard = 76, kMinimumCompactCard = 60;
constexpr qreal kCardRadius = 14;
constexpr char32_t kPeopleSymbol = 0xe7fb; // Material "people"
constexpr int kDetailSpacing = 5;
constexpr int kUnbounded = 1 << 20;

QFont nameFont(const ThemeData& theme, const QObject* context)
{
    return tourListNameStyle(context).font(theme.fontFamilies);
}

QFont detailFont(const ThemeData& theme)
{
    return theme.text.bodySmall.font(theme.fontFamilies);
}

// The box of `text` on one line as the live card's labels lay it out: line by line, fallback fonts'
// taller lines included. An Arabic word takes more height than the Latin font's own line, and a row
// measured by the font alone would sit a few pixels off the live card put over it.
QRect textBox(const QFont& font, const QString& text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, kUnbounded, kUnbounded), Qt::TextSingleLine, text);
}

// Measures rows for their card's height: the name, the details line and the read-only mark, as
// high as the live card makes them, and never below the card's least height. Each text is laid out
// once while `lines` keeps it: a long list measures again only the words that changed.
class RowMeasure {
public:
    RowMeasure(const QWidget* view, TourLineHeights& lines)
        : m_name(nameFont(Theme::of(view), view))
        , m_detail(detailFont(Theme::of(view)))
        , m_plainName(QFontMetrics(m_name).height())
        , m_plainDetail(QFontMetrics(m_detail).height())
        , m_least(AppearanceScope::isCompact(view) ? kMinimumCompactCard : kMinimumCard)
        , m_lines(lines)
    { }

    int cardHeight(const QModelIndex& index)
    {
        int details = detailLine(index.data(ToursListModel::DaysTextRole).toString());
        if (const QString destination = index.data(ToursListModel::DestinationRole).toString();
            !destination.isEmpty())
            details = std::max({ details, detailLine(destination), detailLine(QStringLiteral("\u00B7")) });
        int text = line(m_lines.names, m_name, m_plainName, index.data(Qt::DisplayRole).toString()) + kLineGap
            + details;
        if (index.data(ToursListModel::ReadOnlyRole).toBool())
            text += kLineGap + kReadOnlyMark;
        return std::max(text + 2 * kPaddingVertical, m_least) + 2 * TourRowDelegate::kBorder;
    }

private:
    static int line(QHash<QString, int>& known, const QFont& font, int plain, const QString& text)
    {
        auto at = known.constFind(text);
        if (at == known.cend())
            at = known.insert(text, std::max(textBox(font, text).height(), plain));
        return *at;
    }
    int detailLine(const QString& text) { return line(m_lines.details, m_detail, m_plainDetail, text); }

    QFont m_name;
    QFont m_detail;
    int m_plainName;
    int m_plainDetail;
    int m_least;
    TourLineHeights& m_lines;
};

} // namespace

TourRowDelegate::TourRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

int TourRowDelegate::rowHeight(const QWidget* view, const QModelIndex& index)
{
    TourLineHeights lines;
    return RowMeasure(view, lines).cardHeight(index) + kRowGap;
}

QSize TourRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (const auto* view = qobject_cast<const ToursListView*>(option.widget))
        return { option.rect.width(), view->rowHeight() };
    return { option.rect.width(), rowHeight(option.widget, index) };
}

namespace {

// One row's painting, part by part. Parts are laid out left to right in the row's own frame and
// mirrored one by one for right to left.
class TourRowPainter {
public:
    TourRowPainter(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
        bool readOnly, bool covered)
        : m_painter(painter)
        , m_option(option)
        , m_index(index)
        , m_theme(Theme::of(option.widget))
        , m_colors(m_theme.colors)
        , m_readOnly(readOnly)
        , m_covered(covered)
        , m_frame(option.rect.left(), option.rect.top(), option.rect.width(),
              option.rect.height() - TourRowDelegate::kRowGap)
        , m_card(m_frame.adjusted(TourRowDelegate::kBorder, TourRowDelegate::kBorder,
              -TourRowDelegate::kBorder, -TourRowDelegate::kBorder))
        , m_tile(m_card.left() + kPaddingStart, m_card.center().y() - kIconTile / 2 + 1, kIconTile, kIconTile)
        , m_chevron(m_card.right() - kPaddingEnd - kChevron + 1, m_card.center().y() - kChevron / 2 + 1,
              kChevron, kChevron)
    { }

    void paint()
    {
        // Under the live card nothing is painted: the card draws its own surface, outline, words
        // and state. A translucent surface drawn twice shows a darker tint, and words drawn twice
        // show through wherever the two differ by a pixel, or while the card is swiped aside.
        if (m_covered)
            return;
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing);
        paintCard();
        paintTile();
        paintChevron();
        paintTexts();
        m_painter->restore();
    }

private:
    QRect mirrored(const QRect& rect) const
    {
        return QStyle::visualRect(m_option.direction, m_option.rect, rect);
    }
    QPixmap symbol(char32_t code, const QColor& color, int size) const
    {
        return materialIconPixmap(code, color, size, m_painter->device()->devicePixelRatioF());
    }

    void paintCard()
    {
        const QWidget* view = m_option.widget;
        // As the live row's bordered entry draws itself: the outline on the half pixel, so that it
        // lands on the same pixels.
        const QRectF frame = QRectF(m_frame).adjusted(0.5, 0.5, -0.5, -0.5);
        m_painter->setBrush(TourListSection::rowColor(view));
        m_painter->setPen(QPen(m_colors.outline, TourRowDelegate::kBorder));
        m_painter->drawRoundedRect(frame, kCardRadius, kCardRadius);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_card), 12, 12);
        // The state layer of a pressable surface: the pointer's row, and the keyboard's (only when
        // the focus came from the keyboard, not from a click or the page opening).
        const bool keyboardFocus = (m_option.state & QStyle::State_HasFocus) && view && view->hasFocus()
            && view->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (keyboardFocus || (m_option.state & QStyle::State_MouseOver))
            m_painter->fillPath(shape, withOpacity(m_colors.onSurface, keyboardFocus ? 0.12 : 0.08));
    }

    void paintTile()
    {
        const QRect tile = mirrored(m_tile);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(tile), 10, 10);
        m_painter->fillPath(shape, m_colors.primaryContainer);
        const QString icon = m_index.data(ToursListModel::IconRole).toString();
        if (const char32_t code = TourIcon::symbolOf(Json(icon.toStdString()))) {
            const int size = TourIcon::kSymbolSize;
            m_painter->drawPixmap(tile.center().x() - size / 2 + 1, tile.center().y() - size / 2 + 1,
                symbol(code, m_colors.primary, size));
            return;
        }
        // As the live card's icon draws it, or the emoji would change its look under the pointer.
        const int inset = (kIconTile - CollectionIcon::kBox) / 2;
        CollectionIcon::paintIcon(m_painter, tile.topLeft() + QPoint(inset, inset), icon.trimmed(),
            m_option.font, m_colors.onSurface);
    }

    void paintChevron()
    {
        // The icon set turns the chevron to the program's reading direction itself: one chosen
        // for right to left here would be turned back.
        m_painter->drawPixmap(mirrored(m_chevron).topLeft(),
            symbol(MaterialIcons::chevronRight, m_colors.onSurfaceVariant, kChevron));
    }

    // Draws `text` as a label of `alignment` standing at `rect` (left to right in the row's frame)
    // draws it: the alignment turns with the text's own direction, as a plain label's does.
    void drawLabel(const QRect& rect, const QFont& font, const QString& text, Qt::Alignment alignment)
    {
        const Qt::LayoutDirection own = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags = int(QStyle::visualAlignment(own, alignment)) | Qt::TextSingleLine
            | (own == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
        m_painter->setFont(font);
        m_painter->setPen(m_colors.onSurface);
        m_painter->drawText(mirrored(rect), flags, text);
    }

    // The leading edge of the row, as the program's style aligns a plain label.
    Qt::Alignment leadingEdge() const
    {
        return (m_option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
            | Qt::AlignVCenter;
    }

    struct Part {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        int width = 0;
        int height = 0;
        bool silent = false; // drawn as a silent label draws its text
    };

    void paintTexts()
    {
        const int left = m_tile.right() + 1 + kSpacing;
        const int width = std::max(0, m_chevron.left() - kSpacing - left);
        const QFont nameStyle = nameFont(m_theme, m_option.widget);
        const QString name = QFontMetrics(nameStyle).elidedText(
            m_index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width);
        const int nameHeight = textBox(nameStyle, name).height();
        const QList<Part> details = detailParts(width);
        int detailsHeight = 0;
        for (const Part& part : details)
            detailsHeight = std::max(detailsHeight, part.height);
        const int height
            = nameHeight + kLineGap + detailsHeight + (m_readOnly ? kLineGap + kReadOnlyMark : 0);
        int y = m_card.top() + (m_card.height() - height) / 2;
        drawLabel(QRect(left, y, width, nameHeight), nameStyle, name, leadingEdge());
        y += nameHeight + kLineGap;
        // Each part of the line sits centred on the line's height, as the card's row of labels has it.
        int x = left;
        for (const Part& part : details) {
            const QRect rect(x, y + (detailsHeight - part.height) / 2, part.width, part.height);
            if (part.silent) {
                m_painter->setFont(part.font);
                m_painter->setPen(m_colors.onSurface);
                m_painter->drawText(
                    mirrored(rect), Qt::TextWordWrap | Qt::AlignLeading | Qt::AlignTop, part.text);
            } else {
                drawLabel(rect, part.font, part.text, part.alignment);
            }
            x += part.width + kDetailSpacing;
        }
        if (m_readOnly) {
            y += detailsHeight + kLineGap;
            const QRect mark = mirrored(QRect(left, y, kReadOnlyMark, kReadOnlyMark));
            m_painter->drawPixmap(
                mark.topLeft(), symbol(kPeopleSymbol, m_colors.onSurfaceVariant, kReadOnlyMark));
        }
    }

    // The destination first, then the days after a dot; the days keep their room, the destination
    // gives way.
    QList<Part> detailParts(int room) const
    {
        const QFont font = detailFont(m_theme);
        const QString days = m_index.data(ToursListModel::DaysTextRole).toString();
        const QString destination = m_index.data(ToursListModel::DestinationRole).toString();
        const auto part = [&](const QString& text, Qt::Alignment alignment, int most) {
            const QRect box = textBox(font, text);
            return Part { text, font, alignment, std::min(box.width(), most), box.height() };
        };
        // The days badge stands at its end, whichever way the text runs.
        const Part daysPart = part(days, Qt::AlignTrailing | Qt::AlignVCenter, TourListDays::kMaxWidth);
        if (destination.isEmpty())
            return { daysPart };
        // The dot is a silent label: as wide as its advance.
        Part separator = part(QStringLiteral("\u00B7"), {}, kUnbounded);
        separator.width = QFontMetrics(font).horizontalAdvance(separator.text);
        separator.silent = true;
        const int fits = std::max(0, room - daysPart.width - separator.width - 2 * kDetailSpacing);
        const QString shown = QFontMetrics(font).elidedText(destination, Qt::ElideRight, fits);
        return { part(shown, leadingEdge(), fits), separator, daysPart };
    }

    QPainter* m_painter;
    const QStyleOptionViewItem& m_option;
    const QModelIndex& m_index;
    const ThemeData& m_theme;
    const ColorScheme& m_colors;
    bool m_readOnly;
    bool m_covered;
    QRect m_frame; // the bordered card
    QRect m_card; // inside its outline, where the live card's content lies
    QRect m_tile;
    QRect m_chevron;
};

} // namespace

void TourRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* tours = qobject_cast<const ToursListModel*>(index.model());
    if (!tours)
        return QStyledItemDelegate::paint(painter, option, index);
    const auto* view = qobject_cast<const LiveRowListView*>(option.widget);
    TourRowPainter(painter, option, index, tours->readOnly(), view && view->coversRow(index)).paint();
}

// --- ToursListView ---

ToursListView::ToursListView(QWidget* parent)
    : LiveRowListView(
        { [this](QWidget* holder, const QModelIndex& index) { bindRow(holder, index); }, {} }, parent)
{
    setItemDelegate(new TourRowDelegate(this));
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click on a painted row, or Return on the current one.
    connect(this, &LiveRowListView::rowActivated, this,
        [this](const QModelIndex& index) { emit openRequested(index.row()); });
    fitRows();
}

void ToursListView::bindRow(QWidget* holder, const QModelIndex& index)
{
    // The card of the row left behind goes once whatever it is doing has returned.
    for (QWidget* old : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    // The live row brings its bordered card with the gap below it, as the painted row has them.
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    if (QWidget* row = m_rowEditor && index.isValid() ? m_rowEditor(index.row(), holder) : nullptr)
        holder->layout()->addWidget(row);
}

void ToursListView::setModel(QAbstractItemModel* model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    LiveRowListView::setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &ToursListView::fitRows);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ToursListView::fitRows);
        connect(model, &QAbstractItemModel::modelReset, this, &ToursListView::fitRows);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ToursListView::fitRows);
        // A changed tour's live card is made again by the shared view: it shows and opens the tour
        // as it now is.
        // New words may need taller lines (another script), the read-only mark a line of its own.
        connect(model, &QAbstractItemModel::dataChanged, this, &ToursListView::fitChangedRows);
    }
    fitRows();
}

void ToursListView::setRowEditor(RowEditor editor)
{
    m_rowEditor = std::move(editor);
    openRow(QModelIndex());
}

void ToursListView::fitRows()
{
    // Every row takes the height of the tallest: one long list lays none of them out.
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // Words of rows long gone are let go now and then.
    if (m_lines.names.size() > 2 * rows + 64 || m_lines.details.size() > 2 * rows + 64)
        m_lines = {};
    RowMeasure measure(this, m_lines);
    int card = 0;
    for (int row = 0; row < rows; ++row)
        card = std::max(card, measure.cardHeight(model()->index(row, 0, rootIndex())));
    setRowHeight(rows > 0 ? card + TourRowDelegate::kRowGap : 0);
}

void ToursListView::fitChangedRows(const QModelIndex& first, const QModelIndex& last)
{
    // Only the changed rows are measured again: one taller than the rest raises them all; rows
    // grown shorter keep the height until the list is laid out afresh (a load that adds or drops
    // tours), which spares a long list a measure of every row on each change.
    if (!model() || first.parent() != rootIndex() || m_rowHeight == 0)
        return fitRows();
    RowMeasure measure(this, m_lines);
    int card = m_rowHeight - TourRowDelegate::kRowGap;
    for (int row = first.row(); row <= last.row(); ++row)
        card = std::max(card, measure.cardHeight(model()->index(row, 0, rootIndex())));
    if (card + TourRowDelegate::kRowGap != m_rowHeight)
        setRowHeight(card + TourRowDelegate::kRowGap);
}

void ToursListView::setRowHeight(int rowHeight)
{
    m_rowHeight = rowHeight;
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int height = rows * rowHeight;
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    doItemsLayout();
}

void ToursListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid()) {
            event->accept();
            emit openRequested(current.row());
            return;
        }
        break;
    case Qt::Key_Delete:
        if (current.isValid()) {
            for (const RowMenuEntry& entry : rowMenuEntries(current.row()))
                if (entry.removes && entry.run) {
                    event->accept();
                    entry.run();
                    return;
                }
        }
        break;
    default:
        break;
    }
    LiveRowListView::keyPressEvent(event);
}

QList<RowMenuEntry> ToursListView::rowMenuEntries(int row) const
{
    return m_rowMenu ? m_rowMenu(row) : QList<RowMenuEntry> {};
}

QMenu* ToursListView::popupRowMenu(int row, const QPoint& globalPos)
{
    const QList<RowMenuEntry> entries = rowMenuEntries(row);
    if (entries.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const RowMenuEntry& entry : entries) {
        const std::function<void()> run = entry.run;
        menu->addAction(entry.text, this, [run] {
            if (run)
                run();
        });
    }
    menu->popup(globalPos);
    return menu;
}

void ToursListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key speaks of the keyboard's row, a click of the pointer's.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = fromKeyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid())
        return QListView::contextMenuEvent(event);
    setCurrentIndex(index);
    const QPoint at = fromKeyboard ? viewport()->mapToGlobal(visualRect(index).center()) : event->globalPos();
    if (popupRowMenu(index.row(), at))
        event->accept();
}

bool ToursListView::viewportEvent(QEvent* event)
{
    // The pointer left the list: no row stays marked under it.
    if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave)
        viewport()->update();
    return LiveRowListView::viewportEvent(event);
}

void ToursListView::changeEvent(QEvent* event)
{
    LiveRowListView::changeEvent(event);
    // Fonts, the compact setting and the language change the rows' height and words.
    if (isThemeEvent(event->type()) || event->type() == QEvent::LanguageChange
        || event->type() == QEvent::FontChange) {
        m_lines = {};
        fitRows();
        viewport()->update();
    }
}

} // namespace orvanta
