/*
 * Shows one saved place in full and lets the user change, share or delete it. The controller holds
 * the place and answers what is allowed at the moment; build() creates the widgets once, and
 * refresh() and refreshPhotos() copy the controller's state into them whenever it signals a
 * change. The actions are coroutines started by run(): they ask the user where needed, leave the
 * storing to the controller and then report the outcome. After a wait they test a QPointer before
 * touching the page again. Closing goes through backToMap(), or through the navigator after a
 * successful edit.
 */
#include "places/ui/place_detail.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/scope.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "links/sharing.h"
#include "models/collection_presentation.h"
#include "places/ui/position_map.h"
#include "platform/file_selector.h"
#include "services/automatic_place_information.h"
#include "services/photo_import_service.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/tap_surface.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_information.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/place_pieces/place_quick_actions.h"
#include "ui/shared/action_group.h"
#include "ui/shared/button_help.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/sign_in_artwork.h"
#include "ui/shared/texts_of.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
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
        // Tells the surrounding layout to ask heightForWidth(), since a narrower row breaks into
        // more lines and gets taller.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The row becomes the child's parent and keeps a plain pointer to it, so a child must not be
    // deleted while the row lives on.
    void add(QWidget* child)
    {
        child->setParent(this);
        m_items.append(child);
        // Changing the parent hides a widget, so the child has to be shown again.
        child->show();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override
    {
        // Asks for everything on one line. Children 40 and 50 wide with a gap of 8 add up to 106;
        // the gap after the last child is taken off again, which leaves 98. Without children the
        // subtraction would go below zero, hence the maximum.
        int width = 0;
        for (QWidget* item : m_items)
            width += item->sizeHint().width() + m_horizontal;
        return { std::max(0, width - m_horizontal), heightForWidth(std::max(width, 1)) };
    }
    // Lets a layout make the row narrower than its children side by side, which is what makes it
    // wrap.
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
    void changeEvent(QEvent* event) override
    {
        // The children are placed by hand, so a switch between left-to-right and right-to-left
        // must place them again.
        if (event->type() == QEvent::LayoutDirectionChange)
            arrange(width(), true);
        QWidget::changeEvent(event);
    }

private:
    // Measures and places in one routine, so the height promised to the layout matches the later
    // positions. Three children of 60 x 20 in a width of 140 with gaps of 8: the second ends at
    // 128 and fits, the third would end at 196 and moves to y = 28, and the result is 48.
    int arrange(int width, bool place) const
    {
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget* item : m_items) {
            const QSize hint = item->sizeHint();
            // The test for x > 0 keeps the first child of a line where it is, even when it is too
            // wide; otherwise an empty line would come before it.
            if (x > 0 && x + hint.width() > width) {
                x = 0;
                y += rowHeight + m_vertical;
                rowHeight = 0;
            }
            // A child wider than the row is cut to the row's width. visualRect() mirrors the
            // position for right-to-left: a child 60 wide at x = 0 in a row of 200 moves to x =
            // 140. The huge height of the outer rectangle has no effect, since only x is mirrored.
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
    // Works on a copy, so the weight changes for this label and not in the theme's style.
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
        // The colour is looked up at each paint, so after a theme change a repaint is enough.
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
    // Takes the content over from the parent it was created with; fold() and buildMapRow() both
    // create it under another widget first.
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
    // Derived from the section's name: "detail-notes" holds the label "detail-notes-text". The
    // label belongs to the section, and the caller's pointer serves to fill it later.
    label->setObjectName(key + QStringLiteral("-text"));
    column->addWidget(panel(label, section));
    *text = label;
    return section;
}

} // namespace

// --- What the page shows ---

MapScene placeDetailMapScene(const SavedPlace& place)
{
    MapScene scene;
    scene.center = place.point;
    scene.selectedPoint = place.point;
    scene.selectedPlace = place;
    // An invalid point gets no camera of its own, so positionCamera() is not asked about a
    // position that does not exist.
    if (place.point.isValid())
        scene.explicitCamera = positionCamera(place.point);
    return scene;
}

// --- The page ---

namespace {

// One photo from `picker`, prepared for storing; none when the user cancels.
QCoro::Task<std::optional<PhotoDraft>> pickPhoto(std::shared_ptr<ImagePicker> picker)
{
    PhotoImportService::Options options;
    options.picker = std::move(picker);
    PhotoImportService service(options);
    // Nothing is caught here: a failed import passes on to whoever awaits the function.
    co_return co_await service.pick();
}

} // namespace

PlaceDetail::PlaceDetail(PlaceDetailArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("place-detail"));
    PlaceDetailControllerOptions options;
    options.store = m_args.store;
    options.onPhotosChanged = m_args.onPhotosChanged;
    options.onStored = m_args.onStored;
    options.onDelete = m_args.onDelete;
    options.informationUpdates = m_args.informationUpdates;
    // Functions instead of fixed values: the language can change and the page can be covered or
    // closed while the controller lives. They capture the page itself, which owns the controller.
    options.language = [this] { return language(); };
    options.shown = [this] { return shown(); };
    m_controller = std::make_unique<PlaceDetailController>(m_args.place, std::move(options));
    connect(
        m_controller.get(), &PlaceDetailController::placeChanged, this, [this](const SavedPlace& previous) {
            const SavedPlace& place = m_controller->place();
            // The photo strip is touched only when the stored photos or the imported links differ;
            // the remaining widgets are refilled at each change.
            if (place.photos != previous.photos || importedPhotoLinks(place) != importedPhotoLinks(previous))
                refreshPhotos();
            refresh();
        });
    // What may be changed, added or removed depends on the controller's state, so the buttons and
    // the removal handlers of the strip both follow a change of busy.
    connect(m_controller.get(), &PlaceDetailController::busyChanged, this, [this] {
        refresh();
        refreshPhotos();
    });
    // Comes last, because the build steps read the place from the controller.
    build();
}

PlaceDetail::~PlaceDetail() = default;

bool PlaceDetail::shown() const
{
    // Once backToMap() has run, the page counts as gone, even if its widget still exists for a
    // moment. A page without a route counts as shown.
    if (m_closed)
        return false;
    const Route* route = Navigator::routeOf(this);
    return !route || route->isActive();
}

QString PlaceDetail::language() const
{
    QString name = textsOf(this).localeName();
    // Turns a locale name into a language tag, "pt_BR" into "pt-BR".
    return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

void PlaceDetail::run(QCoro::Task<void> task, const char* what)
{
    runDetached(std::move(task), QString::fromLatin1(what));
}

void PlaceDetail::build()
{
    const bool compact = AppearanceScope::isCompact(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildBar());

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("place-detail-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no sideways scrolling, the content has to fit the width, which is why the long texts
    // wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget;
    auto* centring = new QHBoxLayout(canvas);
    const QMargins insets = AppearanceScope::pageInsets(this);
    centring->setContentsMargins(insets);
    auto* content = new QWidget(canvas);
    content->setObjectName(QStringLiteral("place-detail-content"));
    content->setMaximumWidth(kMaxContentWidth);
    centring->addStretch();
    // The content takes the width until it reaches its maximum of 680; what is left beyond that
    // goes to the stretches on both sides and centres it.
    centring->addWidget(content, 100);
    centring->addStretch();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const int gap = compact ? 12 : 16;
    column->setSpacing(gap);

    // The order of these calls is the order on the page, since each appends to the same column.
    buildStatus(content, column);
    buildMapRow(content, column);
    buildPhotos(content, column);
    buildSections(content, column);

    scroll->setWidget(canvas);
    outer->addWidget(scroll, 1);

    // Must follow the build steps: refresh() and refreshPhotos() use the widgets created there,
    // mostly without testing for null.
    refreshPhotos();
    refresh();
}

// Top bar: back, the product mark and name in the middle, the marker and edit actions at the end.
QWidget* PlaceDetail::buildBar()
{
    const AppLocalizations& texts = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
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
    // Kept so that refresh() can disable the button while the place cannot be changed; m_edit and
    // m_delete serve the same purpose.
    m_marker = marker;
    trailing->addWidget(new ButtonHelp(texts.markerIcon(), marker, bar));
    auto* edit = new AppButton(ButtonVariant::text, texts.edit(), bar);
    edit->setObjectName(QStringLiteral("detail-edit"));
    // The local button `edit` hides the method of that name, hence `this->`.
    connect(edit, &QAbstractButton::clicked, this, [this] { run(this->edit(), "edit place"); });
    m_edit = edit;
    trailing->addWidget(edit);
    barGrid->addLayout(trailing, 0, 2);
    // Equal stretch on the outer columns keeps the brand in the middle although the right side
    // holds more than the left, as long as both fit into their share.
    barGrid->setColumnStretch(0, 1);
    barGrid->setColumnStretch(2, 1);
    return bar;
}

// The name, the location, the status line and the quick actions.
void PlaceDetail::buildStatus(QWidget* content, QBoxLayout* column)
{
    const ThemeData& theme = Theme::of(this);
    const SavedPlace& place = m_controller->place();
    // The cover (entry `compactTourDestinationCover`) takes the name's place: it shows the name over
    // the place's photo. Without the entry the name stands alone.
    m_name = styledLabel(QString(), theme.text.headlineSmall, 600, content);
    // Created empty; refresh() fills in the name at the end of build().
    m_name->setObjectName(QStringLiteral("detail-name"));
    m_name->setWordWrap(true);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_name);

    m_location = new PlaceLocationText(place, 2, std::nullopt, content);
    m_location->setObjectName(QStringLiteral("detail-location"));
    column->addWidget(m_location);

    auto* status = new WrapRow(18, 8, content);
    status->setObjectName(QStringLiteral("detail-status"));
    // Icon and label share one widget, so the wrapping row treats them as one item and cannot put
    // them on different lines.
    auto* statusLead = new QWidget;
    auto* statusLeadRow = new QHBoxLayout(statusLead);
    statusLeadRow->setContentsMargins(0, 0, 0, 0);
    statusLeadRow->setSpacing(6);
    m_statusIcon
        = new ThemedGlyphLabel(MaterialIcons::radioUnchecked, &ColorScheme::onSurfaceVariant, 18, statusLead);
    m_statusIcon->setObjectName(QStringLiteral("detail-status-icon"));
    m_statusIcon->setFixedSize(18, 18);
    statusLeadRow->addWidget(m_statusIcon);
    m_statusLabel = new QLabel(statusLead);
    m_statusLabel->setObjectName(QStringLiteral("detail-status-label"));
    statusLeadRow->addWidget(m_statusLabel);
    status->add(statusLead);
    // Created without a parent, as are the visit date and the widget before it; WrapRow::add()
    // adopts them.
    m_rating = new QLabel;
    m_rating->setObjectName(QStringLiteral("detail-rating"));
    status->add(m_rating);
    m_visitDate = new QLabel;
    m_visitDate->setObjectName(QStringLiteral("detail-visit-date"));
    status->add(m_visitDate);
    column->addWidget(status);

    // Just the place for now. refresh() later sets whether the actions are enabled and adds the
    // share handler.
    ui::PlaceQuickActionsOptions quick;
    quick.place = place;
    m_quickActions = new ui::PlaceQuickActions(quick, content);
    m_quickActions->setObjectName(QStringLiteral("detail-quick-actions"));
    column->addWidget(m_quickActions);
}

// The position heading and the row that opens the full map, then the web information.
void PlaceDetail::buildMapRow(QWidget* content, QBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
    const ThemeData& theme = Theme::of(this);
    const SavedPlace& place = m_controller->place();
    column->addWidget(heading(texts.position(), content));
    auto* mapRow = new TapSurface(content);
    mapRow->setObjectName(QStringLiteral("detail-open-map"));
    auto* mapRowLayout = new QHBoxLayout(mapRow);
    mapRowLayout->setContentsMargins(0, 0, 0, 0);
    mapRowLayout->setSpacing(12);
    auto* mapIcon = new ThemedGlyphLabel(kMapIcon, &ColorScheme::primary, 24, mapRow);
    mapRowLayout->addWidget(mapIcon);
    auto* mapTexts = new QVBoxLayout;
    mapTexts->setSpacing(2);
    mapTexts->addWidget(styledLabel(texts.map(), theme.text.titleSmall, 500, mapRow));
    m_coordinates = new QLabel(mapRow);
    m_coordinates->setObjectName(QStringLiteral("detail-coordinates"));
    mapTexts->addWidget(m_coordinates);
    mapRowLayout->addLayout(mapTexts, 1);
    auto* openIcon = new ThemedGlyphLabel(kFullscreenIcon, &ColorScheme::onSurfaceVariant, 20, mapRow);
    mapRowLayout->addWidget(openIcon);
    connect(mapRow, &TapSurface::tapped, this, [this] { run(openMap(), "open full map"); });
    column->addWidget(panel(mapRow, content));

    PlaceInformationOptions information;
    // The store, the automatic updates and the handler below are set here once. refresh() starts
    // from the widget's current options, so they stay in force.
    information.store = m_args.store;
    information.name = place.name;
    information.address = place.address;
    information.point = place.point;
    information.placeId = place.id;
    information.automatic = m_args.informationUpdates;
    information.information = place.webInfo;
    const QPointer<PlaceDetail> self(this);
    // The information can arrive after the page has closed, and the document is then dropped.
    // `self` is read before the first wait and nothing captured is used after it, so the coroutine
    // does not depend on the lambda living on.
    information.onInformation = [self](Json document) -> QCoro::Task<void> {
        if (self)
            co_await self->storeInformation(std::move(document));
    };
    m_information = new PlaceInformation(information, content);
    m_information->setObjectName(QStringLiteral("detail-information"));
    column->addWidget(m_information);
}

// The photo strip, the add-photo button with its ring and the image search.
void PlaceDetail::buildPhotos(QWidget* content, QBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
    const SavedPlace& place = m_controller->place();
    column->addWidget(heading(texts.placePhotosTitle(), content));
    m_photos = new PlacePhotos(m_args.store, content);
    m_photos->setObjectName(QStringLiteral("detail-photos"));
    m_photos->setThumbnailSize({ 160, 140 });
    // The strip may shrink but does not grow beyond its preferred height when the column has room
    // to spare.
    m_photos->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_photos);
    auto* addPhoto = new AppButton(ButtonVariant::outlined, MaterialIcons::add, texts.addPhoto(), content);
    addPhoto->setObjectName(QStringLiteral("detail-add-photo"));
    // A child of the button without a layout: refreshAddPhoto() positions it by hand over the
    // place of the icon.
    m_addPhotoRing = new CircularProgress(addPhoto, 18);
    m_addPhotoRing->setObjectName(QStringLiteral("detail-add-photo-progress"));
    m_addPhotoRing->hide();
    connect(addPhoto, &QAbstractButton::clicked, this, [this] { run(this->addPhoto(), "add photo"); });
    m_addPhoto = addPhoto;
    column->addWidget(addPhoto, 0, Qt::AlignLeft);
    m_imageSearch = new LocationImagesButton(place.name, place.address, true, nullptr, content);
    m_imageSearch->setObjectName(QStringLiteral("detail-image-search"));
    column->addWidget(m_imageSearch, 0, Qt::AlignLeft);
}

// Collections and tags, the imported rating, description and notes, then the closing actions.
void PlaceDetail::buildSections(QWidget* content, QBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
    // Holds just the heading at first. refreshChips() adds the row of chips below it and hides the
    // whole section when there are none.
    m_chipsSection = new QWidget(content);
    m_chipsSection->setObjectName(QStringLiteral("detail-collections"));
    auto* chipsColumn = new QVBoxLayout(m_chipsSection);
    chipsColumn->setContentsMargins(0, 0, 0, 0);
    chipsColumn->setSpacing(8);
    chipsColumn->addWidget(heading(texts.collections(), m_chipsSection));
    column->addWidget(m_chipsSection);

    // Shown only for a place with an imported rating; refresh() decides that each time.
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

    column->addWidget(
        fold(QStringLiteral("detail-description"), texts.description(), &m_description, content));
    column->addWidget(fold(QStringLiteral("detail-notes"), texts.notes(), &m_notes, content));

    auto* backButton = new AppButton(ButtonVariant::filled, kMapIcon, texts.backToMap(), content);
    backButton->setObjectName(QStringLiteral("detail-back-to-map"));
    connect(backButton, &QAbstractButton::clicked, this, [this] { backToMap(); });
    column->addWidget(backButton);
    auto* remove
        = new AppButton(ButtonVariant::text, MaterialIcons::deleteOutline, texts.deletePlace(), content);
    remove->setObjectName(QStringLiteral("detail-delete"));
    connect(remove, &QAbstractButton::clicked, this, [this] { run(deletePlace(), "delete place"); });
    m_delete = remove;
    column->addWidget(remove, 0, Qt::AlignLeft);
    // Takes up the spare height, so a short page stays at the top.
    column->addStretch();
}

void PlaceDetail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshCover(); // the link table is reachable only once the page is in its navigator
}

void PlaceDetail::refreshCover()
{
    const auto build = NeighbourLinks::of(this).compactTourDestinationCover;
    // Without the link entry, or before the name label exists, there is nothing to replace and the
    // plain name stays.
    if (!build || !m_name)
        return;
    const SavedPlace& place = m_controller->place();
    // A new card only for what the cover looks at; a saving flag or a note leaves it alone.
    const auto differs = [](const SavedPlace& a, const SavedPlace& b) {
        return a.id != b.id || a.name != b.name || a.point != b.point || a.city != b.city
            || a.country != b.country || a.cityUnavailable != b.cityUnavailable;
    };
    // Reuses the present cover while the compared fields are equal. refresh() calls this at each
    // change, so without the test the card would be made anew each time.
    if (m_cover && m_coverPlace && !differs(*m_coverPlace, place))
        return;
    // The cover goes into the same column as the name label, which is found through the label's
    // parent.
    auto* column
        = m_name->parentWidget() ? qobject_cast<QBoxLayout*>(m_name->parentWidget()->layout()) : nullptr;
    if (!column)
        return;
    TourDestinationCoverArgs args;
    args.title = place.name;
    args.places = { place };
    args.store = m_args.store;
    args.place = place;
    args.parent = m_name->parentWidget();
    QWidget* cover = build(args);
    // Tested before the old cover is removed, so if none comes back, the old cover or the plain
    // name stays visible.
    if (!cover)
        return;
    // The position is read before the old cover leaves the layout, so the new one lands in the
    // same slot. The first cover takes the slot of the name label, which moves down by one.
    const int at = column->indexOf(m_cover ? m_cover.data() : static_cast<QWidget*>(m_name));
    if (m_cover) {
        column->removeWidget(m_cover);
        m_cover->hide();
        // Deleted later, because a click inside the old cover may have led here and its handler
        // could still be running.
        m_cover->deleteLater();
    }
    column->insertWidget(at, cover);
    m_cover = cover;
    m_coverPlace = place;
    // Hidden but left in the layout; refresh() keeps its text current.
    m_name->hide();
}

// Copies the controller's place and permissions into the widgets. It can run at any time after
// build() and reads everything afresh, so a caller need not say what changed.
void PlaceDetail::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const SavedPlace& place = m_controller->place();
    // Asked once, so the controls that use it agree with one another within a refresh.
    const bool enabled = m_controller->canChange();

    m_marker->setEnabled(enabled);
    m_edit->setEnabled(enabled);
    m_name->setText(place.name);
    refreshCover();
    m_location->setPlace(place, 2);

    const PlaceStatusLine status = placeStatusLine(place, texts);
    m_statusIcon->setGlyph(status.visited ? MaterialIcons::checkCircle : MaterialIcons::radioUnchecked,
        status.visited ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant);
    m_statusLabel->setText(status.label);
    m_rating->setText(status.rating);
    // Rating and visit date are hidden when their text is empty.
    m_rating->setVisible(!status.rating.isEmpty());
    m_visitDate->setText(status.visitDate);
    m_visitDate->setVisible(!status.visitDate.isEmpty());
    // The row arranges its children itself without a QLayout, so the surrounding column has to be
    // told that its size may have changed.
    if (auto* row = m_rating->parentWidget())
        row->updateGeometry();

    ui::PlaceQuickActionsOptions quick;
    quick.place = place;
    quick.enabled = enabled;
    // Sharing needs both the controller's consent and a sharing page in the link table; otherwise
    // onShare stays empty.
    if (m_controller->canShare() && links.tourSharingPage) {
        const QPointer<PlaceDetail> self(this);
        quick.onShare = [self] {
            if (self)
                self->run(self->share(), "share place");
        };
    }
    m_quickActions->setOptions(quick);

    m_coordinates->setText(placeCoordinatesText(place.point));

    // Starts from the present options and replaces what depends on the place, which keeps the
    // store and the onInformation handler from buildMapRow().
    PlaceInformationOptions information = m_information->options();
    information.name = place.name;
    information.address = place.address;
    information.point = place.point;
    information.placeId = place.id;
    information.information = place.webInfo;
    information.enabled = enabled;
    m_information->setOptions(information);

    refreshAddPhoto();
    m_imageSearch->setPlace(place.name, place.address, enabled);
    refreshChips();

    const std::optional<QString> imported = importedRatingText(place);
    m_ratingSection->setVisible(imported.has_value());
    m_importedRating->setText(imported.value_or(QString()));

    // Trimming serves the test alone: a description of nothing but spaces shows the placeholder,
    // while a real one appears with its own spacing.
    m_description->setText(place.description.trimmed().isEmpty() ? texts.noDescription() : place.description);
    m_notes->setText(place.notes.trimmed().isEmpty() ? texts.noNotes() : place.notes);

    m_delete->setEnabled(enabled);
}

void PlaceDetail::refreshAddPhoto()
{
    m_addPhoto->setEnabled(m_controller->canAddPhoto());
    // The ring takes the place of the plus while a photo is being added.
    const ButtonStyle& addStyle = Theme::of(this).button(ButtonVariant::outlined);
    const bool adding = m_controller->addingPhoto();
    if (adding) {
        // A transparent icon of the same 18 pixels holds the space, so the button's text does not
        // move when the ring replaces the plus.
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        m_addPhoto->setIcon(QIcon(blank));
        // Starts at the left padding, where the icon sits, and is centred in height: a button 40
        // high puts the ring at y = 11.
        m_addPhotoRing->move(addStyle.padding.left(), (m_addPhoto->sizeHint().height() - 18) / 2);
    } else {
        m_addPhoto->setIcon(materialIcon(MaterialIcons::add, addStyle.foreground, 18));
    }
    m_addPhotoRing->setVisible(adding);
}

void PlaceDetail::refreshChips()
{
    const ThemeData& theme = Theme::of(this);
    const QList<PlaceDetailChip> chips
        = placeDetailChips(m_controller->place(), m_args.collections, m_args.tags, m_args.collectionName);
    // The old row takes its chip labels with it, as they are its children. Deleting a null pointer
    // does nothing, which covers the first call.
    delete m_chips;
    // Cleared before the early return below; otherwise a place that lost its last chip would leave
    // a dangling pointer to be deleted again next time.
    m_chips = nullptr;
    m_chipsSection->setVisible(!chips.isEmpty());
    if (chips.isEmpty())
        return;
    auto* wrap = new WrapRow(8, 8, m_chipsSection);
    wrap->setObjectName(QStringLiteral("detail-chips"));
    const QString background = theme.colors.surfaceContainerLow.name(QColor::HexArgb);
    for (const PlaceDetailChip& chip : chips) {
        auto* label = new QLabel(chip.icon + QStringLiteral("  ") + chip.label);
        // Tags and collections get different prefixes, so a tag and a collection with the same id
        // still have distinct names.
        label->setObjectName(
            (chip.tag ? QStringLiteral("detail-tag-") : QStringLiteral("detail-collection-")) + chip.id);
        // A style sheet takes its texts out of the theme's palette: the colour is named too.
        label->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 6px 12px; }")
                .arg(background, theme.colors.onSurface.name(QColor::HexArgb)));
        wrap->add(label);
    }
    m_chipsSection->layout()->addWidget(wrap);
    m_chips = wrap;
}

void PlaceDetail::refreshPhotos()
{
    // The strip shows itself only while it has a photo or link to show.
    const SavedPlace& place = m_controller->place();
    const QStringList links = importedPhotoLinks(place);
    const QPointer<PlaceDetail> self(this);
    // The handlers are set anew at each call, because the permission changes with the controller's
    // state; an empty one replaces the real one while removing is not allowed.
    if (!m_controller->canRemovePhotos())
        m_photos->setOnRemovePhoto({});
    else
        m_photos->setOnRemovePhoto([self](int index) -> QCoro::Task<void> {
            if (self)
                co_await self->removePhoto(index);
        });
    if (!m_controller->canRemoveLinks())
        m_photos->setOnRemoveLink({});
    else
        m_photos->setOnRemoveLink([self](QString link) -> QCoro::Task<void> {
            if (self)
                co_await self->removeLink(std::move(link));
        });
    // Equal lists are not set again, so a change of busy alone leaves the shown photos and links
    // as they are.
    if (m_photos->photos() != place.photos)
        m_photos->setPhotos(place.photos);
    if (m_photos->links() != links)
        m_photos->setLinks(links);
}

// --- Actions: the controller stores, the page asks and reports ---

QCoro::Task<void> PlaceDetail::changeIcon()
{
    if (!m_controller->canChangeIcon())
        co_return;
    const QPointer<PlaceDetail> self(this);
    // Copied into the coroutine: m_args goes away with the page, but the function must last until
    // its dialog has answered.
    const auto choose = m_args.chooseIcon;
    std::optional<QString> emoji;
    if (choose)
        emoji = co_await choose(this);
    else
        emoji = co_await chooseLibraryIcon(this);
    if (!self)
        co_return;
    // The choice is handed on even when it is empty; what that means is left to the controller.
    const PlaceDetailController::Outcome outcome = co_await self->m_controller->changeIcon(emoji);
    // Tested a second time, as the page can also close while the icon is being stored. Outcomes
    // other than a failure are not reported here.
    if (self && outcome == PlaceDetailController::Outcome::failed)
        showSnackBar(self, textsOf(self).saveFailed());
}

QCoro::Task<void> PlaceDetail::edit()
{
    if (!m_controller->canChange())
        co_return;
    const QPointer<PlaceDetail> self(this);
    // A copy for the same reason as in changeIcon(): the editor may outlast the page.
    const auto onEdit = m_args.onEdit;
    if (!onEdit)
        co_return;
    std::optional<SavedPlace> saved;
    try {
        saved = co_await onEdit(m_controller->place());
    } catch (...) {
        // The editor reports its own failures and stays open until it succeeds or is left.
        co_return;
    }
    // Nothing more happens when the page is gone, no longer the active one, or the editor was left
    // without saving.
    if (!self || !self->shown() || !saved)
        co_return;
    // Back on the home screen, whose cache took the edited place as it was stored.
    if (Navigator* navigator = Navigator::of(self))
        navigator->popUntilFirst();
}

QCoro::Task<void> PlaceDetail::share()
{
    const auto open = NeighbourLinks::of(this).tourSharingPage;
    const SavedPlace& place = m_controller->place();
    // The sharing page is opened by id, so a place without one cannot be shared.
    if (!open || !place.id)
        co_return;
    const TourSharingArgs args { m_args.store, *place.id, QStringLiteral("place"), place.name,
        Json(nullptr) };
    co_await open(this, args);
}

QCoro::Task<void> PlaceDetail::storeInformation(Json document)
{
    co_await m_controller->storeInformation(std::move(document));
}

QCoro::Task<void> PlaceDetail::addPhoto()
{
    if (!m_controller->canAddPhoto())
        co_return;
    const QPointer<PlaceDetail> self(this);
    // As the editor finds its picker: the given one, one published above the page, else the
    // desktop's image dialog.
    std::shared_ptr<ImagePicker> picker = m_args.imagePicker;
    // The published picker belongs to someone else. This shared_ptr shares an empty owner and
    // merely points at it, so it neither keeps the picker alive nor deletes it; the picker has to
    // outlast its use here.
    if (!picker)
        if (ImagePicker* published = Scope<ImagePicker>::maybeOf(this))
            picker = std::shared_ptr<ImagePicker>(std::shared_ptr<ImagePicker> {}, published);
    if (!picker)
        picker = std::make_shared<FileImagePicker>(desktopFileDialogs(this));
    // The controller gets a function and not a photo, so the picking runs as part of its
    // addPhoto(). The function holds its own share of the picker.
    const PlaceDetailController::PhotoOutcome outcome
        = co_await m_controller->addPhoto([picker] { return pickPhoto(picker); });
    if (!self)
        co_return;
    const AppLocalizations& texts = textsOf(self);
    switch (outcome) {
    case PlaceDetailController::PhotoOutcome::added:
        showSnackBar(self, texts.photoAdded());
        break;
    case PlaceDetailController::PhotoOutcome::pickFailed:
        showSnackBar(self, texts.photoImportFailed());
        break;
    case PlaceDetailController::PhotoOutcome::saveFailed:
        showSnackBar(self, texts.photoSaveFailed());
        break;
    // Nothing was stored and nothing failed, so nothing is said.
    case PlaceDetailController::PhotoOutcome::unchanged:
        break;
    }
}

QCoro::Task<void> PlaceDetail::removePhoto(int index)
{
    co_await m_controller->removePhoto(index);
}

QCoro::Task<void> PlaceDetail::removeLink(QString link)
{
    co_await m_controller->removeLink(std::move(link));
}

QCoro::Task<void> PlaceDetail::deletePlace()
{
    // Asked before the dialog opens. If the controller refuses, no question appears.
    if (!m_controller->beginDelete())
        co_return;
    const QPointer<PlaceDetail> self(this);
    // Used only up to the first wait; after it the texts are fetched again from the page, once it
    // is known to exist.
    const AppLocalizations& texts = textsOf(this);
    ConfirmationQuestion question;
    question.title = texts.deletePlace();
    question.text = texts.deleteConfirm();
    question.confirmLabel = texts.deletePlace();
    question.dialogName = QStringLiteral("delete-place-dialog");
    question.cancelName = QStringLiteral("delete-place-cancel");
    question.confirmName = QStringLiteral("delete-place-confirm");
    const bool yes = co_await askConfirmation(this, std::move(question));
    if (!self)
        co_return;
    // Called for a refusal as well, so that beginDelete() gets its counterpart either way and the
    // controller learns the answer.
    const PlaceDetailController::DeleteOutcome outcome = co_await self->m_controller->finishDelete(yes);
    if (!self)
        co_return;
    // A failure keeps the page open with a message, a deletion closes it, and other outcomes leave
    // it as it is.
    if (outcome == PlaceDetailController::DeleteOutcome::failed)
        showSnackBar(self, textsOf(self).deletingFailed());
    else if (outcome == PlaceDetailController::DeleteOutcome::deleted)
        self->backToMap();
}

QCoro::Task<void> PlaceDetail::openMap()
{
    // Without a full map in the link table, the tap does nothing. The scene is made at the time of
    // the tap and so shows the place as it is now.
    if (const auto& open = NeighbourLinks::of(this).fullMap)
        co_await open(
            this, FullMapArgs { placeDetailMapScene(m_controller->place()), m_args.mapBuilder, {} });
}

void PlaceDetail::backToMap()
{
    if (m_closed)
        return;
    Navigator* navigator = Navigator::of(this);
    Route* route = Navigator::routeOf(this);
    // Leaves the page alone when it has no route or its route is not active, so m_closed stays
    // false and a later call can still close it.
    if (!navigator || !route || !route->isActive())
        return;
    // Set before the route is removed: a second click returns at the top, and shown() already
    // answers no to the controller. The controller stops listening before the page leaves the
    // navigator.
    m_closed = true;
    m_controller->stopListening();
    navigator->removeRoute(route);
}

QCoro::Task<void> openPlaceDetail(QWidget* context, PlaceDetailArgs args)
{
    Navigator* navigator = Navigator::of(context);
    // Tested before the page is created, so no page is left over without a route.
    if (!navigator)
        co_return;
    auto* page = new PlaceDetail(std::move(args), context);
    co_await navigator->pushPage(page, QStringLiteral("place-detail"));
}

} // namespace orvanta
