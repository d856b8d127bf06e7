/*
 * Builds the page on which a user gives a saved place a new symbol, either an emoji or one of the
 * place's photos. Both tabs end in choose(), which hands over one PlaceSymbolChoice and closes the
 * page if it is the navigator's current one. The photo list is made once in the constructor, and
 * each cell's object name carries its index there, so applyTexts() can find the cells again. Tab
 * bodies are built on first show, so code that touches them must allow for their absence.
 * choosePlaceSymbol() wraps the page in a coroutine that receives the choice through a shared
 * slot.
 */
#include "places/ui/place_symbol_picker.h"

#include "app_localizations.h"
#include "toolkit/app_bar.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kBrokenImage = 0xe3ad;
constexpr int kTabHeight = 48;
constexpr qreal kCardRadius = 12;
constexpr int kCheckBadge = 22;

// The ring marks where the keyboard is; a control focused by a click or by opening the page shows none.
bool showsFocusRing(const QWidget* widget)
{
    // Qt sets this attribute on the top-level window, not on the focused widget, so the test has
    // to go through window().
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// A half of the tab switch: the selected one in the primary container colours, reported as checked.
class SymbolTab : public QAbstractButton {
public:
    explicit SymbolTab(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(kTabHeight);
    }
    // The hint adds 32 pixels while painting insets the text by only 16 in total. The spare 16
    // leave room for the heavier weight of the selected tab, which fontMetrics() does not measure.
    QSize sizeHint() const override { return { fontMetrics().horizontalAdvance(text()) + 32, kTabHeight }; }

protected:
    // The picker decides which tab is selected; a tap only asks for it.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& colors = Theme::of(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the half-pixel inset keeps the 1-pixel outline inside
        // the widget instead of clipping its outer half.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(isChecked() ? Qt::NoPen : QPen(colors.outlineVariant, 1));
        painter.setBrush(isChecked() ? colors.primaryContainer : colors.surfaceContainerLow);
        painter.drawRoundedRect(box, 12, 12);
        if (showsFocusRing(this)) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colors.primary, 2));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
        }
        QFont font = this->font();
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
        painter.setFont(font);
        painter.setPen(isChecked() ? colors.onPrimaryContainer : colors.onSurfaceVariant);
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

// The glyph a photo cell shows while its photo loads or when it cannot be shown.
QWidget* brokenImage()
{
    // The label has no parent yet, and each call makes a new one, so the caller has to place it in
    // a widget tree.
    auto* label = new ThemedGlyphLabel(kBrokenImage, &ColorScheme::onSurfaceVariant, 32);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(32, 32);
    return label;
}

// One photo on a rounded card. The current symbol gets a 2-pixel primary border, a check badge in the
// top end corner and the checked state for screen readers; the others a thin outline.
class PhotoCell : public QAbstractButton {
public:
    PhotoCell(const PlaceSymbolPhoto& choice, PlacesStore* store, ImageLoader* loader, QWidget* parent)
        : QAbstractButton(parent)
        , m_current(choice.current)
    {
        setCheckable(true);
        setChecked(m_current);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        PlacePhotoThumbnail::Inputs inputs;
        inputs.store = store;
        inputs.photo = choice.photo;
        inputs.url = choice.link;
        inputs.cacheWidth = PlaceSymbolPicker::photoDecodeWidth;
        inputs.placeholder = [] { return brokenImage(); };
        // border() reads m_current, which the initializer list has already set. The image radius
        // becomes 10 for the current photo and 11 for the others, so its corners run parallel to
        // the card's.
        inputs.cornerRadius = kCardRadius - border();
        m_thumbnail = new PlacePhotoThumbnail(std::move(inputs), this);
        // The thumbnail covers the cell up to its border, so mouse events must pass through it for
        // the button to receive the clicks.
        m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_thumbnail->setImageLoader(loader);
        if (m_current) {
            m_badge = new CheckBadge(kCheckBadge, 16, this);
            m_badge->raise();
        }
    }

protected:
    // A checkable button flips its state on each click. With this left empty the state stays equal
    // to m_current, while clicked() is still emitted.
    void nextCheckState() override { }
    int border() const { return m_current ? 2 : 1; }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        const int inset = border();
        // Children are painted over their parent, so the thumbnail stops short of the border that
        // paintEvent() draws.
        m_thumbnail->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
        if (m_badge) {
            // In a cell 141 wide the badge starts at 141 - 22 - 6 = 113, or at 6 in a
            // right-to-left layout.
            const int x = isRightToLeft() ? 6 : width() - kCheckBadge - 6;
            m_badge->move(x, 6);
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& colors = Theme::of(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the pen width, 1 for the current photo and 0.5 for the others, keeps the whole
        // stroke inside the cell.
        const qreal half = border() / 2.0;
        const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
        painter.setBrush(colors.surfaceContainerHigh);
        painter.setPen(QPen(m_current ? colors.primary : colors.outlineVariant, border()));
        painter.drawRoundedRect(box, kCardRadius, kCardRadius);
        if (showsFocusRing(this)) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colors.primary, 2, Qt::DashLine));
            painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), kCardRadius - 3, kCardRadius - 3);
        }
    }

private:
    bool m_current;
    PlacePhotoThumbnail* m_thumbnail = nullptr;
    QWidget* m_badge = nullptr;
};

// Square cells at most 180 wide, 12 apart, as many to a row as fit.
class PhotoGrid : public QWidget {
public:
    explicit PhotoGrid(QWidget* parent)
        : QWidget(parent)
    { }
    // Only records the cell for layout. The cell must already have the grid as its parent, and it
    // gets its geometry at the next resize, so add cells before the grid is first sized.
    void add(QWidget* cell) { m_cells.append(cell); }

    static int columnsFor(int width)
    {
        const int step = PlaceSymbolPicker::photoCellMax + PlaceSymbolPicker::photoCellGap;
        // Rounds (width + gap) / 192 up, so that the cells never need to be wider than 180 to fill
        // a row. A width of 372 gives 2 columns of exactly 180, while 373 gives 3 columns of 116.
        return std::max(1, (width + PlaceSymbolPicker::photoCellGap + step - 1) / step);
    }
    static int cellFor(int width)
    {
        const int columns = columnsFor(width);
        // The gaps between columns are taken off first: at 600 there are 4 columns, and (600 - 36)
        // / 4 = 141. The lower clamp keeps a cell at 1 pixel when the width is 0.
        const int cell = (width - (columns - 1) * PlaceSymbolPicker::photoCellGap) / columns;
        return std::clamp(cell, 1, PlaceSymbolPicker::photoCellMax);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int columns = columnsFor(width);
        // Rounds up so that a part-filled last row counts. Five cells at width 600 make 2 rows, 2
        // * 141 + 12 = 294 high; no cells give 0.
        const int rows = (int(m_cells.size()) + columns - 1) / columns;
        return rows * cellFor(width) + std::max(0, rows - 1) * PlaceSymbolPicker::photoCellGap;
    }
    QSize sizeHint() const override { return { 600, heightForWidth(600) }; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int columns = columnsFor(width());
        const int cell = cellFor(width());
        for (int i = 0; i < m_cells.size(); ++i) {
            const int row = i / columns;
            int column = i % columns;
            // Mirrors the column within a full row, so a part-filled last row also starts at the
            // right. With 4 columns, column 0 becomes 3.
            if (isRightToLeft())
                column = columns - 1 - column;
            m_cells[i]->setGeometry(column * (cell + PlaceSymbolPicker::photoCellGap),
                row * (cell + PlaceSymbolPicker::photoCellGap), cell, cell);
        }
        const int height = heightForWidth(width());
        // The height depends on the width, so it can be fixed only here. Changing the minimum
        // makes the parent lay out again and may bring another resize; the comparison stops that
        // once the height has settled.
        if (minimumHeight() != height)
            setMinimumHeight(height);
    }

private:
    QList<QWidget*> m_cells;
};

} // namespace

// A link wins over a stored record. A record without a path would give an empty path, but
// placeSymbolPhotos() leaves such records out.
PlaceSymbolChoice PlaceSymbolPhoto::choice() const
{
    if (link)
        return PlaceSymbolChoice::ofPhotoLink(*link);
    return PlaceSymbolChoice::ofPhotoPath(photo ? photoRecordPath(*photo).value_or(QString()) : QString());
}

// Without a store the imported links are left out too, although they are not stored photos.
// Indexes into the result become cell names and spoken numbers, so the order matters.
QList<PlaceSymbolPhoto> placeSymbolPhotos(const SavedPlace& place, bool hasStore)
{
    QList<PlaceSymbolPhoto> photos;
    if (!hasStore)
        return photos;
    const std::optional<PlacePhotoRecord> iconPhoto = place.iconPhoto();
    const QString iconPath = iconPhoto ? photoRecordPath(*iconPhoto).value_or(QString()) : QString();
    const std::optional<QString> iconLink = place.iconPhotoLink();
    for (const PlacePhotoRecord& photo : place.photos) {
        const std::optional<QString> path = photoRecordPath(photo);
        if (!path)
            continue;
        // Current is decided by path, not by record, so two records with the same path are both
        // marked.
        photos.append({ photo, std::nullopt, *path == iconPath });
    }
    // Comparing with an empty optional is false, so no link is marked when the place has no icon
    // link.
    for (const QString& link : importedPhotoLinks(place))
        photos.append({ std::nullopt, link, link == iconLink });
    return photos;
}

// m_choices and m_photos read m_place, because the argument has been moved from by then; m_place
// must stay declared before them. m_photos does not look at m_choices, so a place with a photo
// symbol opens on the photos tab even without a store, and sees the empty text.
PlaceSymbolPicker::PlaceSymbolPicker(SavedPlace place, PlacesStore* store,
    std::function<void(const PlaceSymbolChoice&)> onChosen, QWidget* parent)
    : QWidget(parent)
    , m_place(std::move(place))
    , m_store(store)
    , m_onChosen(std::move(onChosen))
    , m_choices(placeSymbolPhotos(m_place, store != nullptr))
    , m_photos(m_place.iconPhoto().has_value() || m_place.iconPhotoLink().has_value())
{
    setObjectName(QStringLiteral("place-symbol-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new AppBar(QString(), this);
    column->addWidget(m_bar);

    auto* head = new QWidget(this);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(16, 8, 16, 8);
    headColumn->setSpacing(12);
    m_name = new QLabel(m_place.name, head);
    m_name->setWordWrap(true);
    headColumn->addWidget(m_name);
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(8);
    auto* iconsTab = new SymbolTab(head);
    iconsTab->setObjectName(QStringLiteral("location-symbol-icons-tab"));
    auto* photosTab = new SymbolTab(head);
    photosTab->setObjectName(QStringLiteral("location-symbol-photos-tab"));
    // Equal halves whatever the texts' lengths.
    tabRow->addWidget(iconsTab, 1);
    tabRow->addWidget(photosTab, 1);
    headColumn->addLayout(tabRow);
    column->addWidget(head);
    m_iconsTab = iconsTab;
    m_photosTab = photosTab;
    connect(iconsTab, &QAbstractButton::clicked, this, [this] { showPhotos(false); });
    connect(photosTab, &QAbstractButton::clicked, this, [this] { showPhotos(true); });

    m_tabs = new QStackedWidget(this);
    column->addWidget(m_tabs, 1);
    // No tab body exists yet, so this sets only the title and the tab labels. showPhotos() then
    // builds the first body with its own texts.
    applyTexts();
    showPhotos(m_photos);
}

// Covers both cases: cells already built are updated here, and cells built later take m_loader in
// buildPhotos().
void PlaceSymbolPicker::setImageLoader(ImageLoader* loader)
{
    m_loader = loader;
    for (auto* thumbnail : findChildren<PlacePhotoThumbnail*>())
        thumbnail->setImageLoader(loader);
}

// The one place where the tabs' checked state changes, since SymbolTab ignores the toggle of a
// click. Tapping the selected tab again therefore leaves it checked.
void PlaceSymbolPicker::showPhotos(bool photos)
{
    m_photos = photos;
    m_iconsTab->setChecked(!photos);
    m_photosTab->setChecked(photos);
    m_iconsTab->update();
    m_photosTab->update();
    ensureTab();
}

// Each tab is built the first time it shows: the library loads its catalogue and the photo cells
// sign their photos only when the user looks at them.
void PlaceSymbolPicker::ensureTab()
{
    // A reference to the member pointer, so that the assignment below stores the new body and the
    // next visit reuses it.
    QWidget*& body = m_photos ? m_photosBody : m_iconsBody;
    if (!body) {
        body = m_photos ? buildPhotos() : buildIcons();
        m_tabs->addWidget(body);
    }
    m_tabs->setCurrentWidget(body);
}

QWidget* PlaceSymbolPicker::buildIcons()
{
    return new IconLibraryPage(
        {}, true, [this](const QString& emoji) { choose(PlaceSymbolChoice::ofIcon(emoji)); }, m_tabs);
}

// Sets m_empty only when there are no photos; applyTexts() uses that to tell the label from the
// grid.
QWidget* PlaceSymbolPicker::buildPhotos()
{
    if (m_choices.isEmpty()) {
        m_empty = new QLabel(m_tabs);
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        m_empty->setMargin(24);
        m_empty->setText(textsOf(this).locationPhotoEmpty());
        return m_empty;
    }
    auto* scroll = new QScrollArea(m_tabs);
    scroll->setFrameShape(QFrame::NoFrame);
    // Gives the content the viewport's width, from which the grid works out its columns.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* margins = new QVBoxLayout(content);
    margins->setContentsMargins(16, 8, 16, 16);
    auto* grid = new PhotoGrid(content);
    const QString label = textsOf(this).locationPhotoArchive();
    for (int i = 0; i < m_choices.size(); ++i) {
        auto* cell = new PhotoCell(m_choices[i], m_store, m_loader, grid);
        // Names count from 0 like m_choices, spoken numbers from 1. applyTexts() looks cells up by
        // this name, so both must change together.
        cell->setObjectName(QStringLiteral("location-symbol-photo-%1").arg(i));
        cell->setAccessibleName(label + QLatin1Char(' ') + QString::number(i + 1));
        const PlaceSymbolChoice choice = m_choices[i].choice();
        connect(cell, &QAbstractButton::clicked, this, [this, choice] { choose(choice); });
        grid->add(cell);
    }
    margins->addWidget(grid);
    margins->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

void PlaceSymbolPicker::choose(const PlaceSymbolChoice& choice)
{
    // A second tap while the page closes changes nothing.
    if (m_chosen)
        return;
    // Set before the callback, so a choice made during it is ignored as well. It is never reset:
    // one picker hands over at most one choice.
    m_chosen = true;
    if (m_onChosen)
        m_onChosen(choice);
    Navigator* navigator = Navigator::of(this);
    // Pops only when this page is the current route, since pop() would otherwise close a different
    // page. The null test keeps a picker without a route from matching a navigator without a
    // current one.
    if (navigator && Navigator::routeOf(this) && navigator->currentRoute() == Navigator::routeOf(this))
        navigator->pop();
}

void PlaceSymbolPicker::applyTexts()
{
    const AppLocalizations& texts = textsOf(this);
    m_bar->setTitle(texts.locationIconOrPhoto());
    m_iconsTab->setText(texts.iconLibrary());
    m_photosTab->setText(texts.locationPhotoArchive());
    if (m_empty)
        m_empty->setText(texts.locationPhotoEmpty());
    // Only a built grid has cells to rename. Cells built later get the current texts from
    // buildPhotos().
    if (m_photosBody && !m_empty) {
        const QString label = texts.locationPhotoArchive();
        for (int i = 0; i < m_choices.size(); ++i)
            if (auto* cell
                = m_photosBody->findChild<QWidget*>(QStringLiteral("location-symbol-photo-%1").arg(i)))
                cell->setAccessibleName(label + QLatin1Char(' ') + QString::number(i + 1));
    }
}

void PlaceSymbolPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // textsOf() starts from this widget, so the texts are read again when its parent changes, not
    // only its language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        applyTexts();
}

QCoro::Task<std::optional<PlaceSymbolChoice>> choosePlaceSymbol(
    QWidget* context, SavedPlace place, PlacesStore* store)
{
    Navigator* navigator = Navigator::of(context, true);
    if (!navigator)
        co_return std::nullopt;
    // Shared by this coroutine and the callback inside the picker, so the slot stays valid
    // whichever of them goes first.
    auto chosen = std::make_shared<std::optional<PlaceSymbolChoice>>();
    std::function<void(const PlaceSymbolChoice&)> onChosen
        = [chosen](const PlaceSymbolChoice& choice) { *chosen = choice; };
    auto* picker = new PlaceSymbolPicker(std::move(place), store, std::move(onChosen), navigator);
    co_await navigator->push(new Route(picker, Route::Kind::page, QStringLiteral("place-symbol-picker")));
    // Leaving without a choice never runs the callback, so the slot is still empty here and the
    // caller gets none.
    co_return std::optional<PlaceSymbolChoice>(*chosen);
}

} // namespace orvanta
