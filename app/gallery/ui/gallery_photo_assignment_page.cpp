#include "gallery/ui/gallery_photo_assignment_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "services/photo_optimizer.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/lazy_row_list.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/texts_of.h"

#include <QButtonGroup>
#include <QCoroFuture>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace orvanta {

struct GalleryPhotoAssignmentPage::Thumb {
    PhotoState state = PhotoState::reading;
    QImage image;
};

GalleryPhotoAssignmentPage::GalleryPhotoAssignmentPage(
    const GalleryPhotoAssignment& plan, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_choices(plan.shared())
    , m_selected(plan.assignments)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("gallery-photo-assignment-page"));
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(texts.galleryAssignPhotos(), this);
    auto* done = new IconButton(MaterialIcons::check, texts.confirm(), bar);
    done->setObjectName(QStringLiteral("gallery-photo-assignment-done"));
    connect(done, &IconButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        Route* own = Navigator::routeOf(this);
        if (navigator && own)
            navigator->removeRoute(own, QVariant::fromValue(m_selected));
    });
    bar->addAction(done);
    column->addWidget(bar);

    m_list = new LazyRowList(LazyRowList::holding([this](int index) { return entry(index); }), this);
    m_list->setObjectName(QStringLiteral("gallery-photo-assignment-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->contentLayout()->setContentsMargins(AppearanceScope::pageInsets(this));
    column->addWidget(m_list, 1);
    for (const GalleryPhotoChoice& choice : m_choices) {
        if (m_thumbs.contains(choice.digest))
            continue;
        m_thumbs.insert(choice.digest, std::make_shared<Thumb>());
        runDetached(readThumb(choice.digest, choice.photo), QStringLiteral("gallery assignment photo"));
    }
    m_list->reset(int(m_choices.size()));
}

std::optional<int> GalleryPhotoAssignmentPage::marked(const QString& digest) const
{
    const GalleryCandidateRef chosen = m_selected.value(digest);
    if (!chosen)
        return std::nullopt;
    for (const GalleryPhotoChoice& choice : m_choices) {
        if (choice.digest != digest)
            continue;
        const qsizetype at = choice.candidates.indexOf(chosen);
        // A candidate that is no longer among the holders counts as no choice.
        return at < 0 ? std::nullopt : std::optional<int>(int(at));
    }
    return std::nullopt;
}

GalleryPhotoAssignmentPage::PhotoState GalleryPhotoAssignmentPage::photoState(const QString& digest) const
{
    const std::shared_ptr<Thumb> thumb = m_thumbs.value(digest);
    return thumb ? thumb->state : PhotoState::collapsed;
}

QCoro::Task<void> GalleryPhotoAssignmentPage::readThumb(QString digest, GalleryPhotoRef photo)
{
    const AliveToken alive = m_alive.token();
    QImage image;
    try {
        const PhotoDraft draft
            = co_await withTimeout(photo->read(), kReadTimeoutMs, {}, m_clock ? *m_clock : Clock::system());
        const QByteArray small = co_await PhotoOptimizer::thumbnail(draft.bytes);
        image = co_await QtConcurrent::run([small] {
            try {
                return decodeImage(small, 480);
            } catch (...) {
                return QImage();
            }
        });
    } catch (...) {
        image = QImage();
    }
    if (!alive)
        co_return;
    const std::shared_ptr<Thumb> thumb = m_thumbs.value(digest);
    if (!thumb)
        co_return;
    thumb->image = image;
    // An unreadable photo takes no room: its entry keeps its heading and choices.
    thumb->state = image.isNull() ? PhotoState::collapsed : PhotoState::shown;
    QList<int> indexes;
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices[i].digest == digest)
            indexes << i;
    m_list->rebind(indexes);
}

void GalleryPhotoAssignmentPage::choose(const QString& digest, const GalleryCandidateRef& candidate)
{
    m_selected.insert(digest, candidate);
    QList<int> indexes;
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices[i].digest == digest)
            indexes << i;
    m_list->rebind(indexes);
}

QWidget* GalleryPhotoAssignmentPage::entry(int index)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const GalleryPhotoChoice& choice = m_choices[index];
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* heading
        = new QLabel(texts.placePhotosTitle() + QLatin1Char(' ') + locale().toString(index + 1), inner);
    heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    column->addWidget(heading);

    const std::shared_ptr<Thumb> thumb = m_thumbs.value(choice.digest);
    if (thumb && thumb->state == PhotoState::reading) {
        auto* area = new QWidget(inner);
        area->setFixedHeight(180);
        auto* centre = new QVBoxLayout(area);
        centre->addWidget(new CircularProgress(area, 28), 0, Qt::AlignCenter);
        column->addWidget(area);
    } else if (thumb && thumb->state == PhotoState::shown) {
        auto* picture = new QLabel(inner);
        picture->setObjectName(QStringLiteral("gallery-photo-image-") + choice.digest);
        picture->setFixedHeight(180);
        picture->setAlignment(Qt::AlignCenter);
        const qreal dpr = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(
            thumb->image.scaled(QSize(480, 180) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        picture->setPixmap(pixmap);
        column->addWidget(picture);
    }

    auto* group = new QButtonGroup(inner);
    const std::optional<int> current = marked(choice.digest);
    const QString digest = choice.digest;
    auto* none = new QRadioButton(texts.galleryPhotoUnassigned(), inner);
    none->setObjectName(QStringLiteral("gallery-photo-none-") + digest);
    none->setChecked(!current);
    group->addButton(none);
    connect(none, &QRadioButton::clicked, this, [this, digest] { choose(digest, nullptr); });
    column->addWidget(none);
    for (int i = 0; i < choice.candidates.size(); ++i) {
        const GalleryCandidateRef candidate = choice.candidates[i];
        auto* option = new QRadioButton(mnemonicSafe(candidate->displayName()), inner);
        option->setObjectName(QStringLiteral("gallery-photo-%1-%2").arg(digest).arg(i));
        option->setChecked(current == i);
        group->addButton(option);
        connect(
            option, &QRadioButton::clicked, this, [this, digest, candidate] { choose(digest, candidate); });
        column->addWidget(option);
        if (candidate->place) {
            auto* location = new PlaceLocationText(*candidate->place, std::nullopt, 2, inner);
            location->setContentsMargins(28, 0, 0, 0);
            column->addWidget(location);
        }
    }
    return new BorderedListEntry(inner, 8);
}

QCoro::Task<std::optional<GalleryPhotoAssignmentPage::Decisions>> openGalleryPhotoAssignment(
    QWidget* context, const GalleryPhotoAssignment& plan, Clock* clock)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* page = new GalleryPhotoAssignmentPage(plan, clock, navigator);
    const QVariant result = co_await navigator->push(
        new Route(page, Route::Kind::page, QStringLiteral("gallery-photo-assignment")));
    if (!result.canConvert<GalleryPhotoAssignmentPage::Decisions>())
        co_return std::nullopt;
    co_return result.value<GalleryPhotoAssignmentPage::Decisions>();
}

} // namespace orvanta
