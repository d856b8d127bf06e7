/*
 * Draws the home's header band and keeps its form in step with the layout's density, the window's
 * height, the theme and the language. build() picks the compact or the full form, throws away the
 * previous band widget and makes a new one with everything on it; recolor() then finds the name
 * and tagline by object name and tints them. Events decide which of the two runs: changes of form,
 * language, font or style rebuild, other theme changes just recolour. In the full form the two
 * buttons lie outside the layout, so m_placeCorners must run again whenever the band's width
 * changes. The contours are cached in a pixmap keyed by colour and pixel size.
 */
#include "home/ui/brand_banner.h"

#include "app_localizations.h"
#include "shell/frame_callbacks.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"
#include "ui/shared/button_help.h"
#include "ui/shared/sign_in_artwork.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/brand_colors.h"
#include "ui/theme/orvanta_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kPersonOutline = 0xe7ff;
constexpr char32_t kMoreHorizontal = 0xe5d3;

// The band itself: the header gradient, with the contours over it in the full form.
class BannerSurface : public QWidget {
public:
    BannerSurface(bool compact, QWidget* parent)
        : QWidget(parent)
        , m_compact(compact)
    {
        setObjectName(QStringLiteral("brand-banner-surface"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const BrandColors colors = BrandBanner::colorsOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, colors.headerStart);
        gradient.setColorAt(1, colors.headerEnd);
        painter.fillPath(shape(QSizeF(size())), gradient);
        if (m_compact)
            return;
        // The drawing is kept until its colour or the size changes. Drawing it is the larger part of
        // the home's first frame; a start shows the band without it and adds it on the next frame.
        const QColor line = withOpacity(colors.headerForeground, 0.065);
        const qreal dpr = devicePixelRatioF();
        // The cache is sized in device pixels to stay sharp on scaled screens: a 400 x 104 band at
        // a ratio of 1.5 needs 600 x 156. A move to a screen with another ratio changes this size
        // and so forces a redraw.
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (m_contours.isNull() || m_contourColor != line || m_contours.size() != pixels) {
            if (firstPageHeld()) {
                // The band may be painted several times while the first page is held; the flag
                // lets one callback be registered for all of them.
                if (!m_contoursWaiting) {
                    m_contoursWaiting = true;
                    afterFirstPage(this, [this] {
                        m_contoursWaiting = false;
                        update();
                    });
                }
                return;
            }
            m_contours = QPixmap(pixels);
            m_contours.setDevicePixelRatio(dpr);
            m_contours.fill(Qt::transparent);
            QPainter contours(&m_contours);
            contours.setRenderHint(QPainter::Antialiasing);
            // The largest oval is 414 high, far beyond a band of about 104, so the drawing is cut
            // to the rounded outline or lines would show outside the corners.
            contours.setClipPath(shape(QSizeF(size())));
            paintBannerContours(&contours, QSizeF(size()), line);
            m_contourColor = line;
        }
        painter.drawPixmap(0, 0, m_contours);
    }

private:
    QPainterPath shape(const QSizeF& size) const
    {
        const qreal radius = m_compact ? 12 : 20;
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(), size), radius, radius);
        return path;
    }

    bool m_compact;
    bool m_contoursWaiting = false;
    QPixmap m_contours;
    QColor m_contourColor;
};

// The product name on one line, drawn smaller when the row is too narrow for it.
class FittedName : public QWidget {
public:
    // Text and font are fixed for the widget's life; a new font reaches it through a rebuild of
    // the band. The colour comes later through setColor(), called from recolor().
    FittedName(const QString& text, const QFont& font, QWidget* parent)
        : QWidget(parent)
        , m_text(text)
        , m_font(font)
    {
        setObjectName(QStringLiteral("brand-header-name"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    QSize sizeHint() const override
    {
        // The spare 2 matches the one in paintEvent. An advance of 101.3 gives a hint of 104
        // against a natural width of 103.3, so at its hinted width the name is drawn unscaled.
        const QFontMetricsF metrics(m_font);
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 2, int(std::ceil(metrics.height())));
    }
    // A width of 1 lets the layout squeeze the name below its text, which is what makes the
    // scaling in paintEvent take effect; the height stays that of the full-size font.
    QSize minimumSizeHint() const override { return { 1, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const qreal natural = QFontMetricsF(m_font).horizontalAdvance(m_text) + 2;
        painter.setPen(m_color);
        painter.setFont(m_font);
        if (natural > width()) {
            // Scaling works from the top left, so the text is first moved down by half the height
            // it loses. With a natural width of 120 in 90 pixels the scale is 0.75; a height of 32
            // shrinks to 24 and the offset is 4, leaving 4 above and below.
            const qreal scale = width() / natural;
            painter.translate(0, height() * (1 - scale) / 2);
            painter.scale(scale, scale);
        }
        painter.drawText(QRectF(0, 0, std::max<qreal>(natural, width()), height()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
};

class LogoView : public QWidget {
public:
    LogoView(QSize size, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("brand-header-logo"));
        // The fixed size makes the name, not the logo, give way in a narrow row.
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintArtwork(&painter, Artwork::orvantaLogo, QRectF(rect()));
    }
};

QFont nameFont(const QWidget* context, qreal size, int weight, qreal letterSpacing)
{
    const ThemeData& theme = Theme::of(context);
    TextStyle style { size, weight, letterSpacing, size * 1.2 };
    return style.font(theme.fontFamilies);
}

} // namespace

void paintBannerContours(QPainter* painter, const QSizeF& size, const QColor& color)
{
    painter->save();
    QPen pen(color, 1.3);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The origin moves before the turn, so the ovals rotate about their own centre and not about
    // the band's corner.
    painter->translate(size.width() * 0.85, size.height() * 0.5);
    // QPainter::rotate takes degrees: 0.45 radians is about 25.8.
    painter->rotate(0.45 * 180.0 / M_PI);
    // drawEllipse takes radii, hence the halving: d = 18 gives radii of 13.5 and 18, an oval 27
    // wide and 36 high.
    for (int d = 18; d <= 210; d += 27)
        painter->drawEllipse(QPointF(0, 0), 1.5 * d / 2, 2.0 * d / 2);
    painter->restore();
}

BrandColors BrandBanner::colorsOf(const QWidget* context)
{
    if (const BrandColors* colors = BrandColors::of(Theme::of(context)))
        return *colors;
    // Built on the first call that finds no brand colours in the theme, then kept for later calls.
    static const ThemeData fallback = orvantaTheme(Appearance {});
    if (const BrandColors* colors = BrandColors::of(fallback))
        return *colors;
    return BrandColors::forLayout(AppLayout::classic);
}

BrandBanner::BrandBanner(
    std::function<void()> onAccount, std::function<void()> onConfigurationMenu, QWidget* parent)
    : QWidget(parent)
    , m_onAccount(std::move(onAccount))
    , m_onConfigurationMenu(std::move(onConfigurationMenu))
{
    // The banner repaints on its own: the key names that layer.
    setObjectName(QStringLiteral("brand-header-preview"));
    // The rounded corners and the margins round the band are left unpainted, so whatever lies
    // behind the banner has to be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 6);
    AppearanceScope::watch(this, [this] {
        if (wantsCompactForm() != m_compact)
            build();
    });
    build();
}

bool BrandBanner::compactFormFor(bool compactLayout, int windowHeight)
{
    // A height of 699 gives the compact form and 700 the full one; with 0 the layout alone
    // decides.
    return compactLayout || (windowHeight > 0 && windowHeight < kShortWindowHeight);
}

bool BrandBanner::wantsCompactForm() const
{
    const QWidget* top = window();
    // A window that is not visible yet, or a banner that is its own window, counts as height 0.
    // showEvent() asks again once there is a real window.
    const int height = top && top != this && top->isVisible() ? top->height() : 0;
    return compactFormFor(AppearanceScope::isCompact(this), height);
}

void BrandBanner::rebuildIfFormChanged()
{
    // A drag of the window's edge sends many resizes; while one rebuild is queued, further ones
    // add nothing.
    if (m_rebuildPending || wantsCompactForm() == m_compact)
        return;
    // Not inside the window's resize: the band's layout is being used right then.
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuildPending = false;
            // Checked again because the window may have changed since the call was queued: going
            // from 720 to 690 and back to 710 before it runs leaves the full form as it is.
            if (wantsCompactForm() != m_compact)
                build();
        },
        Qt::QueuedConnection);
}

// Stays long: a straight list of the banner's widgets, top to bottom.
void BrandBanner::build()
{
    // Set before anything is made, since the surface, the name widget and the layout below all
    // depend on it.
    m_compact = wantsCompactForm();
    // m_placeCorners still holds raw pointers into the deleted band at this point, so both
    // branches below must replace it. Placement calls queued on the old surface are dropped with
    // it.
    if (m_surface) {
        layout()->removeWidget(m_surface);
        delete m_surface;
    }
    const AppLocalizations& texts = textsOf(this);
    auto* surface = new BannerSurface(m_compact, this);
    m_surface = surface;
    layout()->addWidget(surface);

    const auto makeButton = [this](char32_t icon, const QString& text, const char* key,
                                const std::function<void()>& action, QWidget* parent) {
        // The settings open from anywhere on the home with the desktop's Preferences key too.
        const QString hint = qstrcmp(key, "configuration-menu-button") == 0
            ? withShortcut(text, preferencesShortcut())
            : text;
        auto* button = new IconButton(icon, hint);
        button->setObjectName(QString::fromLatin1(key));
        button->setAccessibleName(text);
        button->setMinimumSize(44, 44);
        // The callback is copied into the connection, which outlives this lambda's arguments. An
        // empty callback makes the click do nothing.
        connect(button, &QToolButton::clicked, this, [action] {
            if (action)
                action();
        });
        // The hint can differ from the plain text for the settings button alone. The shortcut is
        // the button's child, so it goes when the button does.
        if (hint != text) {
            auto* shortcut = new QShortcut(preferencesShortcut(), button);
            shortcut->setContext(Qt::WindowShortcut);
            // Going through click() gives the key the same path as the mouse, and a disabled
            // button ignores both.
            connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
        }
        auto* help = new ButtonHelp(hint, button, parent);
        // The button is kept for recolouring, the help widget around it is what gets placed.
        return std::pair<IconButton*, QWidget*>(button, help);
    };

    auto* header = new QWidget(surface);
    header->setObjectName(QStringLiteral("brand-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setSpacing(0);
    // The full form shrinks a name that does not fit; the compact row lets it wrap instead.
    QWidget* name = nullptr;
    if (m_compact) {
        auto* label = new WrappedLabel(QStringLiteral("Orvanta"), header);
        label->setObjectName(QStringLiteral("brand-header-name"));
        label->setFont(nameFont(this, 18, 700, 0));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        name = label;
    } else {
        name = new FittedName(QStringLiteral("Orvanta"), nameFont(this, 26, 600, -0.6), header);
    }
    const QString accountText = texts.account();
    const QString settingsText = texts.configurationMenu();

    const auto [account, accountHelp]
        = makeButton(kPersonOutline, accountText, "account-button", m_onAccount, surface);
    const auto [settings, settingsHelp] = makeButton(
        kMoreHorizontal, settingsText, "configuration-menu-button", m_onConfigurationMenu, surface);
    m_account = account;
    m_settings = settings;
    QWidget* accountCorner = accountHelp;
    QWidget* settingsCorner = settingsHelp;

    if (!m_compact) {
        surface->setMinimumHeight(104);
        auto* column = new QVBoxLayout(surface);
        column->setContentsMargins(12, 24, 12, 8);
        column->setSpacing(0);
        // Keeps the centred name clear of the corners: with the column's 12 the row starts 52 in,
        // while a button 44 wide placed at 6 ends at 50.
        headerRow->setContentsMargins(40, 0, 40, 0);
        headerRow->addStretch();
        headerRow->addWidget(new LogoView(QSize(42, 46), header));
        headerRow->addSpacing(8);
        headerRow->addWidget(name);
        headerRow->addStretch();
        column->addWidget(header);
        column->addSpacing(4);
        auto* tagline = new WrappedLabel(texts.bannerTagline(), surface);
        tagline->setObjectName(QStringLiteral("brand-header-tagline"));
        tagline->setAlignment(Qt::AlignCenter);
        tagline->setWordWrap(true);
        QFont font = nameFont(this, 12, 400, 0);
        tagline->setFont(font);
        column->addWidget(tagline);
        // The buttons stand over the band's corners, outside its layout.
        surface->installEventFilter(this);
        // Outside a layout nothing sizes these widgets, so they are sized here first; the trailing
        // one's position depends on its width.
        const auto place = [surface, accountCorner, settingsCorner] {
            accountCorner->adjustSize();
            settingsCorner->adjustSize();
            // The account leads and the menu trails, in the reading direction.
            const Qt::LayoutDirection direction = surface->layoutDirection();
            accountCorner->move(
                QStyle::visualRect(direction, surface->rect(), QRect(QPoint(6, 2), accountCorner->size()))
                    .topLeft());
            // In a band 400 wide, a corner of 44 lands at 350, or at 6 when the direction is right
            // to left.
            settingsCorner->move(QStyle::visualRect(direction, surface->rect(),
                QRect(QPoint(surface->width() - 6 - settingsCorner->width(), 2), settingsCorner->size()))
                                     .topLeft());
            // The tagline is made after the corners and would otherwise stack above them.
            accountCorner->raise();
            settingsCorner->raise();
        };
        m_placeCorners = place;
        place();
        // Built again while shown (the window grew tall enough), the band is laid out after this:
        // the corners follow once it has its width.
        QMetaObject::invokeMethod(surface, place, Qt::QueuedConnection);
    } else {
        surface->setMinimumHeight(0);
        auto* row = new QHBoxLayout(surface);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(0);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->addStretch();
        headerRow->addWidget(new LogoView(QSize(25, 29), header));
        headerRow->addSpacing(6);
        headerRow->addWidget(name);
        headerRow->addStretch();
        row->addWidget(accountCorner);
        row->addWidget(header, 1);
        row->addWidget(settingsCorner);
        // The row's layout places the buttons here; null tells eventFilter() there is nothing to
        // move.
        m_placeCorners = nullptr;
    }
    // Has to follow the making of the name and tagline, which it looks up on the new surface.
    recolor();
    // A surface made while the banner is hidden shows with it; showing it now would lay it out at
    // once, and again when the banner is placed.
    if (isVisible())
        surface->show();
    // The two forms differ in height, so the layout around the banner must ask for its size again.
    updateGeometry();
}

void BrandBanner::recolor()
{
    const BrandColors colors = colorsOf(this);
    for (IconButton* button : { m_account, m_settings })
        if (button)
            button->setIconColor(colors.headerForeground);
    QWidget* name = m_surface->findChild<QWidget*>(QStringLiteral("brand-header-name"));
    // FittedName has no Q_OBJECT macro, so qobject_cast cannot tell it apart. It paints with its
    // own colour, while the compact form's label takes its colour from the palette.
    if (auto* fitted = dynamic_cast<FittedName*>(name))
        fitted->setColor(colors.headerForeground);
    const auto paint = [](QWidget* label, const QColor& color) {
        if (!label)
            return;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    if (qobject_cast<QLabel*>(name))
        paint(name, colors.headerForeground);
    // The compact form has no tagline; the lookup then gives null and paint() skips it.
    paint(m_surface->findChild<QLabel*>(QStringLiteral("brand-header-tagline")), colors.headerMuted);
    m_surface->update();
}

bool BrandBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        rebuildIfFormChanged();
        // The surface is the call's context: if the rebuild queued just before replaces the band,
        // this call vanishes with the old surface instead of moving deleted widgets.
        if (m_placeCorners && m_surface)
            QMetaObject::invokeMethod(m_surface, m_placeCorners, Qt::QueuedConnection);
        // The resize is only observed; the window still has to handle it itself.
        return false;
    }
    if (watched == m_surface && event->type() == QEvent::Resize && m_placeCorners)
        m_placeCorners();
    return QWidget::eventFilter(watched, event);
}

void BrandBanner::changeEvent(QEvent* event)
{
    // The tagline is the catalogue's: a new language builds the band again.
    if (event->type() == QEvent::LanguageChange && m_surface)
        build();
    else if (isThemeEvent(event->type()) && m_surface) {
        // The fonts are worked out and handed over in build(), so recolouring would leave the old
        // ones in place.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            build();
        else
            recolor();
    }
    QWidget::changeEvent(event);
}

void BrandBanner::showEvent(QShowEvent* event)
{
    // The window is known for sure only when the banner shows, and may differ after a move to
    // another parent, so the filter is taken off the previous window before the new one is
    // watched.
    if (QWidget* top = window(); top != this && top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    // A form chosen before the window was visible ignored its height, so a short window is caught
    // here.
    if (wantsCompactForm() != m_compact)
        build();
    QWidget::showEvent(event);
}

} // namespace orvanta
