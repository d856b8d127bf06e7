/*
 * Lets one user switch a background photo on or off, pick, replace or remove it, and set its
 * intensity against a live preview. The stored wallpaper lives in the AppearanceState: each action
 * builds a complete AppearanceWallpaper, sends it there with the user it was made for, and
 * refresh() then copies the stored values into the controls. Three members steer this: one marks
 * signals caused by refresh() itself, one holds the intensity being dragged until its save ends,
 * and one blocks further actions while a photo is being picked.
 */
#include "home/ui/appearance_wallpaper_settings.h"

#include "app_localizations.h"
#include "core/scope.h"
#include "platform/file_selector.h"
#include "services/photo_import_service.h"
#include "services/photo_optimizer.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/wrap_layout.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/appearance_wallpaper_backdrop.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The preview's frame: the page background inside a rounded outline.
class WallpaperPreviewPanel : public QWidget {
public:
    explicit WallpaperPreviewPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("appearance-wallpaper-preview"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(theme.scaffoldBackground);
        painter.setPen(QPen(theme.colors.outline, 1));
        // The half-pixel inset puts the 1 px pen on whole pixels. The preview layout's 1 px
        // margins keep the backdrop from covering this outline.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

std::shared_ptr<ImagePicker> wallpaperPicker(QWidget* context)
{
    // A picker published above the widget wins over the file dialogs. The shared_ptr made here has
    // no owner and deletes nothing, so the publisher must keep the picker alive until the pick is
    // over.
    if (ImagePicker* published = Scope<ImagePicker>::maybeOf(context))
        return std::shared_ptr<ImagePicker>(std::shared_ptr<ImagePicker> {}, published);
    return std::make_shared<FileImagePicker>(desktopFileDialogs(context));
}

} // namespace

// Stays long: a straight list of the section's widgets, top to bottom.
AppearanceWallpaperSettings::AppearanceWallpaperSettings(AppearanceState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_owner(state ? state->currentUser() : std::nullopt)
{
    setObjectName(QStringLiteral("appearance-wallpaper"));
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new ListRow(this);
    row->setTitle(texts.appearanceWallpaper());
    m_toggle = new Switch(row);
    m_toggle->setObjectName(QStringLiteral("appearance-wallpaper-toggle"));
    m_toggle->setCheckable(true);
    m_toggle->setAccessibleName(texts.appearanceWallpaper());
    row->setTrailing(m_toggle);
    row->setOnTap([this] {
        if (m_toggle->isEnabled())
            m_toggle->click();
    });
    // toggled also fires when refresh() sets the switch. Without the flag, merely showing a stored
    // value would start another save or pick.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_refreshing)
            toggled(on);
    });
    column->addWidget(row);

    m_progress = new LinearProgress(this);
    m_progress->setObjectName(QStringLiteral("appearance-wallpaper-progress"));
    column->addWidget(m_progress);

    m_preview = new WallpaperPreviewPanel(this);
    auto* previewLayout = new QVBoxLayout(m_preview);
    previewLayout->setContentsMargins(1, 1, 1, 1);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(16, 12, 16, 12);
    innerLayout->setSpacing(6);
    m_intensityLabel = new QLabel(inner);
    m_intensityLabel->setObjectName(QStringLiteral("appearance-wallpaper-intensity-label"));
    innerLayout->addWidget(m_intensityLabel);
    m_slider = new QSlider(Qt::Horizontal, inner);
    m_slider->setObjectName(QStringLiteral("appearance-wallpaper-intensity"));
    m_slider->setRange(AppearanceWallpaper::kMinIntensity, AppearanceWallpaper::kMaxIntensity);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    // A drag updates the preview on each move and saves once, on release, so the positions passed
    // on the way are not stored.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) { dragged(value); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { released(); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Keys and wheel change the value without a drag: saved at once, one step at a time.
        if (!m_refreshing && !m_slider->isSliderDown())
            stepped(value);
    });
    innerLayout->addWidget(m_slider);
    m_backdrop = new AppearanceWallpaperBackdrop(std::nullopt, inner, m_preview);
    previewLayout->addWidget(m_backdrop);
    column->addSpacing(8);
    column->addWidget(m_preview);

    m_photoGap = new QWidget(this);
    m_photoGap->setFixedHeight(10);
    column->addWidget(m_photoGap);

    auto* buttons = new QWidget(this);
    auto* wrap = new WrapLayout(buttons, 10);
    wrap->setContentsMargins(0, 8, 0, 0);
    auto* photo
        = new AppButton(ButtonVariant::outlined, MaterialIcons::photoLibrary, texts.addPhoto(), buttons);
    photo->setObjectName(QStringLiteral("appearance-wallpaper-photo"));
    // Passes on the stored on/off value, so replacing the photo of a switched-off background
    // leaves it off. Turning the switch on without a photo goes through toggled(), which passes
    // true.
    connect(photo, &QAbstractButton::clicked, this, [this] {
        if (!inert())
            startPick(m_state->wallpaper().enabled);
    });
    m_photoButton = photo;
    wrap->addWidget(photo);
    auto* remove
        = new AppButton(ButtonVariant::outlined, MaterialIcons::deleteOutline, texts.removePhoto(), buttons);
    remove->setObjectName(QStringLiteral("appearance-wallpaper-remove"));
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (inert())
            return;
        AppearanceWallpaper cleared;
        cleared.enabled = false;
        // The intensity stays for the next photo.
        cleared.intensity = m_state->wallpaper().intensity;
        save(cleared, m_owner);
    });
    m_removeButton = remove;
    wrap->addWidget(remove);
    column->addWidget(buttons);

    if (m_state)
        listenWhileAlive(m_state, this, [this] { refresh(); });
    refresh();
}

AppearanceWallpaperSettings::~AppearanceWallpaperSettings() = default;

// True when no change may start: no state, nobody signed in, a pick running or a wallpaper save
// under way. refresh() disables the controls by it and the handlers test it again. A false result
// also means m_state is set, which they rely on when they use it.
bool AppearanceWallpaperSettings::inert() const
{
    return !m_state || !m_state->currentUser() || m_picking || m_state->wallpaperBusy();
}

QString AppearanceWallpaperSettings::intensityText(int intensity) const
{
    const AppLocalizations& texts = textsOf(this);
    return texts.appearanceWallpaperIntensity(displayLocale(texts).toString(intensity));
}

void AppearanceWallpaperSettings::refresh()
{
    // setChecked() and setValue() emit their signals before they return, so the flag has to cover
    // both calls.
    m_refreshing = true;
    const AppLocalizations& texts = textsOf(this);
    const AppearanceWallpaper wallpaper = m_state ? m_state->wallpaper() : AppearanceWallpaper {};
    const bool enabled = !inert();
    const bool hasPhoto = wallpaper.photo.has_value();
    // A value being dragged or saved wins over the stored one. With 30 stored and 45 under the
    // mouse, a notification from the state leaves the label and preview at 45.
    const int intensity = m_dragIntensity.value_or(wallpaper.intensity);

    m_toggle->setChecked(wallpaper.enabled);
    m_toggle->setEnabled(enabled);
    m_progress->setVisible(m_picking);
    m_preview->setVisible(wallpaper.enabled);
    AppearanceWallpaper shown = wallpaper;
    shown.intensity = intensity;
    m_backdrop->setWallpaper(shown);
    m_intensityLabel->setText(intensityText(intensity));
    if (!m_slider->isSliderDown())
        m_slider->setValue(intensity);
    m_slider->setAccessibleName(intensityText(intensity));
    m_slider->setEnabled(enabled);
    m_photoGap->setVisible(hasPhoto);
    m_photoButton->setText(hasPhoto ? texts.changePhoto() : texts.addPhoto());
    m_photoButton->setEnabled(enabled);
    m_removeButton->setVisible(hasPhoto);
    m_removeButton->setEnabled(enabled);
    m_refreshing = false;
}

// The switch has already flipped when this runs, so the paths that store nothing call refresh() to
// put it back.
void AppearanceWallpaperSettings::toggled(bool enabled)
{
    if (inert()) {
        refresh();
        return;
    }
    const AppearanceWallpaper current = m_state->wallpaper();
    if (enabled && !current.photo) {
        // Nothing to show yet: the switch stays as stored until a photo is saved.
        refresh();
        startPick(true);
        return;
    }
    AppearanceWallpaper changed = current;
    changed.enabled = enabled;
    save(changed, m_owner);
}

// Previews without saving. It updates the label and backdrop directly and leaves the value in
// m_dragIntensity for released().
void AppearanceWallpaperSettings::dragged(int value)
{
    if (inert())
        return;
    m_dragIntensity = value;
    m_intensityLabel->setText(intensityText(value));
    m_slider->setAccessibleName(intensityText(value));
    AppearanceWallpaper shown = m_state->wallpaper();
    shown.intensity = value;
    m_backdrop->setWallpaper(shown);
}

void AppearanceWallpaperSettings::released()
{
    // Empty when the handle was pressed and released without moving, or when the moves were
    // ignored.
    if (!m_dragIntensity)
        return;
    // A save, a pick or a sign-out may have begun during the drag; the dragged value is then
    // dropped and the stored one shown again.
    if (inert()) {
        m_dragIntensity.reset();
        refresh();
        return;
    }
    AppearanceWallpaper changed = m_state->wallpaper();
    changed.enabled = true;
    changed.intensity = *m_dragIntensity;
    // The last argument keeps the dragged value until the save ends, so the label does not jump
    // back to the old intensity meanwhile.
    save(changed, m_owner, true);
}

void AppearanceWallpaperSettings::stepped(int value)
{
    if (inert() || value == m_state->wallpaper().intensity)
        return;
    AppearanceWallpaper changed = m_state->wallpaper();
    changed.enabled = true;
    changed.intensity = value;
    save(changed, m_owner);
}

// Stores a wallpaper for `owner` in the background. Callers must have passed inert(), since
// m_state is used without a test. The card may be gone when the save ends, so it is checked before
// anything on it is touched.
void AppearanceWallpaperSettings::save(
    AppearanceWallpaper wallpaper, std::optional<QString> owner, bool endsDrag)
{
    auto run = [](QPointer<AppearanceWallpaperSettings> card, AppearanceState* state,
                   AppearanceWallpaper wallpaper, std::optional<QString> owner,
                   bool endsDrag) -> QCoro::Task<void> {
        const bool saved = co_await state->selectWallpaper(wallpaper, owner);
        if (!card)
            co_return;
        if (!saved)
            showSnackBar(card.data(), textsOf(card.data()).photoSaveFailed());
        // Has to precede refresh(), which would otherwise go on showing the dragged value even
        // after a failed save.
        if (endsDrag)
            card->m_dragIntensity.reset();
        card->refresh();
    };
    runDetached(run(QPointer<AppearanceWallpaperSettings>(this), m_state, std::move(wallpaper),
                    std::move(owner), endsDrag),
        QStringLiteral("background photo"));
}

void AppearanceWallpaperSettings::startPick(bool enabled)
{
    runDetached(pick(enabled), QStringLiteral("background photo pick"));
}

// Picks a photo, optimizes it and saves the result. The card can be destroyed during each wait, so
// members are used only after testing `card`, while the state and owner are kept in locals taken
// before the first wait.
QCoro::Task<void> AppearanceWallpaperSettings::pick(bool enabled)
{
    const QPointer<AppearanceWallpaperSettings> card(this);
    AppearanceState* state = m_state;
    const std::optional<QString> owner = state->currentUser();
    // Set before refresh(), so that inert() disables the controls and the progress bar appears.
    m_picking = true;
    refresh();
    PhotoImportService::Options options;
    options.picker = wallpaperPicker(this);
    try {
        QCoro::Task<std::optional<PhotoDraft>> picking = PhotoImportService(std::move(options)).pick(false);
        const std::optional<PhotoDraft> picked = co_await std::move(picking);
        // No draft means nothing was picked: no message is shown and the stored wallpaper stays as
        // it was.
        if (picked && card) {
            QCoro::Task<PhotoDraft> optimizing = PhotoOptimizer::optimize(*picked);
            const PhotoDraft optimized = co_await std::move(optimizing);
            if (card) {
                AppearanceWallpaper chosen;
                chosen.photo = optimized.bytes;
                chosen.enabled = enabled;
                // Read after the waits, so the new photo takes the intensity stored by then.
                chosen.intensity = state->wallpaper().intensity;
                const bool saved = co_await state->selectWallpaper(chosen, owner);
                if (!saved && card)
                    showSnackBar(card.data(), textsOf(card.data()).photoSaveFailed());
            }
        }
    } catch (...) {
        if (card)
            showSnackBar(card.data(), textsOf(card.data()).photoSaveFailed());
    }
    if (!card)
        co_return;
    // Reached after success, an empty pick and an exception alike. Without it inert() would stay
    // true and the controls disabled.
    m_picking = false;
    refresh();
}

} // namespace orvanta
