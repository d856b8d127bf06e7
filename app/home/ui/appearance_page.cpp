/*
 * Lets the user choose density, colour layout, typeface and background photo, and shows which are
 * in force. The controls are not the source of truth: a click starts a detached coroutine that
 * asks the AppearanceState to store the choice, and refresh() copies the state's values back into
 * the controls. The state's notifications run refresh() too. While the state is busy the choices
 * are disabled, and the photo section is a separate widget that is replaced when the signed-in
 * user changes.
 */
#include "home/ui/appearance_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "home/ui/appearance_wallpaper_settings.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/sign_in_artwork.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/brand_colors.h"
#include "ui/theme/orvanta_theme.h"
#include "ui/theme/typefaces.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr int kAppearanceMaxWidth = 680;
const QString kDensityClassic = QStringLiteral("classic");
const QString kDensityCompact = QStringLiteral("compact");

QLabel* appearanceSectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::of(parent).text.titleMedium.font(Theme::of(parent).fontFamilies));
    label->setWordWrap(true);
    return label;
}

// The families a typeface row is drawn in. When resolvedFontFamily() gives an empty name, the row
// falls back to the page's own families.
QStringList typefaceFamilies(AppTypeface typeface, const QStringList& themeFamilies)
{
    const QString family = resolvedFontFamily(typeface);
    return family.isEmpty() ? themeFamilies : QStringList { family };
}

} // namespace

LayoutChoiceCard::LayoutChoiceCard(AppLayout layout, QWidget* parent)
    : QAbstractButton(parent)
    , m_layout(layout)
{
    setObjectName(QStringLiteral("layout-") + storedName(layout));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setText(layoutLabel(layout, textsOf(this)));
    setAccessibleName(text());
}

void LayoutChoiceCard::setAppearance(const Appearance& current)
{
    m_current = current;
    // Checked is what assistive technology reads as "selected".
    setChecked(current.layout == m_layout);
    // setChecked() repaints just when the check changes, but a new typeface alters the look of
    // unselected cards too.
    update();
}

QSize LayoutChoiceCard::sizeHint() const
{
    return { 280, 72 };
}

void LayoutChoiceCard::paintEvent(QPaintEvent*)
{
    const ThemeData& current = Theme::of(this);
    // Two themes are at work: the card's own colours its background, swatch and text, while the
    // selection outline and focus ring use the page's, so they match the controls around the card.
    const ThemeData own = orvantaTheme(Appearance { m_layout, m_current.typeface });
    // Read from the stored appearance and not from isChecked(), which a click flips before the
    // state has accepted the choice.
    const bool selected = m_current.layout == m_layout;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.6);
    // A 2 px pen reaches 1 px outside its path, so this inset keeps the selected outline within
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setBrush(own.scaffoldBackground);
    painter.setPen(selected ? QPen(current.colors.primary, 2) : QPen(current.colors.outline, 1));
    painter.drawRoundedRect(box, 14, 14);

    const QRectF swatch(box.left() + 12, box.center().y() - 22, 52, 44);
    const BrandColors* brand = BrandColors::of(own);
    painter.setBrush(brand ? brand->headerStart : own.colors.primary);
    painter.setPen(QPen(own.colors.outline, 1));
    painter.drawRoundedRect(swatch, 9, 9);
    paintArtwork(
        &painter, Artwork::orvantaLogo, QRectF(swatch.center().x() - 15, swatch.center().y() - 18, 30, 36));

    const QRectF markBox(box.right() - 12 - 24, box.center().y() - 12, 24, 24);
    // Starts 14 px after the swatch and ends 10 px before the mark. In a 280 px wide card the
    // swatch ends at 65 and the mark starts at 243, so the text runs from 79 to 233.
    const QRectF textBox(swatch.right() + 14, box.top(), markBox.left() - swatch.right() - 24, box.height());
    painter.setFont(own.text.titleMedium.font(own.fontFamilies));
    painter.setPen(own.colors.onSurface);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextWordWrap, text());

    const QPixmap mark = selected
        ? materialIconPixmap(MaterialIcons::checkCircle, own.colors.primary, 24, devicePixelRatioF())
        : materialIconPixmap(
            MaterialIcons::radioUnchecked, own.colors.onSurfaceVariant, 24, devicePixelRatioF());
    painter.drawPixmap(markBox.topLeft(), mark);
    if (hasFocus()) {
        // Without this the ring would be filled with the last brush set and cover the text.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(current.colors.primary, 1, Qt::DashLine));
        painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), 12, 12);
    }
}

// Stays long: a straight list of the page's widgets, top to bottom.
AppearancePage::AppearancePage(AppearanceState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state ? state : AppearanceScope::of(parent))
{
    setObjectName(QStringLiteral("appearance-page"));
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(texts.appearance(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(holder);
    column->setMaximumWidth(kAppearanceMaxWidth);
    // The column takes the width up to its maximum; the stretches share what is left.
    centre->addStretch(1);
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    scroll->setWidget(holder);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(appearanceSectionTitle(texts.chooseDensity(), column));
    layout->addSpacing(10);
    m_density = new SegmentedChoice(
        { { kDensityClassic, texts.layoutClassic(), 0, QStringLiteral("appearance-density-classic") },
            { kDensityCompact, texts.layoutCompact(), 0, QStringLiteral("appearance-density-compact") } },
        false, true, column);
    m_density->setObjectName(QStringLiteral("appearance-density"));
    connect(m_density, &SegmentedChoice::selectionChanged, this,
        [this](const QSet<QString>& selected) { chooseCompact(selected.contains(kDensityCompact)); });
    layout->addWidget(m_density);
    layout->addSpacing(20);

    layout->addWidget(appearanceSectionTitle(texts.chooseLayout(), column));
    layout->addSpacing(10);
    for (AppLayout option : kAppLayouts) {
        auto* card = new LayoutChoiceCard(option, column);
        // The card replaces the layout alone. The typeface is read from the state at click time,
        // so a change of typeface made since the page was built is not undone.
        connect(card, &QAbstractButton::clicked, this, [this, option] {
            if (m_state)
                choose(Appearance { option, m_state->value().typeface });
        });
        m_layouts << card;
        layout->addWidget(card);
        layout->addSpacing(10);
    }
    layout->addSpacing(10);
    // Keeps the photo section's place between the layouts and the typefaces, so
    // refreshWallpaperCard() can swap the widget without touching the rest of the column.
    m_wallpaperSlot = new QVBoxLayout;
    m_wallpaperSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_wallpaperSlot);
    layout->addSpacing(20);

    layout->addWidget(appearanceSectionTitle(texts.chooseTypeface(), column));
    layout->addSpacing(10);
    const ThemeData& theme = Theme::of(this);
    for (AppTypeface typeface : kAppTypefaces) {
        auto* button = new AppButton(ButtonVariant::outlined, QString(), column);
        button->setObjectName(QStringLiteral("typeface-") + storedName(typeface));
        button->setAccessibleName(typefaceLabel(typeface, texts));
        button->setMinimumHeight(56);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(16, 6, 16, 6);
        const QStringList families = typefaceFamilies(typeface, theme.fontFamilies);
        auto* sample = new QLabel(QStringLiteral("Aa"), button);
        QFont sampleFont = TextStyle { 22, 600, 0, 28 }.font(families);
        sample->setFont(sampleFont);
        auto* name = new QLabel(typefaceLabel(typeface, texts), button);
        name->setFont(theme.text.labelLarge.font(families));
        QLabel* check = new ThemedGlyphLabel(MaterialIcons::check, &ColorScheme::primary, 20, button);
        check->setObjectName(QStringLiteral("typeface-check"));
        for (QLabel* label : { sample, name, check }) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, theme.colors.primary);
            label->setPalette(palette);
        }
        row->addWidget(sample);
        row->addSpacing(18);
        row->addWidget(name, 1);
        row->addWidget(check);
        connect(button, &QPushButton::clicked, this, [this, typeface] {
            if (m_state)
                choose(Appearance { m_state->value().layout, typeface });
        });
        // Both lists grow in kAppTypefaces order. refresh() uses one index for the two lists and
        // the array, so they must stay in step.
        m_typefaces << button;
        m_typefaceChecks << check;
        layout->addWidget(button);
        layout->addSpacing(10);
    }
    m_progress = new CircularProgress(column);
    m_progress->setObjectName(QStringLiteral("appearance-progress"));
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addStretch(1);

    if (m_state)
        listenWhileAlive(m_state, this, [this] { refresh(); });
    // Must come last: refresh() uses the controls built above and creates the photo section in its
    // slot. Without a state it shows the default appearance.
    refresh();
}

bool AppearancePage::progressShown() const
{
    // isVisible() would be false while the page itself is not shown; isHidden() reflects what
    // refresh() last set.
    return !m_progress->isHidden();
}

// Works from the window's width, not the page's. At 450 px, a text factor of 1.5 gives 300 and the
// segments sit side by side; a factor of 2 gives 225 and they are stacked.
void AppearancePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int windowWidth = window() ? window()->width() : width();
    m_density->setVertical(!densitySideBySide(windowWidth, TextScaler::of(this).factor));
}

void AppearancePage::refresh()
{
    const Appearance current = m_state ? m_state->value() : Appearance {};
    const bool busy = m_state && m_state->busy();
    // A control that is disabled while it has the keyboard hands it to the next one, and the scroll
    // area scrolls that into view: each choice made the page jump to the background photo's row
    // and left that row marked. The page itself holds the keyboard while the choice is saved, and
    // gives it back to the control after.
    QWidget* focused = window() ? window()->focusWidget() : nullptr;
    const bool focusedChoice = focused
        && (focused == m_density || m_density->isAncestorOf(focused) || m_layouts.contains(focused)
            || m_typefaces.contains(focused));
    // The focus has to move before the setEnabled() calls below. A second refresh during the same
    // save finds the focus on the page, so the remembered control is kept.
    if (busy && focusedChoice) {
        m_focusWhileBusy = focused;
        setFocus(Qt::OtherFocusReason);
    }
    m_density->setSelected({ m_state && m_state->compact() ? kDensityCompact : kDensityClassic });
    m_density->setEnabled(!busy);
    for (LayoutChoiceCard* card : m_layouts) {
        card->setAppearance(current);
        card->setEnabled(!busy);
    }
    for (int i = 0; i < m_typefaces.size(); ++i) {
        m_typefaces[i]->setEnabled(!busy);
        m_typefaceChecks[i]->setVisible(kAppTypefaces[size_t(i)] == current.typeface);
    }
    m_progress->setVisible(busy);
    refreshWallpaperCard();
    if (!busy && m_focusWhileBusy) {
        // The focus goes back only if the page still has it; if the user has moved elsewhere
        // meanwhile, it stays there. The pointer is cleared either way, ready for the next save.
        if (hasFocus() && m_focusWhileBusy->isEnabled())
            m_focusWhileBusy->setFocus(Qt::OtherFocusReason);
        m_focusWhileBusy = nullptr;
    }
}

AppearanceWallpaperSettings* AppearancePage::wallpaperSettings() const
{
    return m_wallpaper;
}

// Does nothing while the owner is unchanged. With nobody signed in a card is still made, with an
// empty owner, so the next sign-in counts as a change.
void AppearancePage::refreshWallpaperCard()
{
    // The card belongs to one user: another user gets a fresh one, with nothing of the last pick.
    const std::optional<QString> user = m_state ? m_state->currentUser() : std::nullopt;
    if (m_wallpaper && m_wallpaper->owner() == user)
        return;
    if (m_wallpaper) {
        // deleteLater() waits for the event loop, so the old card is taken out of the slot and
        // hidden at once; otherwise both would show until then.
        m_wallpaperSlot->removeWidget(m_wallpaper);
        m_wallpaper->hide();
        m_wallpaper->deleteLater();
    }
    m_wallpaper = new AppearanceWallpaperSettings(m_state, this);
    m_wallpaperSlot->addWidget(m_wallpaper);
}

// Page, state and value are passed as parameters because those are copied into the coroutine's
// frame, while captures would end with the lambda object. After the await, the QPointer tells
// whether the page was destroyed during the save.
void AppearancePage::chooseCompact(bool compact)
{
    if (!m_state)
        return;
    auto run = [](QPointer<AppearancePage> page, AppearanceState* state, bool compact) -> QCoro::Task<void> {
        const bool saved = co_await state->selectCompact(compact);
        if (!saved && page)
            showSnackBar(page.data(), textsOf(page.data()).operationFailed());
        // After a failed save the clicked segment could still look chosen, so the stored density
        // is written back.
        if (page)
            page->refresh();
    };
    runDetached(run(QPointer<AppearancePage>(this), m_state, compact), QStringLiteral("density choice"));
}

// Saves layout and typeface together, in the same way as chooseCompact(). Callers must have
// checked m_state, which is used here without a test.
void AppearancePage::choose(const Appearance& appearance)
{
    auto run = [](QPointer<AppearancePage> page, AppearanceState* state,
                   Appearance appearance) -> QCoro::Task<void> {
        const bool saved = co_await state->select(appearance);
        if (!saved && page)
            showSnackBar(page.data(), textsOf(page.data()).operationFailed());
    };
    runDetached(
        run(QPointer<AppearancePage>(this), m_state, appearance), QStringLiteral("appearance choice"));
}

} // namespace orvanta
