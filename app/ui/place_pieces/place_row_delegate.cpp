/*
 * Paints place rows straight from a model, without a widget per row. placeOf() turns an index into
 * a place, placeLocationLines() supplies the texts under the name, geometry() divides the row, and
 * paint() draws card, symbol or photo, texts and chevron into those rectangles. Row height depends
 * on the fonts and the delegate's settings, not on the place, so sizeHint() never looks at its
 * index. rowHeight(), geometry() and paint() must keep using the same fonts and spacings, or text
 * would no longer fit its rectangle. Country names load in the background, and views that painted
 * before then are repainted.
 */
#include "ui/place_pieces/place_row_delegate.h"

#include "core/async.h"
#include "models/place.h"
#include "state/places_list_model.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/place_pieces/place_status_icon.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/card_surface.h"

#include <QAbstractItemView>
#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <algorithm>

namespace orvanta {

namespace {

// The row's own spacing, as the widget rows have it.
constexpr int kPaddingStart = 16, kPaddingEnd = 8, kPaddingVertical = 8, kSpacing = 16, kChevron = 20;
constexpr int kNameToLines = 5, kBetweenLines = 2;
constexpr int kCityPixels = 13, kAddressPixels = 12;
constexpr int kMinimumCard = 80;

// rowHeight() and geometry() measure with this font and paint() draws with it, so a change made
// here reaches all three together.
QFont nameFont(const ThemeData& theme)
{
    QFont font = theme.text.bodyLarge.font(theme.fontFamilies);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont lineFont(const ThemeData& theme, bool address)
{
    // The theme gives the family and style, but the pixel size is then fixed here, so these two
    // lines do not follow the size in the theme's text style.
    QFont font = (address ? theme.text.bodySmall : theme.text.bodyMedium).font(theme.fontFamilies);
    font.setPixelSize(address ? kAddressPixels : kCityPixels);
    return font;
}

// The process's country names are read once; the views that painted codes meanwhile paint again.
void awaitCountryLabels(const QWidget* view)
{
    static bool asked = false;
    static QList<QPointer<QWidget>> waiting;
    // Once the names are loaded, a paint leaves here at once and registers nothing. Before that, a
    // view may be listed several times, once per painted row; the repeated update() calls merge
    // into one repaint.
    if (countryLabels().loaded() || !view)
        return;
    waiting.append(QPointer<QWidget>(const_cast<QWidget*>(view)));
    if (asked)
        return;
    asked = true;
    // The coroutine's lambda captures nothing and works on the two statics, because the lambda
    // object itself is gone once this statement ends while the coroutine may still be waiting.
    runDetached(
        []() -> QCoro::Task<void> {
            // Swallowing the failure lets the coroutine go on to the loop below, so the waiting
            // list is emptied in either case.
            try {
                co_await loadCountryLabels();
            } catch (...) {
                // Codes stay, as in the widget rows.
            }
            // A view may have been destroyed during the load, in which case its QPointer is null.
            // update() only schedules a paint, so no paint can append to the list while it is
            // being walked.
            for (const QPointer<QWidget>& view : std::as_const(waiting))
                if (view)
                    view->update();
            waiting.clear();
        }(),
        QStringLiteral("country labels"));
}

} // namespace

PlaceRowDelegate::PlaceRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

void PlaceRowDelegate::setLines(int lines)
{
    // Out-of-range settings are pulled in, so 0 becomes 1 and 7 becomes 3. geometry() relies on
    // the lower bound when it clamps to 1..m_lines.
    m_lines = std::clamp(lines, 1, 3);
}

const SavedPlace* PlaceRowDelegate::placeOf(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    // The result points at the place the model hands out by reference, not at a copy, so paint()
    // uses it only within one call.
    if (const auto* shown = qobject_cast<const PlacesFilterModel*>(index.model()))
        return &shown->placeAt(index.row());
    if (const auto* places = qobject_cast<const PlacesListModel*>(index.model()))
        return &places->placeAt(index.row());
    // PlaceRowSource is not a QObject, so qobject_cast cannot find it and dynamic_cast is needed.
    if (const auto* rows = dynamic_cast<const PlaceRowSource*>(index.model()))
        return rows->placeAtRow(index.row());
    return nullptr;
}

int PlaceRowDelegate::rowHeight(const ThemeData& theme) const
{
    // With fonts 24, 18 and 16 pixels high, three lines take 24 + 5 + 18 + 2 + 16 = 65, the card
    // 65 + 16 + 2 = 83, and the row 93 with the bottom gap. One line takes 24, which the pin
    // raises to 28, giving a card of 46.
    int text = QFontMetrics(nameFont(theme)).height();
    if (m_lines >= 2)
        text += kNameToLines + QFontMetrics(lineFont(theme, false)).height();
    if (m_lines >= 3)
        text += kBetweenLines + QFontMetrics(lineFont(theme, true)).height();
    // The card's outline is one pixel on each side; a card is as tall as a swipe row at its least,
    // so that the widget row put over a row being swiped covers it exactly.
    const int card = std::max(text, PlaceStatusIcon::pinHeight + 4) + 2 * kPaddingVertical + 2;
    // The minimum applies to the card before the room below is added. The 46-pixel card of a
    // single line thus becomes 80 with swipe rows, and 40 pixels of room below make it 120, plus
    // the gap of 10.
    return (m_swipeRows ? std::max(card, kMinimumCard) : card) + m_cardBelow + kBottomGap;
}

QSize PlaceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), rowHeight(Theme::of(option.widget)) };
}

PlaceRowGeometry PlaceRowDelegate::geometry(const QStyleOptionViewItem& option, int shownLines) const
{
    // A caller may pass more lines than the setting allows; the surplus is dropped, as the row's
    // height has no room for it.
    shownLines = std::clamp(shownLines, 1, m_lines);
    const ThemeData& theme = Theme::of(option.widget);
    const QRect row = option.rect;
    // Laid out left to right in the row's own frame, then mirrored as a whole.
    QRect card(row.left() + m_sideMargin, row.top(), std::max(0, row.width() - 2 * m_sideMargin),
        row.height() - kBottomGap);
    // Contents start inside the one-pixel outline. The room below is then taken off the bottom, so
    // that symbol, texts and chevron centre in the place's own part.
    const QRect cardInside = card.adjusted(1, 1, -1, -1);
    const QRect inside = cardInside.adjusted(0, 0, 0, -m_cardBelow);
    PlaceRowGeometry g;
    g.card = card;
    if (m_cardBelow > 0)
        g.below = QRect(cardInside.left(), inside.bottom() + 1, cardInside.width(), m_cardBelow);
    g.leading = QRect(
        inside.left() + kPaddingStart, inside.top(), m_photos ? kPhotoSlot : kLeadingSlot, inside.height());
    // QRect::right() is the last pixel inside, hence the + 1. In a row 400 wide at x 0 without
    // margin, the inside spans 1 to 398 and the chevron 371 to 390, which leaves 8 pixels.
    g.chevron = QRect(inside.right() - kPaddingEnd - kChevron + 1, inside.center().y() - kChevron / 2 + 1,
        kChevron, kChevron);
    const int textLeft = g.leading.right() + 1 + kSpacing;
    // Continuing that example with the 34-pixel slot, the slot spans 17 to 50 and the text starts
    // at 67, so its width is 371 - 16 - 67 = 288. A very narrow row gives 0 instead of a negative
    // width.
    const int textWidth = std::max(0, g.chevron.left() - kSpacing - textLeft);
    const int nameHeight = QFontMetrics(nameFont(theme)).height();
    const int cityHeight = QFontMetrics(lineFont(theme, false)).height();
    const int addressHeight = QFontMetrics(lineFont(theme, true)).height();
    int textHeight = nameHeight;
    if (shownLines >= 2)
        textHeight += kNameToLines + cityHeight;
    if (shownLines >= 3)
        textHeight += kBetweenLines + addressHeight;
    // The block is centred by the lines really shown. In an inside height of 81, three lines of 65
    // start 8 pixels down, while two lines of 47 start 17 down.
    int y = inside.top() + (inside.height() - textHeight) / 2;
    g.name = QRect(textLeft, y, textWidth, nameHeight);
    y += nameHeight + kNameToLines;
    if (shownLines >= 2)
        g.cityLine = QRect(textLeft, y, textWidth, cityHeight);
    y += cityHeight + kBetweenLines;
    if (shownLines >= 3)
        g.addressLine = QRect(textLeft, y, textWidth, addressHeight);
    // Right-to-left flips each rectangle within the row, so a chevron at 371 to 390 of 400 moves
    // to 9 to 28. Rectangles never set stay null, which drawLine in paint() takes as a line to
    // skip.
    const auto mirrored = [&](const QRect& rect) {
        return rect.isNull() ? rect : QStyle::visualRect(option.direction, row, rect);
    };
    g.card = mirrored(g.card);
    g.leading = mirrored(g.leading);
    g.name = mirrored(g.name);
    g.cityLine = mirrored(g.cityLine);
    g.addressLine = mirrored(g.addressLine);
    g.chevron = mirrored(g.chevron);
    g.below = mirrored(g.below);
    return g;
}

QStringList PlaceRowSource::paintedTextsOf(const SavedPlace& place) const
{
    QStringList painted { place.name };
    if (m_paintedLines)
        painted << m_paintedLines(place);
    return painted;
}

QStringList PlaceRowDelegate::paintedLines(const SavedPlace& place, const QWidget* view) const
{
    if (m_lines < 2)
        return {};
    // This is the same call as in paint(), so the texts match the painted ones, except that
    // painting elides what is too long.
    const PlaceLocationLines lines = placeLocationLines(
        place, m_lines, countryLabels().loaded(), interfaceLanguageCode(view), textsOf(view));
    QStringList painted;
    if (!lines.cityLine.isEmpty())
        painted << lines.cityLine;
    if (lines.addressLine && !lines.addressLine->isEmpty())
        painted << *lines.addressLine;
    return painted;
}

void PlaceRowDelegate::paintLeading(QPainter* painter, const QStyleOptionViewItem& option,
    const SavedPlace& place, const QRect& slot, const QColor& surface) const
{
    const ThemeData& theme = Theme::of(option.widget);
    const QImage photo = m_photos ? m_photos(place) : QImage();
    if (!photo.isNull()) {
        const QRectF square(slot.center().x() - kPhotoSize / 2.0 + 0.5,
            slot.center().y() - kPhotoSize / 2.0 + 0.5, kPhotoSize, kPhotoSize);
        QPainterPath clip;
        clip.addRoundedRect(square, 11, 11);
        painter->save();
        painter->setClipPath(clip);
        // Cover the square: the picture's shorter side fills it, the rest is cut off centred.
        const QSizeF scaled = QSizeF(photo.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // A 400 by 300 photo scales to about 61.3 by 46, so some 7.7 pixels fall outside the clip
        // on the left and on the right.
        painter->drawImage(QRectF(square.center().x() - scaled.width() / 2,
                               square.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
            photo);
        // The clip has to go before the badge is drawn: the badge reaches 7 pixels past the
        // square's corner and would be cut off there.
        painter->restore();
        if (place.visitStatus == QLatin1String("visited")) {
            // The visited badge over the bottom end corner, ringed in the surface colour.
            const qreal badge = 18;
            const bool rtl = option.direction == Qt::RightToLeft;
            const QPointF corner = rtl ? square.bottomLeft() : square.bottomRight();
            const QRectF ring(
                corner.x() - badge / 2 + (rtl ? 2 : -2), corner.y() - badge / 2 - 2, badge, badge);
            painter->setPen(QPen(surface, 2));
            painter->setBrush(theme.colors.primary);
            painter->drawEllipse(ring);
            const QPixmap check = materialIconPixmap(
                MaterialIcons::check, theme.colors.onPrimary, 12, painter->device()->devicePixelRatioF());
            painter->drawPixmap(QPointF(ring.center().x() - 6, ring.center().y() - 6), check);
        }
    } else if (showsYellowPin(place)) {
        const QRectF pin(slot.center().x() - PlaceStatusIcon::pinWidth / 2.0 + 0.5,
            slot.center().y() - PlaceStatusIcon::pinHeight / 2.0 + 0.5, PlaceStatusIcon::pinWidth,
            PlaceStatusIcon::pinHeight);
        paintYellowPin(*painter, pin);
    } else {
        painter->setFont(emojiFont(PlaceStatusIcon::textPixels));
        painter->setPen(theme.colors.onSurface);
        painter->drawText(slot, Qt::AlignCenter, place.icon);
    }
}

void PlaceRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SavedPlace* place = placeOf(index);
    // Rows that show no place, such as those for which a PlaceRowSource returns null, get the
    // standard item painting.
    if (!place)
        return QStyledItemDelegate::paint(painter, option, index);
    const QWidget* view = option.widget;
    const ThemeData& theme = Theme::of(view);
    PlaceLocationLines lines;
    if (m_lines >= 2) {
        awaitCountryLabels(view);
        lines = placeLocationLines(
            *place, m_lines, countryLabels().loaded(), interfaceLanguageCode(view), textsOf(view));
    }
    // A row of two or more lines counts the city line even when its text is empty, so the name
    // then keeps its two-line position.
    const int shownLines = m_lines == 1 ? 1 : lines.addressLine ? 3 : 2;
    const PlaceRowGeometry g = geometry(option, shownLines);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The card: the list's surface, outlined; the row under the pointer or the keyboard is marked
    // as the widget rows mark a hovered or focused row.
    const QRectF card = QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor surface = cardSurfaceOf(view);
    painter->setBrush(surface);
    const bool focused = option.state & QStyle::State_HasFocus;
    // Focus changes the outline, while hover and selection only add the veil below, so a row can
    // show both at once.
    painter->setPen(QPen(focused ? theme.colors.primary : theme.colors.outline, focused ? 2 : 1));
    painter->drawRoundedRect(card, 14, 14);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        QColor veil = theme.colors.onSurface;
        // Selection takes precedence over hover; the two opacities do not add up.
        veil.setAlphaF(option.state & QStyle::State_Selected ? 0.10 : 0.05);
        painter->setPen(Qt::NoPen);
        painter->setBrush(veil);
        painter->drawRoundedRect(card, 14, 14);
    }

    paintLeading(painter, option, *place, g.leading, surface);

    // visualAlignment() also marks the result as absolute, so the painter's own layout direction
    // does not flip it a second time.
    const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
    const auto drawLine
        = [&](const QRect& rect, const QFont& font, const QColor& color, const QString& text) {
              if (rect.isNull() || text.isEmpty())
                  return;
              painter->setFont(font);
              painter->setPen(color);
              painter->drawText(rect, int(leading) | Qt::TextSingleLine,
                  QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
          };
    drawLine(g.name, nameFont(theme), theme.colors.onSurface, place->name);
    drawLine(g.cityLine, lineFont(theme, false), theme.colors.onSurfaceVariant, lines.cityLine);
    drawLine(g.addressLine, lineFont(theme, true), theme.colors.onSurfaceVariant,
        lines.addressLine.value_or(QString()));

    const QPixmap chevron = materialIconPixmap(MaterialIcons::chevronRight, theme.colors.onSurfaceVariant,
        kChevron, painter->device()->devicePixelRatioF());
    painter->drawPixmap(g.chevron.topLeft(), chevron);
    painter->restore();
}

} // namespace orvanta
