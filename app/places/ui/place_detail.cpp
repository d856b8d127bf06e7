#include "places/ui/place_detail.h"

#include "ui/shared/file_dialogs.h"
#include "ui/shared/sign_in_artwork.h"
#include "app_localizations.h"
#include "core/errors.h"
#include "links/map.h"
#include "models/collection_presentation.h"
#include "services/automatic_place_information.h"
#include "services/photo_import_service.h"
#include "ui/places/icon_library_page.h"
#include "ui/places/place_information.h"
#include "ui/places/place_location_text.h"
#include "ui/places/place_photos.h"
#include "ui/places/place_quick_actions.h"
#include "places/ui/position_map.h"
#include "platform/file_selector.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "services/travel_operation.h"
#include "links/sharing.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/scope.h"
#include "toolkit/snackbar.h"
#include "toolkit/tap_surface.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/button_help.h"
#include "ui/shared/texts_of.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr int kMaxContentWidth = 680;
constexpr char32_t kEditLocationIcon = 0xe568, kMapIcon = 0xe55b, kFullscreenIcon = 0xe5d0;

// Wraps its children into rows in the reading direction, `gap` apart in both directions.
class WrapRow : public QWidget {
public:
    WrapRow(int horizontalGap, int verticalGap, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_horizontal(horizontalGap)
        , m_vertical(verticalGap)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QWidget* child)
    {
        child->setParent(this);
        m_items.append(child);
        child->show();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override
    {
        int width = 0;
        for (QWidget* item : m_items)
            width += item->sizeHint().width() + m_horizontal;
        return { std::max(0, width - m_horizontal), heightForWidth(std::max(width, 1)) };
    }
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            arrange(width(), true);
        QWidget::changeEvent(event);
    }

private:
    int arrange(int width, bool place) const
    {
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget* item : m_items) {
            const QSize hint = item->sizeHint();
            if (x > 0 && x + hint.width() > width) {
                x = 0;
                y += rowHeight + m_vertical;
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QStyle::visualRect(layoutDirection(), QRect(0, 0, width, 1 << 20),
                    QRect(x, y, std::min(hint.width(), std::max(width, 1)), hint.height())));
            x += hint.width() + m_horizontal;
            rowHeight = std::max(rowHeight, hint.height());
        }
        return m_items.isEmpty() ? 0 : y + rowHeight;
    }

    int m_horizontal;
    int m_vertical;
    QList<QWidget*> m_items;
};

QLabel* styledLabel(const QString& text, const TextStyle& style, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    TextStyle adjusted = style;
    adjusted.weight = weight;
    label->setFont(adjusted.font(Theme::of(parent).fontFamilies));
    return label;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    QLabel* label = styledLabel(text, Theme::of(parent).text.titleMedium, 600, parent);
    label->setWordWrap(true);
    return label;
}

// A thin outlined box with rounded corners, drawn in the theme shown now. A style sheet drew it
// before, and its texts then took the application's palette instead of the theme's: dark letters
// on the dark theme.
class DetailPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::of(this).colors.outlineVariant, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// A thin outlined box with rounded corners around `content`.
QFrame* panel(QWidget* content, QWidget* parent)
{
    auto* frame = new DetailPanel(parent);
    frame->setObjectName(QStringLiteral("place-detail-panel"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

// Heading, then a panel holding selectable text; the text label is returned through `text`.
QWidget* fold(const QString& key, const QString& title, QLabel** text, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(key);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(title, section));
    auto* label = new QLabel(section);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setObjectName(key + QStringLiteral("-text"));
    column->addWidget(panel(label, section));
    *text = label;
    return section;
}

QString collectionIconOf(const QList<PlaceCollection>& collections, const QString& id)
{
    for (const PlaceCollection& collection : collections)
        if (collection.id == id)
            return collection.icon;
    return kDefaultPlaceIcon;
}

} // namespace

// --- What the page shows ---

PlaceStatusLine placeStatusLine(const SavedPlace& place, const AppLocalizations& texts)
{
    PlaceStatusLine line;
    line.visited = place.visitStatus == QStringLiteral("visited");
    line.label = line.visited ? texts.visitedPlacesLabel() : texts.toVisitFilter();
    // A stored rating outside the scale is a damaged row, not a score worth showing.
    if (place.rating && *place.rating >= 1 && *place.rating <= 5)
        line.rating = QStringLiteral("★ %1/5").arg(*place.rating);
    if (place.visitedOn && place.visitedOn->isValid())
        line.visitDate = displayDate(*place.visitedOn, texts);
    return line;
}

std::optional<QString> importedRatingText(const SavedPlace& place)
{
    if (!place.importMetadata.is_object())
        return std::nullopt;
    const auto found = place.importMetadata.find("source_rating");
    if (found == place.importMetadata.end() || !found->is_number())
        return std::nullopt;
    const QString number = found->is_number_float() ? numberText(found->get<double>())
                                                     : QString::fromStdString(found->dump());
    return number + QStringLiteral("/5");
}

QList<PlaceDetailChip> placeDetailChips(const SavedPlace& place, const QList<PlaceCollection>& collections,
    const QList<PlaceTag>& tags, const std::function<std::optional<QString>(const QString&)>& collectionName)
{
    QList<PlaceDetailChip> chips;
    QStringList ids;
    if (place.collectionId && !place.collectionId->isEmpty())
        ids.append(*place.collectionId);
    for (const QString& id : place.collectionIds)
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    for (const QString& id : ids) {
        const std::optional<QString> name = collectionName ? collectionName(id) : std::nullopt;
        if (!name)
            continue;
        chips.append({ id, collectionDisplayIcon(*name, collectionIconOf(collections, id)), *name, false });
    }
    for (const PlaceTag& tag : tags)
        if (place.tagIds.contains(tag.id))
            chips.append({ tag.id, tag.icon, tag.name, true });
    return chips;
}

bool placeDetailCanAddPhoto(const SavedPlace& place, bool busy)
{
    return !busy && place.id.has_value() && place.photos.size() < kMaxPlacePhotos;
}

QString placeCoordinatesText(PlacePoint point)
{
    // Latitude first in every language: laid out left to right as one piece, since in a
    // right-to-left line the two numbers would otherwise swap places around the comma.
    return QChar(0x202A) + QString::number(point.latitude, 'f', 6) + QStringLiteral(", ")
        + QString::number(point.longitude, 'f', 6) + QChar(0x202C);
}

MapScene placeDetailMapScene(const SavedPlace& place)
{
    MapScene scene;
    scene.center = place.point;
    scene.selectedPoint = place.point;
    scene.selectedPlace = place;
    if (place.point.isValid())
        scene.explicitCamera = positionCamera(place.point);
    return scene;
}

// --- The page ---

PlaceDetail::PlaceDetail(PlaceDetailArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_place(m_args.place)
{
    setObjectName(QStringLiteral("place-detail"));
    AutomaticPlaceInformation* updates = m_args.informationUpdates;
    if (!updates)
        if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_args.store))
            updates = &backend->automaticInformation();
    if (updates) {
        // A place filled in the background replaces the one shown, even while an action runs: that
        // action's own stored result then replaces it in turn.
        const AliveToken alive = m_alive.token();
        m_informationUpdates = updates->listenUpdates([this, alive](const SavedPlace& published) {
            if (alive && shown() && published.id && published.id == m_place.id)
                applyPlace(published);
        });
    }
    build();
}

PlaceDetail::~PlaceDetail() = default;

bool PlaceDetail::shown() const
{
    if (m_closed)
        return false;
    const Route* route = Navigator::routeOf(this);
    return !route || route->isActive();
}

QString PlaceDetail::language() const
{
    QString name = textsOf(this).localeName();
    return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

void PlaceDetail::run(QCoro::Task<void> task, const char* what)
{
    runDetached(std::move(task), QString::fromLatin1(what));
}

void PlaceDetail::applyPlace(const SavedPlace& stored)
{
    const bool photosChanged = stored.photos != m_place.photos
        || importedPhotoLinks(stored) != importedPhotoLinks(m_place);
    m_place = stored;
    if (photosChanged)
        refreshPhotos();
    refresh();
}

void PlaceDetail::setBusy(bool busy, bool addingPhoto)
{
    m_busy = busy;
    m_addingPhoto = addingPhoto;
    refresh();
    refreshPhotos();
}

void PlaceDetail::build()
{
    const AppLocalizations& texts = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
    const ThemeData& theme = Theme::of(this);
    const bool compact = AppearanceScope::isCompact(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: back, the product mark and name in the middle, the marker and edit actions at the end.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("place-detail-bar"));
    auto* barGrid = new QGridLayout(bar);
    barGrid->setContentsMargins(8, 6, 8, 6);
    auto* leading = new QHBoxLayout;
    auto* back = new IconButton(MaterialIcons::arrowBack, textsOf(this).back(), bar);
    back->setObjectName(QStringLiteral("app-bar-back"));
    connect(back, &QAbstractButton::clicked, this, [this] { backToMap(); });
    leading->addWidget(back);
    leading->addStretch();
    barGrid->addLayout(leading, 0, 0);
    auto* brand = new QHBoxLayout;
    brand->setSpacing(8);
    auto* logo = new ArtworkView(Artwork::orvantaLogo, 32, bar);
    logo->setObjectName(QStringLiteral("place-detail-logo"));
    brand->addWidget(logo);
    QLabel* name = styledLabel(QStringLiteral("Orvanta"), TextStyle { 22, 600, 0, 28 }, 600, bar);
    name->setObjectName(QStringLiteral("place-detail-product"));
    brand->addWidget(name);
    barGrid->addLayout(brand, 0, 1, Qt::AlignCenter);
    auto* trailing = new QHBoxLayout;
    trailing->addStretch();
    auto* marker = new IconButton(kEditLocationIcon, texts.markerIcon(), bar);
    marker->setObjectName(QStringLiteral("detail-marker-icon"));
    connect(marker, &QAbstractButton::clicked, this, [this] { run(changeIcon(), "change marker icon"); });
    m_marker = marker;
    trailing->addWidget(new ButtonHelp(texts.markerIcon(), marker, bar));
    auto* edit = new AppButton(ButtonVariant::text, texts.edit(), bar);
    edit->setObjectName(QStringLiteral("detail-edit"));
    connect(edit, &QAbstractButton::clicked, this, [this] { run(this->edit(), "edit place"); });
    m_edit = edit;
    trailing->addWidget(edit);
    barGrid->addLayout(trailing, 0, 2);
    barGrid->setColumnStretch(0, 1);
    barGrid->setColumnStretch(2, 1);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("place-detail-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget;
    auto* centring = new QHBoxLayout(canvas);
    const QMargins insets = AppearanceScope::pageInsets(this);
    centring->setContentsMargins(insets);
    auto* content = new QWidget(canvas);
    content->setObjectName(QStringLiteral("place-detail-content"));
    content->setMaximumWidth(kMaxContentWidth);
    centring->addStretch();
    centring->addWidget(content, 100);
    centring->addStretch();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const int gap = compact ? 12 : 16;
    column->setSpacing(gap);

    // The cover (entry `compactTourDestinationCover`) takes the name's place: it shows the name over
    // the place's photo. Without the entry the name stands alone.
    m_name = styledLabel(QString(), theme.text.headlineSmall, 600, content);
    m_name->setObjectName(QStringLiteral("detail-name"));
    m_name->setWordWrap(true);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_name);

    m_location = new PlaceLocationText(m_place, 2, std::nullopt, content);
    m_location->setObjectName(QStringLiteral("detail-location"));
    column->addWidget(m_location);

    auto* status = new WrapRow(18, 8, content);
    status->setObjectName(QStringLiteral("detail-status"));
    auto* statusLead = new QWidget;
    auto* statusLeadRow = new QHBoxLayout(statusLead);
    statusLeadRow->setContentsMargins(0, 0, 0, 0);
    statusLeadRow->setSpacing(6);
    m_statusIcon = new QLabel(statusLead);
    m_statusIcon->setObjectName(QStringLiteral("detail-status-icon"));
    m_statusIcon->setFixedSize(18, 18);
    statusLeadRow->addWidget(m_statusIcon);
    m_statusLabel = new QLabel(statusLead);
    m_statusLabel->setObjectName(QStringLiteral("detail-status-label"));
    statusLeadRow->addWidget(m_statusLabel);
    status->add(statusLead);
    m_rating = new QLabel;
    m_rating->setObjectName(QStringLiteral("detail-rating"));
    status->add(m_rating);
    m_visitDate = new QLabel;
    m_visitDate->setObjectName(QStringLiteral("detail-visit-date"));
    status->add(m_visitDate);
    column->addWidget(status);

    ui::PlaceQuickActionsOptions quick;
    quick.place = m_place;
    m_quickActions = new ui::PlaceQuickActions(quick, content);
    m_quickActions->setObjectName(QStringLiteral("detail-quick-actions"));
    column->addWidget(m_quickActions);

    column->addWidget(heading(texts.position(), content));
    auto* mapRow = new TapSurface(content);
    mapRow->setObjectName(QStringLiteral("detail-open-map"));
    auto* mapRowLayout = new QHBoxLayout(mapRow);
    mapRowLayout->setContentsMargins(0, 0, 0, 0);
    mapRowLayout->setSpacing(12);
    auto* mapIcon = new QLabel(mapRow);
    mapIcon->setPixmap(materialIconPixmap(kMapIcon, theme.colors.primary, 24, devicePixelRatioF()));
    mapRowLayout->addWidget(mapIcon);
    auto* mapTexts = new QVBoxLayout;
    mapTexts->setSpacing(2);
    mapTexts->addWidget(styledLabel(texts.map(), theme.text.titleSmall, 500, mapRow));
    m_coordinates = new QLabel(mapRow);
    m_coordinates->setObjectName(QStringLiteral("detail-coordinates"));
    mapTexts->addWidget(m_coordinates);
    mapRowLayout->addLayout(mapTexts, 1);
    auto* openIcon = new QLabel(mapRow);
    openIcon->setPixmap(materialIconPixmap(kFullscreenIcon, theme.colors.onSurfaceVariant, 20, devicePixelRatioF()));
    mapRowLayout->addWidget(openIcon);
    connect(mapRow, &TapSurface::tapped, this, [this] { run(openMap(), "open full map"); });
    column->addWidget(panel(mapRow, content));

    PlaceInformationOptions information;
    information.store = m_args.store;
    information.name = m_place.name;
    information.address = m_place.address;
    information.point = m_place.point;
    information.placeId = m_place.id;
    information.automatic = m_args.informationUpdates;
    information.information = m_place.webInfo;
    {
        const QPointer<PlaceDetail> self(this);
        information.onInformation = [self](Json document) -> QCoro::Task<void> {
            if (self)
                co_await self->storeInformation(std::move(document));
        };
    }
    m_information = new PlaceInformation(information, content);
    m_information->setObjectName(QStringLiteral("detail-information"));
    column->addWidget(m_information);

    column->addWidget(heading(texts.placePhotosTitle(), content));
    m_photos = new PlacePhotos(m_args.store, content);
    m_photos->setObjectName(QStringLiteral("detail-photos"));
    m_photos->setThumbnailSize({ 160, 140 });
    m_photos->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_photos);
    auto* addPhoto = new AppButton(ButtonVariant::outlined, MaterialIcons::add, texts.addPhoto(), content);
    addPhoto->setObjectName(QStringLiteral("detail-add-photo"));
    m_addPhotoRing = new CircularProgress(addPhoto, 18);
    m_addPhotoRing->setObjectName(QStringLiteral("detail-add-photo-progress"));
    m_addPhotoRing->hide();
    connect(addPhoto, &QAbstractButton::clicked, this, [this] { run(this->addPhoto(), "add photo"); });
    m_addPhoto = addPhoto;
    column->addWidget(addPhoto, 0, Qt::AlignLeft);
    m_imageSearch = new LocationImagesButton(m_place.name, m_place.address, true, nullptr, content);
    m_imageSearch->setObjectName(QStringLiteral("detail-image-search"));
    column->addWidget(m_imageSearch, 0, Qt::AlignLeft);

    m_chipsSection = new QWidget(content);
    m_chipsSection->setObjectName(QStringLiteral("detail-collections"));
    auto* chipsColumn = new QVBoxLayout(m_chipsSection);
    chipsColumn->setContentsMargins(0, 0, 0, 0);
    chipsColumn->setSpacing(8);
    chipsColumn->addWidget(heading(texts.collections(), m_chipsSection));
    column->addWidget(m_chipsSection);

    m_ratingSection = new QWidget(content);
    m_ratingSection->setObjectName(QStringLiteral("detail-imported-rating"));
    auto* ratingColumn = new QVBoxLayout(m_ratingSection);
    ratingColumn->setContentsMargins(0, 0, 0, 0);
    ratingColumn->setSpacing(8);
    ratingColumn->addWidget(heading(texts.importedRating(), m_ratingSection));
    m_importedRating = new QLabel(m_ratingSection);
    m_importedRating->setObjectName(QStringLiteral("detail-imported-rating-text"));
    m_importedRating->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ratingColumn->addWidget(m_importedRating);
    column->addWidget(m_ratingSection);

    column->addWidget(fold(QStringLiteral("detail-description"), texts.description(), &m_description, content));
    column->addWidget(fold(QStringLiteral("detail-notes"), texts.notes(), &m_notes, content));

    auto* backButton = new AppButton(ButtonVariant::filled, kMapIcon, texts.backToMap(), content);
    backButton->setObjectName(QStringLiteral("detail-back-to-map"));
    connect(backButton, &QAbstractButton::clicked, this, [this] { backToMap(); });
    column->addWidget(backButton);
    auto* remove = new AppButton(ButtonVariant::text, MaterialIcons::deleteOutline, texts.deletePlace(), content);
    remove->setObjectName(QStringLiteral("detail-delete"));
    connect(remove, &QAbstractButton::clicked, this, [this] { run(deletePlace(), "delete place"); });
    m_delete = remove;
    column->addWidget(remove, 0, Qt::AlignLeft);
    column->addStretch();

    scroll->setWidget(canvas);
    outer->addWidget(scroll, 1);

    refreshPhotos();
    refresh();
}

void PlaceDetail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshCover(); // the link table is reachable only once the page is in its navigator
}

void PlaceDetail::refreshCover()
{
    const auto build = NeighbourLinks::of(this).compactTourDestinationCover;
    if (!build || !m_name)
        return;
    // A new card only for what the cover looks at; a saving flag or a note leaves it alone.
    const auto differs = [](const SavedPlace& a, const SavedPlace& b) {
        return a.id != b.id || a.name != b.name || a.point != b.point || a.city != b.city || a.country != b.country
            || a.cityUnavailable != b.cityUnavailable;
    };
    if (m_cover && m_coverPlace && !differs(*m_coverPlace, m_place))
        return;
    auto* column = m_name->parentWidget() ? qobject_cast<QBoxLayout*>(m_name->parentWidget()->layout()) : nullptr;
    if (!column)
        return;
    TourDestinationCoverArgs args;
    args.title = m_place.name;
    args.places = { m_place };
    args.store = m_args.store;
    args.place = m_place;
    args.parent = m_name->parentWidget();
    QWidget* cover = build(args);
    if (!cover)
        return;
    const int at = column->indexOf(m_cover ? m_cover.data() : static_cast<QWidget*>(m_name));
    if (m_cover) {
        column->removeWidget(m_cover);
        m_cover->hide();
        m_cover->deleteLater();
    }
    column->insertWidget(at, cover);
    m_cover = cover;
    m_coverPlace = m_place;
    m_name->hide();
}

void PlaceDetail::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);

    m_marker->setEnabled(!m_busy);
    m_edit->setEnabled(!m_busy);
    m_name->setText(m_place.name);
    refreshCover();
    m_location->setPlace(m_place, 2);

    const PlaceStatusLine status = placeStatusLine(m_place, texts);
    m_statusIcon->setPixmap(materialIconPixmap(status.visited ? MaterialIcons::checkCircle : MaterialIcons::radioUnchecked,
        status.visited ? theme.colors.primary : theme.colors.onSurfaceVariant, 18, devicePixelRatioF()));
    m_statusLabel->setText(status.label);
    m_rating->setText(status.rating);
    m_rating->setVisible(!status.rating.isEmpty());
    m_visitDate->setText(status.visitDate);
    m_visitDate->setVisible(!status.visitDate.isEmpty());
    if (auto* row = m_rating->parentWidget())
        row->updateGeometry();

    ui::PlaceQuickActionsOptions quick;
    quick.place = m_place;
    quick.enabled = !m_busy;
    if (m_place.id && links.tourSharingPage) {
        const QPointer<PlaceDetail> self(this);
        quick.onShare = [self] {
            if (self)
                self->run(self->share(), "share place");
        };
    }
    m_quickActions->setOptions(quick);

    m_coordinates->setText(placeCoordinatesText(m_place.point));

    PlaceInformationOptions information = m_information->options();
    information.name = m_place.name;
    information.address = m_place.address;
    information.point = m_place.point;
    information.placeId = m_place.id;
    information.information = m_place.webInfo;
    information.enabled = !m_busy;
    m_information->setOptions(information);

    m_addPhoto->setEnabled(placeDetailCanAddPhoto(m_place, m_busy));
    // The ring takes the place of the plus while a photo is being added.
    const ButtonStyle& addStyle = theme.button(ButtonVariant::outlined);
    if (m_addingPhoto) {
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        m_addPhoto->setIcon(QIcon(blank));
        m_addPhotoRing->move(addStyle.padding.left(), (m_addPhoto->sizeHint().height() - 18) / 2);
    } else {
        m_addPhoto->setIcon(materialIcon(MaterialIcons::add, addStyle.foreground, 18));
    }
    m_addPhotoRing->setVisible(m_addingPhoto);
    m_imageSearch->setPlace(m_place.name, m_place.address, !m_busy);

    const QList<PlaceDetailChip> chips = placeDetailChips(m_place, m_args.collections, m_args.tags, m_args.collectionName);
    delete m_chips;
    m_chips = nullptr;
    m_chipsSection->setVisible(!chips.isEmpty());
    if (!chips.isEmpty()) {
        auto* wrap = new WrapRow(8, 8, m_chipsSection);
        wrap->setObjectName(QStringLiteral("detail-chips"));
        const QString background = theme.colors.surfaceContainerLow.name(QColor::HexArgb);
        for (const PlaceDetailChip& chip : chips) {
            auto* label = new QLabel(chip.icon + QStringLiteral("  ") + chip.label);
            label->setObjectName((chip.tag ? QStringLiteral("detail-tag-") : QStringLiteral("detail-collection-")) + chip.id);
            // A style sheet takes its texts out of the theme's palette: the colour is named too.
            label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 6px 12px; }")
                                     .arg(background, theme.colors.onSurface.name(QColor::HexArgb)));
            wrap->add(label);
        }
        m_chipsSection->layout()->addWidget(wrap);
        m_chips = wrap;
    }

    const std::optional<QString> imported = importedRatingText(m_place);
    m_ratingSection->setVisible(imported.has_value());
    m_importedRating->setText(imported.value_or(QString()));

    m_description->setText(m_place.description.trimmed().isEmpty() ? texts.noDescription() : m_place.description);
    m_notes->setText(m_place.notes.trimmed().isEmpty() ? texts.noNotes() : m_place.notes);

    m_delete->setEnabled(!m_busy);
}

void PlaceDetail::refreshPhotos()
{
    // The strip shows itself only while it has a photo or link to show.
    const QStringList links = importedPhotoLinks(m_place);
    const QPointer<PlaceDetail> self(this);
    if (m_busy)
        m_photos->setOnRemovePhoto({});
    else
        m_photos->setOnRemovePhoto([self](int index) -> QCoro::Task<void> {
            if (self)
                co_await self->removePhoto(index);
        });
    if (m_busy || !m_place.id)
        m_photos->setOnRemoveLink({});
    else
        m_photos->setOnRemoveLink([self](QString link) -> QCoro::Task<void> {
            if (self)
                co_await self->removeLink(std::move(link));
        });
    if (m_photos->photos() != m_place.photos)
        m_photos->setPhotos(m_place.photos);
    if (m_photos->links() != links)
        m_photos->setLinks(links);
}

// --- Actions ---

QCoro::Task<void> PlaceDetail::changeIcon()
{
    if (m_busy || !m_place.id)
        co_return;
    const QPointer<PlaceDetail> self(this);
    const auto choose = m_args.chooseIcon;
    std::optional<QString> emoji;
    if (choose)
        emoji = co_await choose(this);
    else
        emoji = co_await chooseLibraryIcon(this);
    if (!self || !self->shown() || !emoji || *emoji == self->m_place.icon || self->m_busy)
        co_return;
    self->setBusy(true);
    PlacesStore* store = self->m_args.store;
    const auto onStored = self->m_args.onStored;
    const SavedPlace changed = self->m_place.withIcon(*emoji);
    const QString language = self->language();
    bool failed = false;
    std::optional<SavedPlace> stored;
    try {
        if (!store)
            throw StateError(QStringLiteral("Sign in required"));
        stored = co_await store->save(changed, language);
    } catch (...) {
        failed = true;
    }
    if (stored && onStored)
        onStored(*stored);
    if (!self || !self->shown())
        co_return;
    if (stored)
        self->applyPlace(*stored);
    if (failed)
        showSnackBar(self, textsOf(self).saveFailed());
    self->setBusy(false);
}

QCoro::Task<void> PlaceDetail::edit()
{
    if (m_busy)
        co_return;
    const QPointer<PlaceDetail> self(this);
    const auto onEdit = m_args.onEdit;
    if (!onEdit)
        co_return;
    std::optional<SavedPlace> saved;
    try {
        saved = co_await onEdit(m_place);
    } catch (...) {
        // The editor reports its own failures and stays open until it succeeds or is left.
        co_return;
    }
    if (!self || !self->shown() || !saved)
        co_return;
    // Back on the home screen, whose cache took the edited place as it was stored.
    if (Navigator* navigator = Navigator::of(self))
        navigator->popUntilFirst();
}

QCoro::Task<void> PlaceDetail::share()
{
    const auto open = NeighbourLinks::of(this).tourSharingPage;
    if (!open || !m_place.id)
        co_return;
    const TourSharingArgs args { m_args.store, *m_place.id, QStringLiteral("place"), m_place.name, Json(nullptr) };
    co_await open(this, args);
}

QCoro::Task<void> PlaceDetail::storeInformation(Json document)
{
    const QPointer<PlaceDetail> self(this);
    PlacesStore* store = m_args.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    setBusy(true);
    const auto onStored = m_args.onStored;
    const SavedPlace changed = m_place.withWebInformation(std::move(document));
    std::exception_ptr failure;
    std::optional<SavedPlace> stored;
    try {
        stored = co_await store->save(changed, language());
    } catch (...) {
        failure = std::current_exception();
    }
    if (stored && onStored)
        onStored(*stored);
    if (self && self->shown()) {
        if (stored)
            self->applyPlace(*stored);
        self->setBusy(false);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> PlaceDetail::addPhoto()
{
    if (!placeDetailCanAddPhoto(m_place, m_busy))
        co_return;
    const QPointer<PlaceDetail> self(this);
    setBusy(true, true);
    // As the editor finds its picker: the given one, one published above the page, else the
    // desktop's image dialog.
    std::shared_ptr<ImagePicker> picker = m_args.imagePicker;
    if (!picker)
        if (ImagePicker* published = Scope<ImagePicker>::maybeOf(this))
            picker = std::shared_ptr<ImagePicker>(std::shared_ptr<ImagePicker> {}, published);
    if (!picker)
        picker = std::make_shared<FileImagePicker>(desktopFileDialogs(this));
    PlacesStore* store = m_args.store;
    bool storing = false;
    bool failed = false;
    std::optional<SavedPlace> stored;
    try {
        PhotoImportService::Options options;
        options.picker = picker;
        PhotoImportService service(options);
        const std::optional<PhotoDraft> draft = co_await service.pick();
        if (draft && self && self->shown()) {
            storing = true;
            if (!store)
                throw StateError(QStringLiteral("Sign in required"));
            const SavedPlace pending = self->m_place.withPendingPhoto(*draft);
            stored = co_await store->save(pending, self->language());
        }
    } catch (...) {
        failed = true;
    }
    if (!self || !self->shown())
        co_return;
    const AppLocalizations& texts = textsOf(self);
    if (stored) {
        self->applyPlace(*stored);
        if (self->m_args.onPhotosChanged)
            self->m_args.onPhotosChanged(*stored);
        showSnackBar(self, texts.photoAdded());
    }
    if (failed)
        showSnackBar(self, storing ? texts.photoSaveFailed() : texts.photoImportFailed());
    self->setBusy(false, false);
}

QCoro::Task<void> PlaceDetail::removePhoto(int index)
{
    if (!m_place.id || index < 0 || index >= m_place.photos.size())
        co_return;
    const QPointer<PlaceDetail> self(this);
    const PlacePhotoRecord& record = m_place.photos.at(index);
    const Json path = record.is_object() && record.contains("path") ? record["path"] : Json();
    if (!path.is_string())
        throw ArgumentError(QStringLiteral("A photo needs a path"));
    PlacesStore* store = m_args.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    Json arguments = Json::object();
    arguments["id"] = toJson(*m_place.id);
    arguments["path"] = path;
    co_await store->travel(TravelOperation::removePhoto, std::move(arguments));
    if (!self || !self->shown())
        co_return;
    PlacePhotoRecords kept;
    for (const PlacePhotoRecord& photo : self->m_place.photos)
        if (!(photo.is_object() && photo.contains("path") && photo["path"] == path))
            kept.append(photo);
    const SavedPlace changed = self->m_place.withPhotos(kept);
    self->applyPlace(changed);
    if (self->m_args.onPhotosChanged)
        self->m_args.onPhotosChanged(changed);
}

QCoro::Task<void> PlaceDetail::removeLink(QString link)
{
    if (!m_place.id)
        co_return;
    const QPointer<PlaceDetail> self(this);
    PlacesStore* store = m_args.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    Json arguments = Json::object();
    arguments["id"] = toJson(*m_place.id);
    arguments["url"] = toJson(link);
    const auto onStored = m_args.onStored;
    const SavedPlace changed = m_place.withoutImportedPhoto(link);
    co_await store->travel(TravelOperation::removeImportedPhoto, std::move(arguments));
    if (onStored)
        onStored(changed);
    if (self && self->shown())
        self->applyPlace(changed);
}

QCoro::Task<void> PlaceDetail::deletePlace()
{
    if (m_busy)
        co_return;
    const QPointer<PlaceDetail> self(this);
    const AppLocalizations& texts = textsOf(this);
    ConfirmationQuestion question;
    question.title = texts.deletePlace();
    question.text = texts.deleteConfirm();
    question.confirmLabel = texts.deletePlace();
    question.dialogName = QStringLiteral("delete-place-dialog");
    question.cancelName = QStringLiteral("delete-place-cancel");
    question.confirmName = QStringLiteral("delete-place-confirm");
    // The page counts as busy from the question on, so no other action starts under the dialog.
    setBusy(true);
    const bool yes = co_await askConfirmation(this, std::move(question));
    if (!self || !self->shown())
        co_return;
    const auto onDelete = self->m_args.onDelete;
    if (!yes || !self->m_place.id || !onDelete) {
        self->setBusy(false);
        co_return;
    }
    bool failed = false;
    try {
        co_await onDelete(*self->m_place.id);
    } catch (...) {
        failed = true;
    }
    if (!self || !self->shown())
        co_return;
    if (failed) {
        showSnackBar(self, textsOf(self).deletingFailed());
        self->setBusy(false);
        co_return;
    }
    self->setBusy(false);
    self->backToMap();
}

QCoro::Task<void> PlaceDetail::openMap()
{
    if (const auto& open = NeighbourLinks::of(this).fullMap)
        co_await open(this, FullMapArgs { placeDetailMapScene(m_place), m_args.mapBuilder, {} });
}

void PlaceDetail::backToMap()
{
    if (m_closed)
        return;
    Navigator* navigator = Navigator::of(this);
    Route* route = Navigator::routeOf(this);
    if (!navigator || !route || !route->isActive())
        return;
    m_closed = true;
    m_informationUpdates.cancel();
    navigator->removeRoute(route);
}

QCoro::Task<void> openPlaceDetail(QWidget* context, PlaceDetailArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    auto* page = new PlaceDetail(std::move(args), context);
    co_await navigator->pushPage(page, QStringLiteral("place-detail"));
}

} // namespace orvanta
