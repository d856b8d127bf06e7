/*
 * Builds a scrolling page of saved places that have photos, with totals, a search field and sort
 * and row-count menus above the rows. Changes in the places cache lead to rebuild, which runs
 * photoPlacesOf over the places and hands on to relist, which sorts, filters and fills the model
 * behind the view. Strips report back how many photos they really show; those numbers, held by
 * place key and checked against a signature of the photo lists, replace the estimates at the next
 * rebuild. Because the cache and the page can each go away during a wait, asynchronous steps copy
 * what they need and test a lifetime token before going on.
 */
#include "places/ui/location_photos_page.h"

#include "app_localizations.h"
#include "core/json.h"
#include "localization_lookup.h"
#include "models/folded_name.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "toolkit/icons.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_info_rows_menu.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_photo_strips.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/shared/archive_count_text.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// Painted and live strips both use this size, so pictures stay put when a row changes from one to
// the other.
constexpr QSize stripThumbnail = LocationPhotosDelegate::kThumbnail;
// The pictures a painted strip keeps: as many as a wide window shows; the live strip has them all.
constexpr int stripPictures = 10;
constexpr char32_t locationIcon = 0xe55f; // "place"

bool isRelativeObjectPath(const Json& path)
{
    if (!path.is_string())
        return false;
    const QString text = QString::fromStdString(path.get<std::string>());
    if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('/')))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty())
        return false;
    // The path is split after decoding, so an encoded "a/%2E%2E/b" yields the segments "a", ".."
    // and "b" and is refused too. A name that merely contains dots, such as "a..b", passes, since
    // whole segments are compared.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    return !segments.contains(QStringLiteral(".."));
}

// The signature and reference count of one place's photo lists, kept while the lists are the same:
// a refresh that leaves a place's photos alone then costs a list comparison, not a JSON dump.
struct PhotoListsMemo {
    // These two lists are the inputs that memoOf compares to decide whether the entry still holds.
    PlacePhotoRecords photos;
    Json links;
    // This and the fields after it are derived from the inputs and change only when the whole
    // entry is replaced.
    QStringList imported;
    QString signature;
    int referenceCount = 0;
};

// The result refers into `place` or to a shared null value, so it must not outlive the place.
// Missing metadata and a missing "photo_links" both give that null, which lets memoOf compare them
// as equal.
const Json& photoLinksOf(const SavedPlace& place)
{
    static const Json none;
    if (!place.importMetadata.is_object())
        return none;
    const auto found = place.importMetadata.find("photo_links");
    return found == place.importMetadata.end() ? none : *found;
}

// One table for the whole process, shared by the free functions below and by every page. It has no
// lock, so callers have to stay on one thread.
QHash<QString, PhotoListsMemo>& photoListsMemos()
{
    static QHash<QString, PhotoListsMemo> memos;
    return memos;
}

// Returns the stored entry if both photo lists are unchanged, else builds a new one. The reference
// points into the hash and may dangle after the next insertion or pruning, so use it or copy from
// it before calling memoOf for another place.
const PhotoListsMemo& memoOf(const QString& key, const SavedPlace& place)
{
    QHash<QString, PhotoListsMemo>& memos = photoListsMemos();
    const Json& links = photoLinksOf(place);
    auto found = memos.find(key);
    if (found != memos.end() && found->photos == place.photos && found->links == links)
        return *found;
    PhotoListsMemo memo;
    memo.photos = place.photos;
    memo.links = links;
    memo.imported = importedPhotoLinks(place);
    Json linkList = Json::array();
    for (const QString& link : std::as_const(memo.imported))
        linkList.push_back(toJson(link));
    Json records = Json::array();
    for (const PlacePhotoRecord& record : place.photos)
        records.push_back(record);
    // Photos and links stay in separate inner arrays, so moving an item from one list to the other
    // changes the signature as well.
    memo.signature = dumpJson(Json::array({ records, linkList }));
    // Links count without a check, records only with a usable path: two links plus records with
    // the paths "a/1.jpg" and "/b.jpg" give 2 + 1 = 3.
    int count = int(memo.imported.size());
    for (const PlacePhotoRecord& record : place.photos) {
        if (record.is_object()) {
            const auto path = record.find("path");
            if (path != record.end() && isRelativeObjectPath(*path))
                ++count;
        }
    }
    memo.referenceCount = count;
    // Inserting under an existing key replaces the old entry, so a place has one memo however
    // often its photos change.
    return *memos.insert(key, std::move(memo));
}

} // namespace

// Without an id, renaming or moving a place gives it a new key, and its count starts again from
// the estimate. Two such places with the same name and coordinates share one key.
QString locationPhotoKey(const SavedPlace& place)
{
    if (place.id)
        return *place.id;
    return place.name + QLatin1Char(':') + numberText(place.point.latitude) + QLatin1Char(':')
        + numberText(place.point.longitude);
}

// Returns a copy, so the text stays valid when the memo is later replaced or pruned.
QString locationPhotoSignature(const SavedPlace& place)
{
    return memoOf(locationPhotoKey(place), place).signature;
}

int locationPhotoReferenceCount(const SavedPlace& place)
{
    return memoOf(locationPhotoKey(place), place).referenceCount;
}

// Walks the places once, choosing for each the count its strip reported or, failing that, the
// estimate from the memo, and lists those above zero. Both maps are updated on the way: `counts`
// loses stale and unseen keys, and `signatures` ends up describing exactly the places passed in.
QList<LocationPhotoEntry> LocationPhotosPage::photoPlacesOf(
    const QList<SavedPlace>& places, QHash<QString, int>& counts, QHash<QString, QString>& signatures)
{
    QList<LocationPhotoEntry> result;
    QHash<QString, QString> seen;
    seen.reserve(places.size());
    for (const SavedPlace& place : places) {
        const QString key = locationPhotoKey(place);
        const PhotoListsMemo& memo = memoOf(key, place);
        // A count holds only for the signature it was reported under. If the lists changed, or no
        // signature is stored, the count goes and the place falls back to its estimate.
        const auto stored = signatures.constFind(key);
        if (stored == signatures.cend() || *stored != memo.signature)
            counts.remove(key);
        seen.insert(key, memo.signature);
        const auto reported = counts.constFind(key);
        // A reported zero wins over the estimate: a place with three references whose strip showed
        // nothing gets 0 and is left out, until its lists change or its count is forgotten.
        const int count = reported != counts.cend() ? *reported : memo.referenceCount;
        if (count > 0)
            result.append(LocationPhotoEntry { place, key, memo.signature, count, memo.imported });
    }
    for (auto it = counts.begin(); it != counts.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = counts.erase(it);
    }
    // Places of other accounts and long-gone places leave the memo once they outnumber the archive;
    // a fixed bound would empty it on every pass over an archive larger than the bound.
    QHash<QString, PhotoListsMemo>& memos = photoListsMemos();
    // With 500 places seen, the limit is 2 * 500 + 1024 = 2024 entries, so the 2025th triggers the
    // pruning. It runs after the loop, when no reference from memoOf is in use any more.
    if (memos.size() > 2 * seen.size() + 1024)
        memos.removeIf([&seen](const auto& memo) { return !seen.contains(memo.key()); });
    // Has to follow both clean-ups above, which still look keys up in `seen`.
    signatures = std::move(seen);
    return result;
}

// The search is folded and split at white space, and a name must contain all the terms, in any
// order and at any position. For a name folded to "san francisco", the terms "fr" and "san" match,
// while "san" and "jose" do not. A blank search keeps all entries.
QList<LocationPhotoEntry> LocationPhotosPage::listedOf(const QList<LocationPhotoEntry>& entries,
    const QString& search, NameOrder order, const QList<QString>* folded)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList terms = foldedName(search).split(spaces, Qt::SkipEmptyParts);
    QList<LocationPhotoEntry> matching;
    if (terms.isEmpty()) {
        matching = entries;
    } else {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const LocationPhotoEntry& entry = entries[i];
            // The given names are used only if there is one per entry; with any other length the
            // indexes could not be trusted to match, so the name is folded here.
            const QString name
                = folded && folded->size() == entries.size() ? folded->at(i) : foldedName(entry.place.name);
            bool all = true;
            for (const QString& term : terms) {
                if (!name.contains(term)) {
                    all = false;
                    break;
                }
            }
            if (all)
                matching.append(entry);
        }
    }
    return orderedNames(matching, order, [](const LocationPhotoEntry& entry) { return entry.place.name; });
}

// The order of construction matters: the header makes the labels and menus, then come the model
// and view, then retranslate adds the sort menu to the finished header. bind goes last, because
// its first rebuild writes to all of them.
LocationPhotosPage::LocationPhotosPage(
    PlacesState* places, OpenPlace onOpenPlace, OpenPlace onEditPlace, QWidget* parent)
    : QWidget(parent)
    , m_places(places)
    , m_onOpenPlace(std::move(onOpenPlace))
    , m_onEditPlace(std::move(onEditPlace))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_list = new RefreshableList(this);
    m_list->setObjectName(QStringLiteral("location-photos-list"));
    m_list->contentLayout()->setSpacing(0);
    m_list->setOnRefresh([this]() -> QCoro::Task<void> { co_await refresh(); });
    layout->addWidget(m_list);
    m_list->addRow(buildHeader(layout));

    m_model = new LocationPhotosModel(this);
    LocationPhotosListView::Actions actions;
    actions.tile = [this](const LocationPhotoEntry& entry) { return tileOptions(entry); };
    actions.reveal = [this](const QRect& rect) { revealRow(rect); };
    actions.pageHeight = [this] { return m_list->viewport()->height(); };
    m_view = new LocationPhotosListView(
        m_model, [this](const LocationPhotoEntry& entry) { return stripOf(entry); }, std::move(actions),
        m_list->content());
    m_view->setObjectName(QStringLiteral("location-photos-rows"));
    // The view is given the full height of its rows and the outer list does the scrolling, so a
    // bar of its own would have nothing to do.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_view->setLines(m_rows);
    m_list->addRow(m_view);

    retranslate();
    bind();
}

// Title, counts, search, the list's tools and the empty message; `layout` is the page's, whose side
// insets the header shares.
QWidget* LocationPhotosPage::buildHeader(QVBoxLayout* layout)
{
    const ThemeData& theme = Theme::of(this);
    auto* header = new QWidget(m_list->content());
    header->setObjectName(QStringLiteral("location-photos-head"));
    auto* column = new QVBoxLayout(header);
    // The side insets go to the page's layout and the top inset to the header's column, so the top
    // space scrolls away with the header.
    const QMargins insets = AppearanceScope::pageInsets(this);
    // The rows and the header share the page's side insets.
    layout->setContentsMargins(insets.left(), 0, insets.right(), 0);
    column->setContentsMargins(0, insets.top(), 0, 8);
    column->setSpacing(12);

    m_title = new QLabel(header);
    m_title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    column->addWidget(m_title);

    column->addWidget(buildCounts(header));
    auto* line = new QFrame(header);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.outlineVariant.name()));
    column->addWidget(line);

    addSearchField(column, header);

    auto* tools = new QHBoxLayout;
    m_listedCount = new QLabel(header);
    m_listedCount->setObjectName(QStringLiteral("photo-location-list-count"));
    tools->addWidget(m_listedCount, 1);
    m_rowsMenu = new PlaceInfoRowsMenu(
        m_rows, [this](int rows) { setRows(rows); }, header);
    tools->addWidget(m_rowsMenu);
    // Kept so that retranslate can put the sort menu into this row later, and swap it for another
    // one when the language changes.
    m_tools = tools;
    column->addLayout(tools);

    m_empty = new QLabel(header);
    m_empty->setObjectName(QStringLiteral("location-photos-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(0, 24, 0, 24);
    column->addWidget(m_empty);
    return header;
}

// The photos' and the places' totals side by side, each an icon over its number and label.
QWidget* LocationPhotosPage::buildCounts(QWidget* header)
{
    const ThemeData& theme = Theme::of(this);
    auto* counts = new QWidget(header);
    counts->setObjectName(QStringLiteral("photo-archive-counts"));
    auto* countsRow = new QHBoxLayout(counts);
    countsRow->setContentsMargins(0, 0, 0, 12);
    // `number` and `label` are references to member pointers, which the lambda fills with the
    // widgets it makes; showCounts and retranslate write to them afterwards. It captures locals by
    // reference, so it must not be kept beyond this function.
    auto countColumn = [&](char32_t icon, const QString& key, ArchiveCountText*& number, QLabel*& label) {
        auto* box = new QWidget(counts);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        auto* glyph = new QLabel(box);
        glyph->setPixmap(materialIconPixmap(icon, theme.colors.primary, 20, devicePixelRatioF()));
        glyph->setAlignment(Qt::AlignHCenter);
        boxColumn->addWidget(glyph);
        number = new ArchiveCountText(QStringLiteral("0"), key, 25, box);
        boxColumn->addWidget(number, 0, Qt::AlignHCenter);
        label = new QLabel(box);
        QFont small = theme.text.bodySmall.font(theme.fontFamilies);
        small.setPixelSize(12);
        label->setFont(small);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        boxColumn->addWidget(label);
        countsRow->addWidget(box, 1);
    };
    countColumn(
        MaterialIcons::photoLibrary, QStringLiteral("photos-total-count"), m_totalCount, m_totalLabel);
    countColumn(locationIcon, QStringLiteral("photos-locations-count"), m_locationCount, m_locationLabel);
    return counts;
}

void LocationPhotosPage::addSearchField(QVBoxLayout* column, QWidget* header)
{
    const ThemeData& theme = Theme::of(this);
    m_searchField = new TextField(header);
    m_searchField->setObjectName(QStringLiteral("location-photos-search"));
    bindFindShortcut(m_searchField->input());
    m_searchField->addFormatter(std::make_shared<InitialCapitalization>());
    m_searchField->input()->addAction(
        materialIcon(MaterialIcons::search, theme.colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    // A signal that brings no new text is dropped here, which saves a filter pass over the list.
    connect(m_searchField, &TextField::textChanged, this, [this] {
        if (m_searchField->text() == m_search)
            return;
        m_search = m_searchField->text();
        relist();
    });
    column->addWidget(m_searchField);
}

// The cache can outlive the page, and its listener captures `this`, so it has to be removed here.
LocationPhotosPage::~LocationPhotosPage()
{
    unbind();
}

// unbind must run while m_places still points to the old cache, since that is where the listener
// is registered. Binding the same cache again does nothing and keeps the counts.
void LocationPhotosPage::setPlaces(PlacesState* places)
{
    if (places == m_places)
        return;
    unbind();
    m_places = places;
    bind();
}

// The constructor has already loaded the setting without the factory, so it is loaded again at
// once.
void LocationPhotosPage::setRowsPreferenceFactory(RowsPreferenceFactory factory)
{
    m_rowsFactory = std::move(factory);
    loadRows();
}

// The lifetime is taken before makeStrips, which passes no store while the token is expired. A
// null cache is allowed: the page then gets strips without a store and an empty list.
void LocationPhotosPage::bind()
{
    m_counts.clear();
    m_signatures.clear();
    if (m_places)
        m_placesLifetime = m_places->lifetime();
    makeStrips();
    if (m_places) {
        // Cache changes are gathered into one later rebuild, whereas a session change below acts
        // at once, since the counts and the rows setting belong to the previous session.
        m_listener = m_places->addListener([this] { scheduleRebuild(); });
        m_listening = true;
        if (PlacesStore* store = m_places->store()) {
            m_subscription = store->sessionChanges().listen([this](bool) {
                m_counts.clear();
                m_signatures.clear();
                loadRows();
                rebuild();
            });
        }
    }
    loadRows();
    rebuild();
}

// Safe to call repeatedly and without a cache: m_listening is set only where a listener was added.
// The lifetime test comes before the pointer is used, because the cache may have been destroyed
// first, leaving m_places dangling.
void LocationPhotosPage::unbind()
{
    m_subscription.cancel();
    if (m_listening && !m_placesLifetime.expired())
        m_places->removeListener(m_listener);
    m_listening = false;
    m_counts.clear();
    m_signatures.clear();
}

// Replaces the preference object and starts reading it; the stored number of rows arrives later
// and is applied only if it differs from the current one. Without a cache the old preference
// stays.
void LocationPhotosPage::loadRows()
{
    if (!m_places)
        return;
    if (m_rowsFactory) {
        m_rowsPreference = std::make_shared<PlaceInfoRowsPreference>(m_rowsFactory(*m_places));
    } else {
        // The cast gives a null pointer if the store is of another type, or if there is no store.
        m_rowsPreference = std::make_shared<PlaceInfoRowsPreference>(
            PlaceInfoRowsPreference::kPhotos, dynamic_cast<const SupabasePlacesStore*>(m_places->store()));
    }
    const std::shared_ptr<PlaceInfoRowsPreference> preference = m_rowsPreference;
    const AliveToken alive = m_alive.token();
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine's frame, while captures would die with the temporary lambda at the
    // end of this statement.
    [](LocationPhotosPage* page, std::shared_ptr<PlaceInfoRowsPreference> preference,
        AliveToken alive) -> QCoro::Task<void> {
        const int rows = co_await preference->load();
        // The token is tested first, as `page` may be gone. The second test drops a late answer
        // from a preference that a session change or a new factory has replaced meanwhile.
        if (!alive || page->m_rowsPreference != preference)
            co_return;
        if (rows != page->m_rows) {
            page->m_rows = rows;
            page->m_rowsMenu->setRows(rows);
            page->m_view->setLines(rows);
            page->rebuild();
        }
    }(this, preference, alive);
}

// Values outside the allowed range, whose two ends are included, are ignored. The new value shows
// at once and is saved in the background, without waiting for the store.
void LocationPhotosPage::setRows(int rows)
{
    if (rows < PlaceInfoRowsPreference::kMinRows || rows > PlaceInfoRowsPreference::kMaxRows)
        return;
    m_rows = rows;
    m_rowsMenu->setRows(rows);
    m_view->setLines(rows);
    if (m_rowsPreference) {
        const std::shared_ptr<PlaceInfoRowsPreference> preference = m_rowsPreference;
        [](std::shared_ptr<PlaceInfoRowsPreference> preference, int rows) -> QCoro::Task<void> {
            // A failed save is swallowed: the page keeps the chosen rows, but they may not be
            // there at the next load.
            try {
                co_await preference->save(rows);
            } catch (...) { }
        }(preference, rows);
    }
    rebuild();
}

// relist notices that m_orderedBy no longer equals m_order and sorts again; the gathered places
// stay as they are.
void LocationPhotosPage::setOrder(NameOrder order)
{
    m_order = order;
    m_orderMenu->setOrder(order);
    relist();
}

// Filters here in any case, so the list is right whether or not the field signals a change.
void LocationPhotosPage::setSearchText(const QString& text)
{
    m_searchField->setText(text);
    m_search = text;
    relist();
}

// Several calls before the event loop turns, say ten strips reporting, end in one rebuild. The
// delay also keeps the rows from being replaced while the caller is still at work, and the timer's
// context object stops the call if the page is destroyed first.
void LocationPhotosPage::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change arriving during it can schedule the next
        // one.
        m_rebuildScheduled = false;
        rebuild();
    });
}

// Gathers the places again from the cache; a missing or expired cache counts as an empty list. The
// total covers all gathered places, whatever the search hides, and the folded names are kept index
// for index with m_photoPlaces.
void LocationPhotosPage::rebuild()
{
    static const QList<SavedPlace> none;
    const QList<SavedPlace>& places = m_places && !m_placesLifetime.expired() ? m_places->places() : none;
    m_photoPlaces = photoPlacesOf(places, m_counts, m_signatures);
    m_totalPhotos = 0;
    m_photoNames.clear();
    m_photoNames.reserve(m_photoPlaces.size());
    for (const LocationPhotoEntry& entry : std::as_const(m_photoPlaces)) {
        m_totalPhotos += entry.count;
        m_photoNames.append(foldedName(entry.place.name));
    }
    m_orderedStale = true;
    relist();
}

void LocationPhotosPage::relist()
{
    if (m_orderedStale || m_orderedBy != m_order) {
        // Positions are sorted instead of entries, so that places and folded names can be put into
        // the same order. If the names are "b" and "a", ascending order gives the positions 1, 0,
        // and both lists are filled from those.
        QList<qsizetype> positions;
        positions.reserve(m_photoPlaces.size());
        for (qsizetype i = 0; i < m_photoPlaces.size(); ++i)
            positions << i;
        positions = orderedFoldedNames(positions, m_order, [this](qsizetype i) { return m_photoNames[i]; });
        m_ordered.clear();
        m_orderedNames.clear();
        m_ordered.reserve(positions.size());
        m_orderedNames.reserve(positions.size());
        for (const qsizetype i : std::as_const(positions)) {
            m_ordered << m_photoPlaces[i];
            m_orderedNames << m_photoNames[i];
        }
        m_orderedBy = m_order;
        m_orderedStale = false;
    }
    // The entries are already sorted, so the filter is asked for the original order.
    m_listed = listedOf(m_ordered, m_search, NameOrder::original, &m_orderedNames);

    showCounts();
    // The message shows when there are no photos at all and also when the search matches nothing.
    m_empty->setVisible(m_listed.isEmpty());
    m_model->setEntries(m_listed);
    // Comes after setEntries, because the height depends on the rows now in the model.
    sizeView();
}

void LocationPhotosPage::sizeView()
{
    // As tall as its rows, so that they scroll with the header in the page's scroller.
    m_view->setFixedHeight(m_view->contentHeight());
}

void LocationPhotosPage::revealRow(const QRect& inView)
{
    const QPoint topLeft = m_view->viewport()->mapTo(m_list->content(), inView.topLeft());
    const QRect inContent(topLeft, inView.size());
    // Asks for the middle of the row with half its height as margin, so the whole row comes into
    // view. A row at 200 with height 100 has its centre at 249; the margin of 51 covers 198 to
    // 300, and the row ends at 299. The zero side margin avoids needless sideways scrolling.
    m_list->ensureVisible(inContent.center().x(), inContent.center().y(), 0, inContent.height() / 2 + 1);
}

// The first two numbers ignore the search; the last one follows it.
void LocationPhotosPage::showCounts()
{
    m_totalCount->setText(formatCount(m_totalPhotos));
    m_locationCount->setText(formatCount(int(m_photoPlaces.size())));
    m_listedCount->setText(formatCount(int(m_listed.size())));
}

QString LocationPhotosPage::formatCount(int value) const
{
    return displayLocale(textsOf(this)).toString(value);
}

void LocationPhotosPage::retranslate()
{
    const AppLocalizations& texts = textsOf(this);
    m_title->setText(texts.placePhotosTitle());
    m_totalLabel->setText(texts.totalPhotosLabel());
    m_locationLabel->setText(texts.locationsWithPhotosLabel());
    m_searchField->setLabel(texts.searchLocationsByName());
    m_empty->setText(texts.noLocationPhotos());
    // The menu keeps its entry labels; a new language needs a new menu.
    if (!m_orderMenu || m_orderLabel != texts.latestAdded()) {
        m_orderLabel = texts.latestAdded();
        // The new menu starts with m_order, so the chosen order survives a change of language.
        auto* menu = new NameOrderMenu(
            m_order, [this](NameOrder order) { setOrder(order); }, m_orderLabel,
            m_listedCount->parentWidget());
        if (m_orderMenu) {
            // Replacing a widget in a layout does not delete the old one, so that is done
            // separately, once control is back in the event loop.
            m_tools->replaceWidget(m_orderMenu, menu);
            m_orderMenu->deleteLater();
        } else {
            // Sort before the row count, as on the Locations tab.
            m_tools->insertWidget(m_tools->indexOf(m_rowsMenu), menu);
        }
        m_orderMenu = menu;
    }
}

void LocationPhotosPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before the shell placed it, the page may have read another catalogue (and fonts).
    retranslate();
    // The numbers are formatted for the display locale, which may differ from the one in use when
    // they were first written.
    showCounts();
    sizeView();
}

void LocationPhotosPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) {
        retranslate();
        rebuild();
    }
    // The rows' height follows the theme's fonts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        sizeView();
}

// Takes a count from a live or a painted strip. An unknown key yields an empty signature here, so
// after refresh has cleared the map, reports are dropped until the next rebuild stores the
// signatures again.
void LocationPhotosPage::reportShown(const QString& key, const QString& signature, int count)
{
    if (m_signatures.value(key) != signature)
        return; // the place's photos changed since the strip was given them
    // Without this stop, a strip repeating its count would schedule a rebuild each time.
    const auto current = m_counts.constFind(key);
    if (current != m_counts.cend() && *current == count)
        return;
    m_counts.insert(key, count);
    scheduleRebuild();
}

QCoro::Task<void> LocationPhotosPage::refresh()
{
    m_counts.clear();
    m_signatures.clear();
    // Every strip loads again, so that a place left out after its photos failed can come back.
    if (m_strips)
        m_strips->clear();
    // Taken before the wait, since the page may be destroyed during it; after the wait no member
    // may be touched until the token has been tested.
    const AliveToken alive = m_alive.token();
    if (m_places && !m_placesLifetime.expired())
        co_await m_places->refresh();
    if (!alive)
        co_return;
    rebuild();
    // The rows in view ask for their strips again: a strip that was loading when the memory was
    // cleared reports nothing from that load.
    m_view->viewport()->update();
}

// The loader is handed to the strips made now and to those made for later caches; this class does
// not delete it.
void LocationPhotosPage::setStripLoader(ImageLoader* loader)
{
    m_stripLoader = loader;
    makeStrips();
}

// Deleting the old memory also ends its signal connection, so strips of the previous cache can no
// longer report through it. The repaint at the end makes the visible rows ask the new one.
void LocationPhotosPage::makeStrips()
{
    delete m_strips;
    // Pictures are kept in device pixels: at a ratio of 1.5, a side of 100 is stored as 150. The
    // application's ratio is the highest among the screens, so they stay sharp on any of them.
    const qreal ratio = std::max<qreal>(1, qGuiApp ? qGuiApp->devicePixelRatio() : 1);
    m_strips = new PlacePhotoStrips(m_places && !m_placesLifetime.expired() ? m_places->store() : nullptr,
        stripThumbnail * ratio, stripPictures, this, m_stripLoader);
    connect(m_strips, &PlacePhotoStrips::ready, this, &LocationPhotosPage::stripReady);
    if (m_view)
        m_view->viewport()->update();
}

// Passes the signature along with the key, so that the answer can be matched to the lists it was
// made for. No value means there is nothing to paint yet.
std::optional<PlacePhotoStrip> LocationPhotosPage::stripOf(const LocationPhotoEntry& entry)
{
    if (!m_strips)
        return std::nullopt;
    return m_strips->strip(entry.key, entry.signature, entry.place.photos, entry.links);
}

// The count is reported even if the search hides the place; rowOf is then negative and there is no
// row to repaint.
void LocationPhotosPage::stripReady(const QString& key, const QString& signature, int shown)
{
    reportShown(key, signature, shown);
    if (const int row = m_model->rowOf(key); row >= 0)
        m_view->update(m_model->index(row));
}

// The callbacks may run after the page is gone or its entries have been replaced, so they hold a
// guarded pointer to the page and their own copy of the place.
PlaceListTileOptions LocationPhotosPage::tileOptions(const LocationPhotoEntry& entry)
{
    const SavedPlace& place = entry.place;
    PlaceListTileOptions options;
    options.place = place;
    options.rows = m_rows;
    const QPointer<LocationPhotosPage> self(this);
    options.onTap = [self, place] {
        if (self && self->m_onOpenPlace)
            self->m_onOpenPlace(self, place);
    };
    if (m_places && offersLocationSwipe(*m_places, place)) {
        options.actions = locationSwipeActions(this, m_places, place, [self](const SavedPlace& edited) {
            if (self && self->m_onEditPlace)
                self->m_onEditPlace(self, edited);
        });
        options.onToggleStatus = locationSwipeToggle(m_places, place);
        options.statusLabel = locationSwipeStatusLabel(this, place);
    }
    options.below = [self, entry]() -> QWidget* { return self ? self->buildStrip(entry) : nullptr; };
    return options;
}

// The live row's strip: a real one over the painted strip's room, so that the row keeps its height
// and its pictures while the strip loads.
QWidget* LocationPhotosPage::buildStrip(const LocationPhotoEntry& entry)
{
    const QString id = LocationPhotosModel::idOf(entry);
    const QPointer<LocationPhotosPage> self(this);
    auto* holder
        = new LocationPhotoStripBackdrop([self, entry] { return self ? self->stripOf(entry) : std::nullopt; },
            entry.count, entry.place.id.has_value());
    auto* column = new QVBoxLayout(holder);
    // The same margins as in the painted row, so the live pictures cover the painted ones exactly.
    column->setContentsMargins(LocationPhotosDelegate::kStripMargins);
    auto* strip = new PlacePhotos(m_places ? m_places->store() : nullptr, holder);
    strip->setObjectName(QStringLiteral("photo-group-") + id);
    strip->setThumbnailSize(stripThumbnail);
    // The set-up and the callbacks below come before setPhotos and setLinks, so a load started by
    // those already has its loader and someone to report to.
    if (m_stripSetup)
        m_stripSetup(strip);
    const QString key = entry.key;
    const QString signature = entry.signature;
    strip->setOnLoaded([self, key, signature](int count) {
        if (self)
            self->reportShown(key, signature, count);
    });
    // Removal is offered only with an id, because removePhoto and removeLink dereference it
    // without a test.
    if (entry.place.id) {
        const SavedPlace place = entry.place;
        strip->setOnRemovePhoto([self, place](int index) -> QCoro::Task<void> {
            if (self)
                co_await self->removePhoto(place, index);
        });
        strip->setOnRemoveLink([self, place](QString link) -> QCoro::Task<void> {
            if (self)
                co_await self->removeLink(place, link);
        });
    }
    strip->setPhotos(entry.place.photos);
    strip->setLinks(entry.links);
    column->addWidget(strip);
    column->addStretch(1);
    return holder;
}

// `index` refers to the photo list the strip was given, which is why that copy of the place comes
// along by value; the request names the photo by its path, so a list changed meanwhile does not
// shift it. A record without a path sends null.
QCoro::Task<void> LocationPhotosPage::removePhoto(SavedPlace place, int index)
{
    if (!m_places || index < 0 || index >= place.photos.size())
        co_return;
    // The cache and its token are copied because the page may be destroyed or bound to another
    // cache during the wait. Afterwards the very cache that was asked catches up, if it still
    // exists, and no member of the page is used.
    PlacesState* places = m_places;
    const std::weak_ptr<bool> lifetime = m_placesLifetime;
    const PlacePhotoRecord& record = place.photos.at(index);
    Json arguments = { { "id", toJson(*place.id) },
        { "path", record.is_object() && record.contains("path") ? record["path"] : Json() } };
    co_await places->store()->travel(TravelOperation::removePhoto, std::move(arguments));
    if (!lifetime.expired())
        co_await places->catchUp();
}

// Works like removePhoto, but names the picture by its link. If the request throws, catchUp is
// skipped and the exception reaches whoever awaits the strip's callback.
QCoro::Task<void> LocationPhotosPage::removeLink(SavedPlace place, QString link)
{
    if (!m_places)
        co_return;
    PlacesState* places = m_places;
    const std::weak_ptr<bool> lifetime = m_placesLifetime;
    Json arguments = { { "id", toJson(*place.id) }, { "url", toJson(link) } };
    co_await places->store()->travel(TravelOperation::removeImportedPhoto, std::move(arguments));
    if (!lifetime.expired())
        co_await places->catchUp();
}

} // namespace orvanta
