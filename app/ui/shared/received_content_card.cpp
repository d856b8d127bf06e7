/*
 * Builds a notice card whose look depends on a replaceable `Config`. The constructor creates the
 * widgets once; `refresh` then copies the current settings and theme colours into them, and runs
 * again after a new config, a resize or a theme event. The box is not in a layout of the card:
 * `place` centres it by hand, and `heightForWidth` uses the same margins and maximum width so that
 * the parent reserves a matching height. Clicks go through `m_config`, so they follow the latest
 * callbacks and busy flag.
 */
#include "ui/shared/received_content_card.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kInbox = 0xe156;
constexpr QMargins kOuter(20, 0, 20, 12);

// Fills `rect` of `widget` rounded by `radius` and answers the shape for anything drawn over it.
QPainterPath fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill)
{
    // The hint stays set on the painter after the return, so the outline that `CardBox` strokes
    // next is smoothed too.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    return shape;
}

// The rounded box in the primary-container colour with a thin outline.
class CardBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& colors = Theme::of(this).colors;
        QPainter painter(this);
        // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the whole
        // outline inside the widget instead of clipping its outer half.
        const QPainterPath shape = fillRounded(
            painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, colors.primaryContainer);
        // A theme may leave the variant colour unset; the plain outline colour then takes its
        // place.
        painter.setPen(QPen(colors.outlineVariant.isValid() ? colors.outlineVariant : colors.outline, 1));
        painter.drawPath(shape);
    }
};

class InboxMark : public QWidget {
public:
    explicit InboxMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& colors = Theme::of(this).colors;
        QPainter painter(this);
        fillRounded(painter, QRectF(rect()), 10, colors.primary);
        // The offset of 7 centres the icon of 24 in the mark: 7 + 24 + 7 = 38. Passing the device
        // pixel ratio lets the icon be made for the screen's density.
        painter.drawPixmap(
            QPointF(7, 7), materialIconPixmap(kInbox, colors.onPrimary, 24, devicePixelRatioF()));
    }
};

class CountBadge : public QWidget {
public:
    explicit CountBadge(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("received-content-count"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The width hint depends on the text, so the layout has to be told with `updateGeometry`;
    // `update` alone would repaint the new number in the old width.
    void setText(const QString& text)
    {
        m_text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    // Adds 6 at each side of the text. The minimum of 20 equals the height, so a short number sits
    // in a full circle: a text 7 wide would need 19 and gets 20, while one 21 wide gets 33.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(badgeFont());
        return { std::max(20, metrics.horizontalAdvance(m_text) + 12), 20 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& colors = Theme::of(this).colors;
        QPainter painter(this);
        fillRounded(painter, QRectF(rect()), height() / 2.0, colors.primary);
        painter.setPen(colors.onPrimary);
        painter.setFont(badgeFont());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    // Both the size hint and the painting take the font from here, so the measured width fits the
    // drawn text, also after the theme changes.
    QFont badgeFont() const
    {
        const ThemeData& theme = Theme::of(this);
        return theme.text.labelSmall.font(theme.fontFamilies);
    }
    QString m_text;
};

} // namespace

ReceivedContentCard::ReceivedContentCard(Config config, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    // The fixed vertical policy keeps a parent layout from stretching the card beyond the height
    // it computes from its width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const AppLocalizations& texts = textsOf(this);
    m_box = new CardBox(this);
    auto* column = new QVBoxLayout(m_box);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(new InboxMark(m_box), 0, Qt::AlignTop);
    row->addSpacing(10);
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new QLabel(texts.receivedContent(), m_box);
    title->setObjectName(QStringLiteral("received-content-title"));
    const ThemeData& theme = Theme::of(this);
    title->setFont(TextStyle { 16, 600, 0, 22 }.font(theme.fontFamilies));
    titleRow->addWidget(title);
    m_badge = new CountBadge(m_box);
    titleRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    // Takes up the rest of the row, so the badge stays right beside the title instead of drifting
    // to the far end.
    titleRow->addStretch();
    textColumn->addLayout(titleRow);
    m_description = new QLabel(m_box);
    m_description->setObjectName(QStringLiteral("received-content-description"));
    m_description->setFont(TextStyle { 14, 400, 0, 20 }.font(theme.fontFamilies));
    m_description->setWordWrap(true);
    textColumn->addWidget(m_description);
    row->addLayout(textColumn, 1);
    m_dismiss = new IconButton(MaterialIcons::close, texts.close(), m_box);
    m_dismiss->setIconSize(20);
    // The callback is looked up at the time of the click, so `setConfig` needs no reconnecting. An
    // empty callback is allowed and makes the click do nothing.
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (m_config.onDismiss && !m_config.busy)
            m_config.onDismiss();
    });
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addSpacing(16);

    // The open button's icon stands after its label: the label and icon are laid out inside it.
    m_open = new AppButton(ButtonVariant::filled, QString(), m_box);
    // The button's own text is empty because a child label shows it, so assistive tools need the
    // name set here.
    m_open->setAccessibleName(texts.openReceivedContent());
    auto* inside = new QHBoxLayout(m_open);
    inside->setContentsMargins(24, 0, 24, 0);
    inside->setSpacing(8);
    inside->addStretch();
    m_openText = new QLabel(texts.openReceivedContent(), m_open);
    // Without this the label would take the mouse presses meant for the button under it; the arrow
    // and the spinner need the same.
    m_openText->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(m_openText);
    m_openArrow = new QLabel(m_open);
    m_openArrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_openArrow->setFixedSize(18, 18);
    inside->addWidget(m_openArrow);
    auto* spinner = new CircularProgress(m_open, 18);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The same size as the arrow, which it replaces while busy, so the label keeps its position
    // when the two swap.
    spinner->setFixedSize(18, 18);
    m_spinner = spinner;
    inside->addWidget(m_spinner);
    inside->addStretch();
    m_open->setMinimumHeight(40);
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_config.onOpen && !m_config.busy)
            m_config.onOpen();
    });
    column->addWidget(m_open);
    // Has to come last: `refresh` uses the badge, description, buttons, arrow and spinner created
    // above.
    refresh();
}

void ReceivedContentCard::setConfig(Config config)
{
    m_config = std::move(config);
    refresh();
}

QString ReceivedContentCard::badgeText() const
{
    // The cast relies on the constructor having put a `CountBadge` into `m_badge`, whose declared
    // type is a plain `QWidget` because the class is local to this source.
    return static_cast<CountBadge*>(m_badge)->text();
}

// Brings the child widgets in line with `m_config` and the current theme. It sets every changing
// property anew instead of comparing with the previous config, so it can be called at any time
// after construction.
void ReceivedContentCard::refresh()
{
    m_open->setObjectName(m_config.openKey);
    m_dismiss->setObjectName(m_config.dismissKey);
    static_cast<CountBadge*>(m_badge)->setText(displayLocale(textsOf(this)).toString(m_config.count));
    // At most two lines, the rest cut with an ellipsis.
    const QFontMetrics metrics(m_description->font());
    // The floor of 40 keeps the measuring width usable while the label is still very narrow or has
    // no width yet.
    const int width = std::max(40, m_description->width());
    QString shown = m_config.description;
    const QRect two
        = metrics.boundingRect(QRect(0, 0, width, metrics.lineSpacing() * 2), Qt::TextWordWrap, shown);
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height() > two.height()) {
        while (!shown.isEmpty()
            && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown + QChar(0x2026))
                    .height()
                > metrics.lineSpacing() * 2)
            shown.chop(std::max<qsizetype>(1, shown.size() / 20));
        shown += QChar(0x2026);
    }
    m_description->setText(shown);
    // The full description becomes the tooltip only if the label shows something else; the empty
    // string otherwise clears one left by an earlier config.
    m_description->setToolTip(shown == m_config.description ? QString() : m_config.description);
    m_open->setEnabled(!m_config.busy);
    m_dismiss->setEnabled(!m_config.busy);
    // Arrow and spinner swap on the same flag, so exactly one of them takes part in the button's
    // layout.
    m_openArrow->setVisible(!m_config.busy);
    m_spinner->setVisible(m_config.busy);
    // The label and arrow inside the open button take the button's own text colours.
    const ButtonStyle& filled = Theme::of(this).button(ButtonVariant::filled);
    const QColor foreground = m_config.busy ? filled.foregroundDisabled : filled.foreground;
    m_openArrow->setPixmap(
        materialIconPixmap(MaterialIcons::arrowForward, foreground, 18, devicePixelRatioF()));
    QPalette palette = m_openText->palette();
    palette.setColor(QPalette::WindowText, foreground);
    m_openText->setPalette(palette);
    const ColorScheme& colors = Theme::of(this).colors;
    QPalette textPalette = m_description->palette();
    textPalette.setColor(QPalette::WindowText, colors.onPrimaryContainer);
    m_description->setPalette(textPalette);
}

// Must apply the same margins and width limit as `place`, or the reserved height would not fit the
// box. For a width of 360 the box gets 360 - 20 - 20 = 320, and the result is the box layout's
// height at 320 plus the bottom margin of 12.
int ReceivedContentCard::heightForWidth(int width) const
{
    const int boxWidth = std::min(kMaxWidth, width - kOuter.left() - kOuter.right());
    return kOuter.top() + m_box->layout()->heightForWidth(std::max(1, boxWidth)) + kOuter.bottom();
}

// Assumes a width of at least 360, so a card not yet laid out does not ask for the great height
// its text would need in a very narrow column.
QSize ReceivedContentCard::sizeHint() const
{
    const int width = std::max(this->width(), 360);
    return { width, heightForWidth(width) };
}

// In a card 800 wide, 760 would remain between the margins, the limit cuts that to 720, and the
// box starts at x = (800 - 720) / 2 = 40. The lower bound of 1 keeps the width positive when the
// card is narrower than its margins.
void ReceivedContentCard::place()
{
    const int boxWidth = std::max(1, std::min(kMaxWidth, width() - kOuter.left() - kOuter.right()));
    const int boxHeight = m_box->layout()->heightForWidth(boxWidth);
    m_box->setGeometry((width() - boxWidth) / 2, kOuter.top(), boxWidth, boxHeight);
}

void ReceivedContentCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Comes before `refresh`, which measures the description against a label width that follows
    // from the box's width.
    place();
    refresh();
}

void ReceivedContentCard::changeEvent(QEvent* event)
{
    // The label palettes and the arrow pixmap hold colours copied from the theme, so they must be
    // rebuilt; the box, mark and badge read the theme whenever they paint.
    if (isThemeEvent(event->type()))
        refresh();
    QWidget::changeEvent(event);
}

} // namespace orvanta
