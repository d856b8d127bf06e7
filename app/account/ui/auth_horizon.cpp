/*
 * Frames the sign-in screens: a given child sits in a scrolling column beside or below the brand
 * artwork, in a full or a compact "essential" form chosen once at construction. The widgets are
 * built a single time; later changes of width or on-screen keyboard go through arrange(), which
 * shows, hides and resizes them. Texts and colours depend on the catalogue and theme above the
 * frame, so they are looked up again on a parent change, a theme change and a show. ThemedText
 * keeps a plain text with functions that pick its style and colour, and puts off making the rich
 * paragraph until it is needed. A separator and a button style for the same screens complete the
 * set.
 */
#include "account/ui/auth_horizon.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/scroll_content.h"
#include "toolkit/text_direction.h"
#include "ui/shared/sign_in_artwork.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>

namespace orvanta {

namespace {

const QString productName = QStringLiteral("Orvanta");

// The spacing is replaced too: without a second argument it becomes 0, whatever the theme's style
// had.
TextStyle bold(TextStyle style, qreal letterSpacing = 0)
{
    style.weight = 700;
    style.letterSpacing = letterSpacing;
    return style;
}

QColor onSurface(const ThemeData& theme)
{
    return theme.colors.onSurface;
}

QColor muted(const ThemeData& theme)
{
    return theme.colors.onSurfaceVariant;
}

// An empty string means that no catalogue is in reach yet, which callers can take as a sign to
// keep the text they have.
QString catalogueText(const QObject* context, QString (AppLocalizations::*text)() const)
{
    const AppLocalizations* l10n = AppLocalizations::of(context);
    return l10n ? (l10n->*text)() : QString();
}

// Holds a column of at most `maxWidth` centred in whatever width it gets.
QWidget* centredColumn(QWidget* column, int maxWidth, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The weight of 1000 against 1 and 1 gives the column nearly all the width up to its maximum,
    // and the stretches share what is left. A holder of 800 with a maximum of 400 leaves 200 on
    // either side.
    row->addWidget(column, 1000);
    row->addStretch(1);
    return holder;
}

QScrollArea* transparentScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width and its long texts wrap, so there is no
    // sideways scrolling to offer.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}

// The brand panel of the wide full frame: gradient, contours, mark and taglines.
class HorizonBrandPanel : public QWidget {
public:
    explicit HorizonBrandPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("auth-horizon-brand"));
        // Not part of the column, because it lies behind all of it; resizeEvent gives it its
        // place.
        contours = new ContoursLayer(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(56, 48, 56, 48);
        column->addStretch(1);
        auto* mark = new QHBoxLayout;
        mark->setSpacing(14);
        mark->addWidget(new ArtworkView(Artwork::orvantaLogo, 56, this));
        mark->addWidget(new ThemedText(
            productName, [](const ThemeData& t) { return bold(t.text.headlineSmall); }, onSurface, this));
        mark->addStretch(1);
        column->addLayout(mark);
        column->addSpacing(28);
        // Created empty: the wording comes from AuthHorizon::refreshTexts once a catalogue is
        // found.
        banner = new ThemedText(
            QString(),
            [](const ThemeData& t) {
                TextStyle style = t.text.displayLarge;
                style.weight = 600;
                return style;
            },
            onSurface, this);
        banner->setLineHeight(1.25);
        banner->setWordWrap(true);
        column->addWidget(banner);
        column->addSpacing(18);
        tagline = new ThemedText(
            QString(), [](const ThemeData& t) { return t.text.titleLarge; }, muted, this);
        tagline->setLineHeight(1.6);
        tagline->setWordWrap(true);
        column->addWidget(tagline);
        column->addSpacing(28);
        column->addWidget(new ArtworkView(Artwork::orvantaLogo, 140, this), 0, Qt::AlignTrailing);
        column->addStretch(1);
    }

    // Open to AuthHorizon, which words the two texts and colours the contours. The panel owns them
    // as child widgets.
    ContoursLayer* contours;
    ThemedText* banner;
    ThemedText* tagline;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // No layout manages the contours, so they are fitted to the panel by hand and kept beneath
        // the mark and the texts.
        contours->setGeometry(rect());
        contours->lower();
        QWidget::resizeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        // Both colours are partly transparent, so the backdrop painted by the frame shows through
        // the gradient.
        fill.setColorAt(0, withOpacity(theme.colors.primaryContainer, 0.35));
        fill.setColorAt(1, withOpacity(theme.colors.primary, 0.16));
        painter.fillRect(rect(), fill);
    }
};

} // namespace

ThemedText::ThemedText(const QString& text, StylePick style, ColorPick color, QWidget* parent)
    : WrappedLabel(parent)
    , m_text(text)
    , m_style(std::move(style))
    , m_color(std::move(color))
{
    // The label's own text() is the generated markup; the text as given stays in m_text, and the
    // paragraph is made from that.
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    refresh();
}

void ThemedText::setPlainText(const QString& text)
{
    // The frame sets its texts again at each show, mostly to what they already are; returning here
    // saves laying the paragraph out again.
    if (text == m_text)
        return;
    m_text = text;
    refresh();
}

void ThemedText::setLineHeight(qreal factor)
{
    m_lineHeight = factor;
    refresh();
}

// Two picking functions cannot be compared, so a call marks the paragraph as out of date even when
// the style is the same.
void ThemedText::setStyle(StylePick style)
{
    m_style = std::move(style);
    refresh();
}

void ThemedText::setVisible(bool visible)
{
    // Laid out with the text it shows, not the one it had while it was hidden.
    if (visible && m_stale)
        apply();
    QLabel::setVisible(visible);
}

QSize ThemedText::sizeHint() const
{
    // Qt declares the measuring functions const, yet a size is right only for the current
    // paragraph, so the postponed work is done at this point. The two functions below do the same.
    const_cast<ThemedText*>(this)->applyIfLaidOut();
    return QLabel::sizeHint();
}

QSize ThemedText::minimumSizeHint() const
{
    const_cast<ThemedText*>(this)->applyIfLaidOut();
    return QLabel::minimumSizeHint();
}

int ThemedText::heightForWidth(int width) const
{
    const_cast<ThemedText*>(this)->applyIfLaidOut();
    return WrappedLabel::heightForWidth(width);
}

bool ThemedText::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    // From here on the label has its place and style, and a later refresh() may make the paragraph
    // at once instead of waiting to be measured.
    if (event->type() == QEvent::Polish) {
        m_polished = true;
        applyIfLaidOut();
    }
    return handled;
}

void ThemedText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // apply() sets the font and the palette, and Qt reports both back through this function; the
    // flag keeps that from starting another refresh. The direction matters because it is written
    // into the paragraph.
    if (!m_refreshing && (isThemeEvent(event->type()) || event->type() == QEvent::LayoutDirectionChange))
        refresh();
}

void ThemedText::showEvent(QShowEvent* event)
{
    // Labels made before their screen joined the themed tree take its colours now.
    refresh();
    QLabel::showEvent(event);
}

void ThemedText::refresh()
{
    // Assistive tools get the plain text, not the markup the label holds.
    if (accessibleName() != m_text)
        setAccessibleName(m_text);
    // Stays set until apply() runs. Before the label is polished, updateGeometry() below makes the
    // layout ask for sizes again, and that request brings the paragraph about.
    m_stale = true;
    // Every paragraph set is parsed and laid out at once. A screen sets its texts and styles while
    // it is built and again once it finds its theme and catalogue, and many of its labels stay
    // hidden: the paragraph is made once the label is polished in its screen and not hidden, or
    // when it is measured or shown.
    if (m_polished)
        applyIfLaidOut();
    else
        updateGeometry();
}

void ThemedText::applyIfLaidOut()
{
    if (!m_stale)
        return;
    // A label under a hidden part of its screen is not measured either; it is shown with that part.
    for (const QWidget* widget = this; widget; widget = widget->parentWidget()) {
        // For the label itself, being hidden in whatever way is enough. An ancestor counts when it
        // was hidden by an explicit call; one that has merely not been shown yet is hidden as
        // well, but its layout is already being measured. In the wide frame, the name inside the
        // hidden narrow brand is therefore left alone.
        if (widget->isHidden() && (widget == this || widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            return;
        // What lies above the window has no part in its layout.
        if (widget->isWindow())
            break;
    }
    apply();
}

void ThemedText::apply()
{
    // Cleared before anything is set, so that a size request caused by the calls below does not
    // lead back into this function.
    m_stale = false;
    m_refreshing = true;
    const ThemeData& theme = Theme::of(this);
    const TextStyle style = m_style(theme);
    setFont(style.font(theme.fontFamilies));
    // Starts from the label's present palette and changes the one role QLabel draws its text in.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_color(theme));
    setPalette(palette);
    // The paragraph reads in the language's direction, whatever script the text begins with, and
    // names in another script keep their place in it.
    const Qt::LayoutDirection direction = layoutDirection();
    // Escaping comes before any tag is added, so that characters such as < and & in the text
    // appear as written. The line breaks follow, because <br> would otherwise be escaped too:
    // "a<b", a newline and "c" become "a&lt;b<br>c".
    QString html = isolateEmbeddedRuns(m_text, direction).toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // A factor of 1.25 becomes "line-height:125%"; 0 or less leaves the height to the font.
    const QString lineHeight
        = m_lineHeight > 0 ? QStringLiteral(" line-height:%1%;").arg(qRound(m_lineHeight * 100)) : QString();
    // The three values go in with a single call, so a percent sign followed by a digit in the text
    // is not taken for a place to fill.
    html = QStringLiteral("<p dir=\"%1\" style=\"margin:0;%2\">%3</p>")
               .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"), lineHeight,
                   html);
    // Setting a text makes QLabel parse and lay it out, so this is skipped when only the font or
    // the colour has changed.
    if (html != text())
        setText(html);
    m_refreshing = false;
}

EssentialAccessSeparator::EssentialAccessSeparator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("essential-access-separator"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto line = [this] {
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        divider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return divider;
    };
    // The lines on both sides have the same weight, which keeps the word in the middle.
    row->addWidget(line(), 1);
    // The English word stands until refresh() finds a catalogue, so the separator is not blank
    // before it has been placed.
    m_text = new ThemedText(
        QStringLiteral("or"), [](const ThemeData& t) { return t.text.bodySmall; }, muted, this);
    row->addWidget(m_text);
    row->addWidget(line(), 1);
    refresh();
}

QString EssentialAccessSeparator::text() const
{
    return m_text->plainText();
}

void EssentialAccessSeparator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new parent may bring a catalogue within reach.
    if (event->type() == QEvent::ParentChange)
        refresh();
}

void EssentialAccessSeparator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt reports a parent change to the widget that was moved, not to those inside it. If a
    // container of the separator was placed, this is where its text catches up.
    refresh();
}

void EssentialAccessSeparator::refresh()
{
    const QString text = catalogueText(this, &AppLocalizations::authAlternativeSeparator);
    if (!text.isEmpty())
        m_text->setPlainText(text);
}

ButtonStyle essentialAccessButtonStyle(const ThemeData& theme)
{
    // Starts from the theme's filled button, so whatever is not set below follows the theme.
    ButtonStyle style = theme.button(ButtonVariant::filled);
    const ColorScheme& c = theme.colors;
    style.background = c.primary;
    style.foreground = c.onPrimary;
    style.backgroundDisabled = withOpacity(c.primary, 0.12);
    style.foregroundDisabled = withOpacity(c.onSurface, 0.38);
    style.overlay = c.onPrimary;
    style.side = c.primary;
    // The scheme always has an outline role; an unset one falls back to the text colour.
    style.sideDisabled = c.outline.isValid() ? c.outline : c.onSurface;
    style.sideWidth = 1;
    return style;
}

AuthHorizon::AuthHorizon(
    const QString& title, QWidget* child, std::function<void()> back, bool essential, QWidget* parent)
    : QWidget(parent)
    , m_essential(essential)
    , m_child(child)
    , m_backAction(std::move(back))
{
    setObjectName(essential ? QStringLiteral("essential-access") : QStringLiteral("auth-horizon"));
    m_contours = new ContoursLayer(this);
    // Created without a parent because the content it belongs to does not exist yet; whichever
    // builder runs takes it over.
    m_legal = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodySmall; }, muted, nullptr);
    m_legal->setObjectName(QStringLiteral("auth-legal"));
    m_legal->setLineHeight(1.5);
    m_legal->setAlignment(Qt::AlignHCenter);
    m_legal->setWordWrap(true);
    if (essential)
        buildEssential();
    else
        buildFull(title);
    followInputMethod();
    refreshColors();
    // Comes after the builder, since it shows, hides and resizes widgets that the builder creates.
    arrange();
}

// Runs while building, on a parent change and on a show. Without a catalogue the texts stay as
// they are, and the parts that belong to one form of the frame are tested for null.
void AuthHorizon::refreshTexts()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    m_legal->setPlainText(l10n->brand());
    if (m_headerTagline)
        m_headerTagline->setPlainText(l10n->bannerTagline());
    // The cast holds because buildFull is where this pointer is set, and it sets it to a
    // HorizonBrandPanel.
    if (auto* panel = static_cast<HorizonBrandPanel*>(m_brandWide)) {
        panel->banner->setPlainText(l10n->bannerTagline());
        panel->tagline->setPlainText(l10n->tagline());
    }
}

void AuthHorizon::buildFull(const QString& title)
{
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    m_brandWide = new HorizonBrandPanel(this);
    m_brandContours = static_cast<HorizonBrandPanel*>(m_brandWide)->contours;
    // Brand and content share the width 46 to 54: of 1000 pixels they get 460 and 540. When
    // arrange() hides the panel, the content has the whole width.
    frame->addWidget(m_brandWide, 46);

    m_scroll = transparentScroll(this);
    frame->addWidget(m_scroll, 54);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // Together with the stretch at the end this centres the content when it is shorter than the
    // view; when it is longer, both give way and the column scrolls.
    column->addStretch(1);

    m_brandNarrow = new QWidget(body);
    m_brandNarrow->setObjectName(QStringLiteral("auth-horizon-brand-narrow"));
    // A QBoxLayout and not a QVBoxLayout, because arrange() turns it into a row while the keyboard
    // is open.
    m_brandNarrowLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_brandNarrow);
    m_brandNarrowLayout->setContentsMargins(0, 0, 0, 24);
    m_brandNarrowLayout->setSpacing(10);
    m_brandNarrowLogo = new ArtworkView(Artwork::orvantaLogo, 108, m_brandNarrow);
    m_brandNarrowName = new ThemedText(
        productName, [](const ThemeData& t) { return bold(t.text.headlineMedium, -0.7); }, onSurface,
        m_brandNarrow);
    m_brandNarrowLayout->addStretch(1);
    m_brandNarrowLayout->addWidget(m_brandNarrowLogo, 0, Qt::AlignCenter);
    m_brandNarrowLayout->addWidget(m_brandNarrowName, 0, Qt::AlignCenter);
    m_brandNarrowLayout->addStretch(1);
    column->addWidget(m_brandNarrow);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("auth-horizon-content"));
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    // Without a back action there is no button at all, so m_back has to be tested before use
    // elsewhere.
    if (m_backAction) {
        m_back = new IconButton(MaterialIcons::arrowBack, QStringLiteral("Back"), m_content);
        m_back->setObjectName(QStringLiteral("auth-horizon-back"));
        connect(m_back, &QAbstractButton::clicked, this, [this] {
            if (m_backAction)
                m_backAction();
        });
        // Leading, not left, so the button changes sides in a right-to-left language.
        content->addWidget(m_back, 0, Qt::AlignLeading);
    }
    m_title = new ThemedText(
        title, [](const ThemeData& t) { return bold(t.text.headlineSmall, -0.7); }, onSurface, m_content);
    m_title->setObjectName(QStringLiteral("auth-horizon-title"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    content->addWidget(m_title);
    if (m_child)
        content->addWidget(m_child);
    // Adopted here, which gives it an owner and lets it find the theme and catalogue through the
    // content.
    m_legal->setParent(m_content);
    content->addWidget(m_legal);
    column->addWidget(centredColumn(m_content, contentMaxWidth, body));
    column->addStretch(1);
    // In before the content is first measured.
    refreshTexts();
    // The frame paints the content's background itself, with the contours showing through.
    setScrollContentWhenShown(m_scroll, body);
}

void AuthHorizon::buildEssential()
{
    m_scroll = transparentScroll(this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_scroll);

    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    // The direction given here is a starting value; arrange() sets it according to the width. The
    // whole row lies inside the scroll area, so the header scrolls with the content, unlike the
    // wide brand panel of the full frame.
    m_essentialRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_essentialRow->setSpacing(24);
    outer->addLayout(m_essentialRow);
    outer->addStretch(1);

    m_header = new QWidget(body);
    m_header->setObjectName(QStringLiteral("essential-access-header"));
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addStretch(1);
    m_headerLogo = new ArtworkView(Artwork::orvantaLogo, 108, m_header);
    m_headerLogo->setObjectName(QStringLiteral("essential-access-logo"));
    header->addWidget(m_headerLogo, 0, Qt::AlignHCenter);
    auto* name = new ThemedText(
        productName, [](const ThemeData& t) { return bold(t.text.headlineMedium, -0.7); }, onSurface,
        m_header);
    name->setAlignment(Qt::AlignHCenter);
    header->addWidget(name);
    m_headerTagline = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyLarge; }, muted, m_header);
    m_headerTagline->setObjectName(QStringLiteral("essential-access-tagline"));
    m_headerTagline->setAlignment(Qt::AlignHCenter);
    m_headerTagline->setWordWrap(true);
    header->addWidget(m_headerTagline);
    header->addStretch(1);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("essential-access-content"));
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(20);
    if (m_child)
        content->addWidget(m_child);
    m_legal->setParent(m_content);
    content->addWidget(m_legal);

    // The order matters: arrange() sets the weights by position, 0 for the header and 1 for the
    // content.
    m_essentialRow->addWidget(m_header, 46);
    m_essentialRow->addWidget(centredColumn(m_content, contentMaxWidth, body), 54);
    // In before the content is first measured.
    refreshTexts();
    // The frame paints the content's background itself, with the contours showing through.
    setScrollContentWhenShown(m_scroll, body);
}

QString AuthHorizon::title() const
{
    // The compact frame shows no title, so it answers with an empty string, and setTitle has no
    // effect there.
    return m_title ? m_title->plainText() : QString();
}

void AuthHorizon::setTitle(const QString& title)
{
    if (m_title)
        m_title->setPlainText(title);
}

ArtworkView* AuthHorizon::logo() const
{
    if (m_essential)
        return m_headerLogo;
    // Null in the wide full frame, whose brand panel has artwork of its own that arrange() does
    // not resize.
    return isWide() ? nullptr : m_brandNarrowLogo;
}

void AuthHorizon::setBottomInset(int inset)
{
    // A negative inset counts as 0, and an unchanged one ends here without asking for a new
    // arrangement.
    inset = std::max(0, inset);
    if (inset == m_bottomInset)
        return;
    m_bottomInset = inset;
    arrange();
}

void AuthHorizon::followInputMethod()
{
    QInputMethod* method = QGuiApplication::inputMethod();
    if (!method)
        return;
    auto update = [this, method] {
        // A hidden keyboard counts as 0 even if its rectangle still has a height.
        setBottomInset(method->isVisible() ? qRound(method->keyboardRectangle().height()) : 0);
    };
    // Visibility and rectangle are reported by separate signals, so both lead to the same update,
    // which reads the two together. The frame is the context object, so the connections end with
    // it.
    connect(method, &QInputMethod::visibleChanged, this, update);
    connect(method, &QInputMethod::keyboardRectangleChanged, this, update);
}

void AuthHorizon::arrange()
{
    const bool wide = isWide();
    const bool keyboard = keyboardOpen();
    // This runs at each resize, but the layout work below is needed only when the answer to one of
    // the two questions has changed.
    if (m_arrangedWide == int(wide) && m_arrangedKeyboard == int(keyboard))
        return;
    m_arrangedWide = wide;
    m_arrangedKeyboard = keyboard;

    if (m_essential) {
        m_essentialRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Side by side, header and content share the width 46 to 54. Stacked, a weight of 0 leaves
        // them at the height they need.
        m_essentialRow->setStretch(0, wide ? 46 : 0);
        m_essentialRow->setStretch(1, wide ? 54 : 0);
        // The keyboard is asked first: while it is open the logo is 56 in both arrangements.
        // Otherwise it is 160 when wide and 108 when narrow.
        m_headerLogo->setArtworkSize(keyboard ? 56 : (wide ? 160 : 108));
        m_headerTagline->setVisible(!keyboard);
    } else {
        // One of the two brands is shown at a time, and the change of visibility also decides
        // whose texts get laid out.
        m_brandWide->setVisible(wide);
        m_brandNarrow->setVisible(!wide);
        // With the keyboard open, logo and name move onto one line and shrink, which leaves more
        // height for the input fields.
        m_brandNarrowLayout->setDirection(keyboard ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_brandNarrowLogo->setArtworkSize(keyboard ? 40 : 108);
        if (keyboard)
            m_brandNarrowName->setStyle([](const ThemeData& t) { return bold(t.text.titleLarge); });
        else
            m_brandNarrowName->setStyle([](const ThemeData& t) { return bold(t.text.headlineMedium, -0.7); });
    }
    // The contours' colour depends on the width as well as on the theme, so a new arrangement has
    // to set it again.
    refreshColors();
}

QColor AuthHorizon::backdrop(const ThemeData& theme)
{
    return theme.scaffoldBackground.isValid() ? theme.scaffoldBackground : theme.colors.surface;
}

void AuthHorizon::refreshColors()
{
    const ThemeData& theme = Theme::of(this);
    const bool wide = isWide();
    // Behind everything in the narrow full frame and the compact frame; the wide full frame draws
    // its contours on the brand panel only.
    if (m_essential)
        m_contours->setColor(withOpacity(theme.colors.primary, 0.06));
    else
        m_contours->setColor(wide ? QColor(Qt::transparent) : withOpacity(theme.colors.primary, 0.045));
    // Null in the compact frame, which has no brand panel.
    if (m_brandContours)
        m_brandContours->setColor(withOpacity(theme.colors.primary, 0.08));
    // An opaque backdrop covers the whole frame, so the window need not fill it first.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop(theme).alpha() == 255);
    update();
}

void AuthHorizon::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // As in the brand panel, the contours belong to no layout and have to be fitted and lowered by
    // hand.
    m_contours->setGeometry(rect());
    m_contours->lower();
    arrange();
}

void AuthHorizon::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeEvent(event->type()))
        refreshColors();
    if (event->type() == QEvent::ParentChange)
        refreshTexts();
}

void AuthHorizon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A container of the frame may have been placed since the last look, which the frame gets no
    // parent change for, so texts and colours are both fetched again.
    refreshTexts();
    refreshColors();
}

void AuthHorizon::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    // Has to cover the whole widget: with an opaque backdrop, refreshColors has told Qt that
    // nothing needs clearing first, and a spot left out would show stale pixels.
    painter.fillRect(rect(), backdrop(theme));
    // The narrow full frame has no brand panel in view, so it paints a gradient of its own across
    // the frame, from a faint tint at the top left to the plain surface colour.
    if (!m_essential && !isWide()) {
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, withOpacity(theme.colors.primaryContainer, 0.22));
        fill.setColorAt(1, theme.colors.surface);
        painter.fillRect(rect(), fill);
    }
}

} // namespace orvanta
