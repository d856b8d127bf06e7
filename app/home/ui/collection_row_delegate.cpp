#include "home/ui/collection_row_delegate.h"

#include "home/ui/collections_list_model.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/shared/collection_icon.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/theme/card_surface.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

namespace orvanta {

namespace {

// The tile's own spacing, as its widget lays it out.
constexpr int kPaddingStart = 16, kPaddingEnd = 4, kPaddingVertical = 8, kSpacing = 16;
constexpr int kChevronBox = 44, kChevron = 20, kNameLines = 2;

QFont nameFont(const ThemeData& theme)
{
    QFont font = theme.text.bodyMedium.font(theme.fontFamilies);
    font.setWeight(QFont::DemiBold);
    return font;
}

// `text` in at most `lines` lines of `width`, the last one elided.
QStringList wrapped(const QString& text, const QFont& font, int width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (out.size() == lines - 1) {
            out.append(QFontMetrics(font).elidedText(
                text.mid(line.textStart()).simplified(), Qt::ElideRight, std::max(0, width)));
            break;
        }
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

} // namespace

CollectionRowDelegate::CollectionRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

QSize CollectionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const ThemeData& theme = Theme::of(option.widget);
    const int text = kNameLines * QFontMetrics(nameFont(theme)).lineSpacing();
    const int card = std::max({ text, CollectionIcon::kBox, kChevronBox }) + 2 * kPaddingVertical + 2;
    return { option.rect.width(), std::max(card, m_compact ? 60 : 76) + kRowGap };
}

void CollectionRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    // Under the live row nothing is painted: it draws its own card, words and icon, and a second
    // drawing beneath would show as bolder text and a darker tint through a translucent surface.
    if (const auto* live = qobject_cast<const LiveRowListView*>(view); live && live->coversRow(index))
        return;
    const ThemeData& theme = Theme::of(view);
    const QRect row = option.rect;
    // Laid out left to right, then mirrored part by part.
    const QRect card(
        row.left() + kRowInset, row.top(), std::max(0, row.width() - 2 * kRowInset), row.height() - kRowGap);
    const QRect inside = card.adjusted(1, 1, -1, -1);
    const QRect icon(inside.left() + kPaddingStart, inside.center().y() - CollectionIcon::kBox / 2 + 1,
        CollectionIcon::kBox, CollectionIcon::kBox);
    const QRect chevron(inside.right() - kPaddingEnd - kChevronBox + 1,
        inside.center().y() - kChevronBox / 2 + 1, kChevronBox, kChevronBox);
    const QString count = QString::number(index.data(CollectionsListModel::CountRole).toInt());
    const QFont countFont = theme.text.bodySmall.font(theme.fontFamilies);
    // The box the live tile's count label takes: its text's box, centred on the row's height in
    // whole pixels as a layout centres it, the text at the box's start. Drawn centred in another box,
    // the digits would land half a pixel off the live row's and blur differently.
    const QRect countBox = QFontMetrics(countFont).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, count);
    const QRect countRect(chevron.left() - kSpacing - countBox.width(),
        inside.top() + (inside.height() - countBox.height()) / 2, countBox.width(), countBox.height());
    const int nameLeft = icon.right() + 1 + kSpacing;
    const QRect name(
        nameLeft, inside.top(), std::max(0, countRect.left() - kSpacing - nameLeft), inside.height());
    const auto mirrored = [&](const QRect& rect) { return QStyle::visualRect(option.direction, row, rect); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cardF = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = option.state & QStyle::State_HasFocus;
    painter->setBrush(cardSurfaceOf(view));
    painter->setPen(QPen(focused ? theme.colors.primary : theme.colors.outline, focused ? 2 : 1));
    painter->drawRoundedRect(cardF, 14, 14);

    // The icon as the live row's CollectionIcon draws it.
    const QVariant color = index.data(CollectionsListModel::ColorRole);
    CollectionIcon::paintIcon(painter, mirrored(icon).topLeft(),
        index.data(CollectionsListModel::IconRole).toString().trimmed(), view ? view->font() : QFont(),
        color.isValid() ? QColor::fromRgba(QRgb(quint32(color.toLongLong()))) : theme.colors.onSurface);

    const QFont font = nameFont(theme);
    const QStringList lines = wrapped(index.data().toString(), font, name.width(), kNameLines);
    const int lineHeight = QFontMetrics(font).lineSpacing();
    const int top = name.top() + (name.height() - lineHeight * int(lines.size())) / 2;
    const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
    painter->setFont(font);
    painter->setPen(theme.colors.onSurface);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter->drawText(mirrored(QRect(name.left(), top + int(i) * lineHeight, name.width(), lineHeight)),
            int(leading) | Qt::TextSingleLine, lines[i]);
    painter->setFont(countFont);
    painter->drawText(mirrored(countRect), int(leading), count);

    const QPixmap arrow = materialIconPixmap(MaterialIcons::chevronRight, theme.colors.onSurfaceVariant,
        kChevron, painter->device()->devicePixelRatioF());
    const QRect chevronBox = mirrored(chevron);
    painter->drawPixmap(chevronBox.center() - QPoint(kChevron / 2 - 1, kChevron / 2 - 1), arrow);
    painter->restore();
}

} // namespace orvanta
