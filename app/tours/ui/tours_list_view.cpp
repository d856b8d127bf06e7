#include "tours/ui/tours_list_view.h"

#include "state/appearance_state.h"
#include "toolkit/color_scheme.h"
#include "toolkit/icons.h"
#include "toolkit/row_menu.h"
#include "toolkit/theme.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_list.h"
#include "ui/place_pieces/place_styles.h"

#include <QContextMenuEvent>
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
constexpr char32_t kPeopleSymbol = 0xe7fb; // Material "people"
constexpr int kEmojiPixels = 26;

QFont nameFont(const ThemeData& theme, const QObject* context)
{
    return tourListNameStyle(context).font(theme.fontFamilies);
}

QFont detailFont(const ThemeData& theme)
{
    return theme.text.bodySmall.font(theme.fontFamilies);
}

int cardHeight(const QWidget* view, bool readOnly)
{
    const ThemeData& theme = Theme::of(view);
    int text
        = QFontMetrics(nameFont(theme, view)).height() + kLineGap + QFontMetrics(detailFont(theme)).height();
    if (readOnly)
        text += kLineGap + kReadOnlyMark;
    const int least = AppearanceScope::isCompact(view) ? kMinimumCompactCard : kMinimumCard;
    return std::max(text + 2 * kPaddingVertical, least);
}

} // namespace

TourRowDelegate::TourRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

int TourRowDelegate::rowHeight(const QWidget* view, bool readOnly)
{
    return cardHeight(view, readOnly) + kRowGap;
}

QSize TourRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return { option.rect.width(),
        rowHeight(option.widget, index.data(ToursListModel::ReadOnlyRole).toBool()) };
}

namespace {

// One row's painting, part by part. Parts are laid out left to right in the row's own frame and
// mirrored one by one for right to left.
class TourRowPainter {
public:
    TourRowPainter(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, bool readOnly)
        : m_painter(painter)
        , m_option(option)
        , m_index(index)
        , m_theme(Theme::of(option.widget))
        , m_colors(m_theme.colors)
        , m_readOnly(readOnly)
        , m_card(option.rect.left(), option.rect.top(), option.rect.width(),
              option.rect.height() - TourRowDelegate::kRowGap)
        , m_tile(m_card.left() + kPaddingStart, m_card.center().y() - kIconTile / 2 + 1, kIconTile, kIconTile)
        , m_chevron(m_card.right() - kPaddingEnd - kChevron + 1, m_card.center().y() - kChevron / 2 + 1,
              kChevron, kChevron)
    { }

    void paint()
    {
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
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_card), 12, 12);
        m_painter->fillPath(shape, TourListSection::rowColor(view));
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
        m_painter->setFont(emojiFont(kEmojiPixels));
        m_painter->setPen(m_colors.onSurface);
        m_painter->drawText(tile, Qt::AlignCenter, icon.trimmed());
    }

    void paintChevron()
    {
        const char32_t code = m_option.direction == Qt::RightToLeft ? MaterialIcons::chevronLeft
                                                                    : MaterialIcons::chevronRight;
        m_painter->drawPixmap(
            mirrored(m_chevron).topLeft(), symbol(code, m_colors.onSurfaceVariant, kChevron));
    }

    void drawLine(const QRect& rect, const QFont& font, const QString& text)
    {
        const Qt::Alignment leading
            = QStyle::visualAlignment(m_option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
        m_painter->setFont(font);
        m_painter->setPen(m_colors.onSurface);
        m_painter->drawText(mirrored(rect), int(leading) | Qt::TextSingleLine,
            QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
    }

    void paintTexts()
    {
        const int left = m_tile.right() + 1 + kSpacing;
        const int width = std::max(0, m_chevron.left() - kSpacing - left);
        const QFont name = nameFont(m_theme, m_option.widget);
        const QFont detail = detailFont(m_theme);
        const int nameHeight = QFontMetrics(name).height();
        const int detailHeight = QFontMetrics(detail).height();
        const int height = nameHeight + kLineGap + detailHeight + (m_readOnly ? kLineGap + kReadOnlyMark : 0);
        int y = m_card.top() + (m_card.height() - height) / 2;
        drawLine(QRect(left, y, width, nameHeight), name, m_index.data(Qt::DisplayRole).toString());
        y += nameHeight + kLineGap;
        paintDetails(QRect(left, y, width, detailHeight), detail);
        if (m_readOnly) {
            y += detailHeight + kLineGap;
            const QRect mark = mirrored(QRect(left, y, kReadOnlyMark, kReadOnlyMark));
            m_painter->drawPixmap(
                mark.topLeft(), symbol(kPeopleSymbol, m_colors.onSurfaceVariant, kReadOnlyMark));
        }
    }

    // The destination first, then the days after a dot; the days keep their room, the destination
    // gives way.
    void paintDetails(const QRect& line, const QFont& font)
    {
        const QString days = m_index.data(ToursListModel::DaysTextRole).toString();
        const QString destination = m_index.data(ToursListModel::DestinationRole).toString();
        const QFontMetrics metrics(font);
        // A pixel of slack: an advance rounded down would elide a text that fits.
        const auto widthOf = [&](const QString& text) { return metrics.horizontalAdvance(text) + 1; };
        const int daysWidth = std::min(widthOf(days), TourListDays::kMaxWidth);
        if (destination.isEmpty()) {
            drawLine(
                QRect(line.left(), line.top(), std::min(daysWidth, line.width()), line.height()), font, days);
            return;
        }
        const QString separator = QStringLiteral(" \u00B7 ");
        const int destinationWidth
            = std::max(0, std::min(widthOf(destination), line.width() - daysWidth - widthOf(separator)));
        drawLine(QRect(line.left(), line.top(), destinationWidth, line.height()), font, destination);
        const int after = line.left() + destinationWidth;
        drawLine(QRect(after, line.top(), widthOf(separator), line.height()), font, separator);
        drawLine(QRect(after + widthOf(separator), line.top(), daysWidth, line.height()), font, days);
    }

    QPainter* m_painter;
    const QStyleOptionViewItem& m_option;
    const QModelIndex& m_index;
    const ThemeData& m_theme;
    const ColorScheme& m_colors;
    bool m_readOnly;
    QRect m_card;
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
    TourRowPainter(painter, option, index, tours->readOnly()).paint();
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
    // The card stands clear of the gap below it, as the painted one does.
    holder->layout()->setContentsMargins(0, 0, 0, TourRowDelegate::kRowGap);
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
        connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(ToursListModel::ReadOnlyRole))
                    fitRows();
            });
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
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const bool readOnly
        = rows > 0 && model()->index(0, 0, rootIndex()).data(ToursListModel::ReadOnlyRole).toBool();
    const int height = rows * TourRowDelegate::rowHeight(this, readOnly);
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
        fitRows();
        viewport()->update();
    }
}

} // namespace orvanta
