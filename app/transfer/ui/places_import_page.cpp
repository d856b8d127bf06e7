/*
 * Imports places from a file: it is decoded into an ImportDocument, the user ticks and positions
 * rows, and the chosen ones go to the store. load fetches the saved places first, since apply
 * needs their fingerprints to untick what is already there. The list model reads m_shown and
 * m_savedFingerprints through pointers, so a replaced document needs a model reset and an edited
 * row needs placeChanged. m_loading locks the page during long steps, and m_chooseGeneration tells
 * a file choice still in force from a cancelled one. showState derives the widgets from these
 * fields.
 */
#include "transfer/ui/places_import_page.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/text.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "platform/file_selector.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/places_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/theme.h"
#include "transfer/parse_import.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kFileOpenIcon = 0xeaf3;
constexpr char32_t kCloudUploadIcon = 0xe2c3;
const QString kFileGroup = QStringLiteral("ZIP / CSV / GeoJSON / GPX / KML");

QLabel* textLabel(const QString& text, const TextStyle& style, const ThemeData& theme, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style.font(theme.fontFamilies));
    label->setWordWrap(true);
    return label;
}

// Paints a row: the check box with the name, the detail lines below it, and the positioning
// action at the end of the last line. A click on the action (or Enter on the row) positions.
class ImportRowDelegate : public QStyledItemDelegate {
public:
    ImportRowDelegate(std::function<void(int)> position, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_position(std::move(position))
    { }

    // Room for the name, the detail lines and the action, plus 20 pixels of spacing. With a font
    // height of 16 and three detail lines that is 12 + 16 * 5 + 8 = 100, and the action's line
    // ends at 94. A change here has to keep pace with paint and actionRect.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QStringList lines = index.data(ImportPreviewModel::detailRole).toStringList();
        const QFontMetrics metrics(option.font);
        return { option.rect.width(), 12 + metrics.height() * int(lines.size() + 2) + 8 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem title = option;
        initStyleOption(&title, index);
        const QFontMetrics metrics(option.font);
        // The base class gets just the top strip, so the check box and the name stand on the first
        // line instead of in the middle of the row.
        title.rect = QRect(option.rect.x(), option.rect.y() + 4, option.rect.width(), metrics.height() + 8);
        QStyledItemDelegate::paint(painter, title, index);
        painter->save();
        painter->setFont(option.font);
        painter->setLayoutDirection(option.direction);
        const QStringList lines = index.data(ImportPreviewModel::detailRole).toStringList();
        // 36 pixels clear the check box, and the width of 44 less leaves 8 free at the far edge.
        const int indent = option.rect.x() + 36;
        const int width = option.rect.width() - 44;
        // QRect::bottom() is the last pixel inside the rectangle. For a row at 0 with a font
        // height of 16 the strip covers 4 to 27, so the first detail line starts at 29.
        int y = title.rect.bottom() + 2;
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        // The lines' place is already the visual one: an absolute side keeps the painter, which reads in
        // the row's direction, from mirroring it once more onto a right-to-left row's far side.
        const Qt::Alignment align
            = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
        for (const QString& line : lines) {
            // Mirrors the line within the row for right-to-left text: in a row 300 wide, the span
            // starting at 36 with width 256 moves to start at 8.
            painter->drawText(
                QStyle::visualRect(option.direction, option.rect, QRect(indent, y, width, metrics.height())),
                align, metrics.elidedText(line, Qt::ElideRight, width));
            y += metrics.height();
        }
        painter->setPen(option.palette.color(QPalette::Link));
        painter->drawText(
            actionRect(option, lines.size()), align, index.data(ImportPreviewModel::positionRole).toString());
        // Undoes the font, pen and direction set above, which would otherwise carry over to what
        // the view paints next.
        painter->restore();
    }

    // Picks out a released click on the action's text and leaves other events, such as ticking the
    // box, to the base class.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QStringList lines = index.data(ImportPreviewModel::detailRole).toStringList();
            if (actionRect(option, lines.size()).contains(mouse->position().toPoint())) {
                // A disabled row swallows the click without positioning, so it does not go on to
                // the base class either.
                if (index.flags() & Qt::ItemIsEnabled)
                    m_position(index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    // Used for painting and for hit testing alike, so the text and its clickable area cannot drift
    // apart. Both callers have to pass the row's current number of detail lines, since each one
    // pushes the action down by a font height.
    QRect actionRect(const QStyleOptionViewItem& option, qsizetype lines) const
    {
        const QFontMetrics metrics(option.font);
        const int y = option.rect.y() + 4 + metrics.height() + 10 + metrics.height() * int(lines);
        // Below the name and past the check box, which stands on the right when the row reads right to left.
        return QStyle::visualRect(option.direction, option.rect,
            QRect(option.rect.x() + 36, y, option.rect.width() - 44, metrics.height()));
    }

    std::function<void(int)> m_position;
};

} // namespace

// Meant for a place whose valid() is false. Name and point are tested here; the length text is
// what remains when both are fine, so a valid place would wrongly get it too.
QString importInvalidReason(const ImportedPlace& place, const AppLocalizations& texts)
{
    // Trimmed first, so a name of nothing but spaces counts as missing.
    const bool noName = trimText(place.name).isEmpty();
    const bool noPoint = !place.point || !place.point->isValid();
    if (noName && noPoint)
        return texts.importInvalidRow();
    if (noName)
        return texts.importInvalidName();
    if (noPoint)
        return texts.importInvalidPoint();
    return texts.importInvalidLength();
}

// The preview's rows.

ImportPreviewModel::ImportPreviewModel(
    const ImportDocument* document, const QSet<QString>* saved, QObject* parent)
    : QAbstractListModel(parent)
    , m_document(document)
    , m_saved(saved)
{ }

// The model keeps no rows of its own, just a pointer to the page's document, so a reset is enough
// to make the view read the new content.
void ImportPreviewModel::reset()
{
    beginResetModel();
    endResetModel();
}

// Two listeners need to know: dataChanged has the view read the row again, and selectionChanged
// has the page count the selection anew.
void ImportPreviewModel::placeChanged(int row)
{
    emit dataChanged(index(row), index(row));
    emit selectionChanged();
}

// flags() depends on m_loading, so a change concerns the whole list. showState calls this each
// time it runs; the early return keeps those calls from repainting when nothing changed. An empty
// list has no first and last index to report.
void ImportPreviewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

// Compares with the saved places alone. Two equal rows within one file are not marked here; apply
// merely leaves the second one unticked. A place without a fingerprint is not a duplicate. The row
// has to be in range.
bool ImportPreviewModel::duplicate(int row) const
{
    const std::optional<QString> fingerprint = m_document->places[row].fingerprint();
    return fingerprint && m_saved->contains(*fingerprint);
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_document->places.size());
}

QHash<int, QByteArray> ImportPreviewModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    // Gives the role a name, so that the texts of a row can also be looked up by it.
    names.insert(paintedTextsRole, "paintedTexts");
    return names;
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ImportedPlace& place = m_document->places[index.row()];
    const AppLocalizations& texts = textsOf(this);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return place.name.isEmpty() ? texts.nameRequired() : place.name;
    case Qt::CheckStateRole:
        // The stored tick alone is not enough: the test matches the one in selectedPlaces, so the
        // boxes on screen agree with the number on the import button.
        return place.selected && place.valid() && !duplicate(index.row()) ? Qt::Checked : Qt::Unchecked;
    case positionRole:
        return place.point ? texts.adjustPoint() : texts.chooseOnMap();
    // The row's texts in the order the delegate paints them: name, detail lines, action.
    case paintedTextsRole:
        return QStringList { data(index, Qt::DisplayRole).toString() }
        + data(index, detailRole).toStringList() + QStringList { data(index, positionRole).toString() };
    // Each entry becomes one painted line, and their number sets the row's height and the action's
    // place. An entry should therefore hold no line break.
    case detailRole: {
        QStringList lines;
        if (!place.address.isEmpty())
            lines << place.address;
        // Any other status adds no line.
        if (place.visitStatus == QLatin1String("visited"))
            lines << texts.visitedPlacesLabel();
        else if (place.visitStatus == QLatin1String("wish"))
            lines << texts.toVisitFilter();
        if (!place.valid())
            lines << importInvalidReason(place, texts);
        if (duplicate(index.row()))
            lines << texts.importDuplicate();
        if (!place.groups.isEmpty()) {
            QStringList names;
            for (const ImportGroup& group : place.groups)
                names << group.name;
            lines << names.join(QStringLiteral(" · "));
        }
        const QLocale locale = displayLocale(texts);
        // One decimal in the user's number format: 4 reads "4.0/5" where the decimal sign is a
        // point.
        if (place.rating)
            lines << texts.importedRating() + QStringLiteral(": ") + locale.toString(*place.rating, 'f', 1)
                    + QStringLiteral("/5");
        if (!place.links.isEmpty())
            lines << texts.importedPhotoLinks() + QStringLiteral(": ")
                    + locale.toString(int(place.links.size()));
        if (!place.notes.isEmpty()) {
            // At most two lines of the notes.
            const QStringList notes = place.notes.split(u'\n');
            // Notes of "a", "b" and "c" on three lines show as "a" and "b…"; with two lines the
            // second stands without the ellipsis.
            lines << notes.value(0);
            if (notes.size() > 1)
                lines << (notes.size() > 2 ? notes[1] + QStringLiteral("…") : notes[1]);
        }
        return lines;
    }
    default:
        return {};
    }
}

// Changes the tick and nothing else. Going through flags() refuses rows that are invalid,
// duplicate or locked by loading, so this rule is kept in one place.
bool ImportPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    // The model holds a pointer to const, but the page passes its own m_shown, which is not const,
    // so writing through the cast is well defined.
    auto& places = const_cast<ImportDocument*>(m_document)->places;
    places[index.row()].selected = value.toInt() == Qt::Checked;
    placeChanged(index.row());
    return true;
}

// Invalid and duplicate rows lose just their check box. They stay enabled, because positioning
// such a row is the way to make it importable. While loading, no row is enabled.
Qt::ItemFlags ImportPreviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (!m_loading)
        flags |= Qt::ItemIsEnabled;
    const ImportedPlace& place = m_document->places[index.row()];
    if (!m_loading && place.valid() && !duplicate(index.row()))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// The page.

// Stays long: a straight list of the page's widgets, top to bottom.
PlacesImportPage::PlacesImportPage(
    PlacesImportArgs args, PlacesImportEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("places-import-page"));
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.importPlaces(), this));

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("import-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // A wide window keeps the page in the readable column the other pages use.
    keepReadableColumn(body, 16);

    m_choose = new AppButton(ButtonVariant::filled, kFileOpenIcon, texts.chooseImportFile(), body);
    m_choose->setObjectName(QStringLiteral("choose-import-file"));
    connect(m_choose, &QPushButton::clicked, this,
        [this] { runDetached(choose(), QStringLiteral("import choose")); });
    column->addWidget(m_choose, 0, Qt::AlignLeft);

    auto* requirements = new QFrame(body);
    requirements->setObjectName(QStringLiteral("import-file-requirements"));
    requirements->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(requirements);
    box->setContentsMargins(12, 12, 12, 12);
    box->addWidget(textLabel(texts.importAcceptedFormats(), theme.text.titleSmall, theme, requirements));
    auto* formats = new QHBoxLayout;
    formats->setSpacing(8);
    for (const char* format : { "ZIP", "CSV", "GeoJSON", "JSON", "GPX", "KML" })
        formats->addWidget(
            textLabel(QString::fromLatin1(format), theme.text.labelLarge, theme, requirements));
    formats->addStretch(1);
    box->addLayout(formats);
    // The number is just text here: the check in choose uses kMaxFileBytes, so the two have to be
    // changed together.
    box->addWidget(textLabel(texts.importMaximumFileSize(20), theme.text.bodyMedium, theme, requirements));
    box->addWidget(textLabel(texts.importMaximumPlaces(displayLocale(texts).toString(2000)),
        theme.text.bodyMedium, theme, requirements));
    column->addWidget(requirements);

    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("import-loading"));
    column->addWidget(m_progress);
    m_cancelDecoding = new AppButton(ButtonVariant::text, texts.cancel(), body);
    m_cancelDecoding->setObjectName(QStringLiteral("import-cancel-decoding"));
    connect(m_cancelDecoding, &QPushButton::clicked, this, [this] { cancelDecoding(); });
    column->addWidget(m_cancelDecoding, 0, Qt::AlignLeft);
    m_failure = textLabel(texts.importFailed(), theme.text.bodyMedium, theme, body);
    m_failure->setObjectName(QStringLiteral("import-failed"));
    QPalette palette = m_failure->palette();
    palette.setColor(QPalette::WindowText, theme.colors.error);
    m_failure->setPalette(palette);
    column->addWidget(m_failure);

    m_documentBox = new QWidget(body);
    auto* documentColumn = new QVBoxLayout(m_documentBox);
    documentColumn->setContentsMargins(0, 0, 0, 0);
    documentColumn->setSpacing(12);
    m_count = textLabel({}, theme.text.bodyMedium, theme, m_documentBox);
    m_count->setObjectName(QStringLiteral("import-preview-count"));
    documentColumn->addWidget(m_count);
    m_ignored = textLabel({}, theme.text.bodyMedium, theme, m_documentBox);
    m_ignored->setObjectName(QStringLiteral("import-ignored"));
    documentColumn->addWidget(m_ignored);
    m_collection = new QComboBox(m_documentBox);
    m_collection->setObjectName(QStringLiteral("import-collection"));
    m_collection->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_collection->setMinimumContentsLength(12);
    // `activated` fires for the user's own choice and not for setCurrentIndex, so setCollectionId
    // can move the box without calling itself again.
    connect(m_collection, &QComboBox::activated, this, [this](int index) {
        // The first entry, which keeps the groups of the file, carries no data. Its invalid
        // variant becomes an empty id.
        const QVariant id = m_collection->itemData(index);
        setCollectionId(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    documentColumn->addWidget(
        new LabeledInput(texts.collection(), m_collection, {}, nullptr, false, m_documentBox));

    // The model keeps these two addresses, so the page assigns new content to the members and does
    // not swap the objects themselves.
    m_model = new ImportPreviewModel(&m_shown, &m_savedFingerprints, this);
    m_list = new QListView(m_documentBox);
    m_list->setObjectName(QStringLiteral("import-preview"));
    m_list->setModel(m_model);
    // Rows differ in height with their number of detail lines, so the view has to ask for each
    // size.
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setItemDelegate(new ImportRowDelegate(
        [this](int row) { runDetached(position(row), QStringLiteral("import position")); }, m_list));
    // Enter on a row positions its place, as a click on the row's action does.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        if (!m_loading)
            runDetached(position(index.row()), QStringLiteral("import position"));
    });
    documentColumn->addWidget(m_list, 1);
    column->addWidget(m_documentBox, 1);
    // Without a document the space below stays empty rather than spreading the texts above apart.
    m_filler = new QWidget(body);
    column->addWidget(m_filler, 1);
    layout->addWidget(body, 1);

    m_bottomBar = new QWidget(this);
    auto* bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(16, 8, 16, 16);
    keepReadableColumn(m_bottomBar, 16);
    m_import = new AppButton(ButtonVariant::filled, kCloudUploadIcon, QString(), m_bottomBar);
    m_import->setObjectName(QStringLiteral("import-selected"));
    connect(m_import, &QPushButton::clicked, this,
        [this] { runDetached(importSelection(), QStringLiteral("import places")); });
    bottom->addWidget(m_import, 0, Qt::AlignRight);
    layout->addWidget(m_bottomBar);
    // showState does call back into the model through setLoading, but that emits dataChanged and
    // not selectionChanged, so the two do not chase each other.
    connect(m_model, &ImportPreviewModel::selectionChanged, this, [this] { showState(); });

    showState();
    // Started last, since load ends in showState and may call apply, which use the widgets and the
    // model made above.
    runDetached(load(), QStringLiteral("import load"));
}

// Completes once load has ended, with or without a failure. When the page closes before that, load
// returns without setting it. The local copy keeps the wait from leaning on the page's member.
QCoro::Task<void> PlacesImportPage::loaded() const
{
    Completion<void> done = m_loaded;
    co_await done;
}

// The same rule as the model's duplicate, for a place instead of a row. If the two differed, the
// ticks shown and the places sent would no longer match.
bool PlacesImportPage::duplicate(const ImportedPlace& place) const
{
    const std::optional<QString> fingerprint = place.fingerprint();
    return fingerprint && m_savedFingerprints.contains(*fingerprint);
}

// Copies in file order, so the caller can keep the result across a wait while the document
// changes.
QList<ImportedPlace> PlacesImportPage::selectedPlaces() const
{
    QList<ImportedPlace> selected;
    if (!m_document)
        return selected;
    for (const ImportedPlace& place : m_shown.places)
        if (place.selected && place.valid() && !duplicate(place))
            selected.append(place);
    return selected;
}

// The id is kept even when the box does not list it yet: findData then gives -1 and the box stays
// as it is until showState fills it and calls this again. Without an id the first entry is picked.
void PlacesImportPage::setCollectionId(std::optional<QString> id)
{
    m_collectionId = std::move(id);
    const int index = m_collectionId ? m_collection->findData(*m_collectionId) : 0;
    if (index >= 0)
        m_collection->setCurrentIndex(index);
}

// Failures are left to load and choose, which turn them into the page's failure text.
QCoro::Task<ImportDocument> PlacesImportPage::decode(ImportFile file)
{
    if (m_environment.decode)
        co_return co_await m_environment.decode(std::move(file));
    co_return co_await parseImport(std::move(file));
}

// Fetches what the store already holds, then decodes a file handed in with the arguments, if there
// is one. The order matters: apply compares the rows with the fingerprints collected here.
QCoro::Task<void> PlacesImportPage::load()
{
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_args.store;
    const bool handed = m_args.contents.has_value();
    try {
        const QList<SavedPlace> saved = co_await withTimeout(store->loadPlaces(), kTimeoutMs);
        QList<PlaceCollection> collections;
        // A store that is neither of the two leaves the list empty, and the box then offers just
        // the entry that keeps the imported groups.
        if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store))
            collections = co_await withTimeout(backend->loadCollections(), kTimeoutMs);
        else if (auto* source = dynamic_cast<PlaceCollectionsSource*>(store))
            collections = co_await withTimeout(source->loadCollections(), kTimeoutMs);
        // One test covers the waits above, since between them nothing but the local copy of the
        // store is used.
        if (!alive)
            co_return;
        m_collections = collections;
        // Built from name and point. Rows are recognized as saved only as long as
        // ImportedPlace::fingerprint forms the same text.
        for (const SavedPlace& place : saved)
            m_savedFingerprints.insert(placeFingerprint(place.name, place.point));
        if (handed) {
            recordActivityDetached(
                store, QStringLiteral("import"), QStringLiteral("started"), QStringLiteral("file_import"));
            // Falls back to a ZIP name when no path came along, and below also when the path ends
            // in a slash and so has no file name.
            const QString name
                = m_args.path ? QFileInfo(*m_args.path).fileName() : QStringLiteral("places.zip");
            ImportDocument document = co_await decode(ImportFile {
                name.isEmpty() ? QStringLiteral("places.zip") : name, *m_args.contents, {}, {} });
            if (alive) {
                apply(std::move(document));
                // The photos of a handed-in archive are read from its file, when it is one.
                if (m_args.path && QFileInfo(*m_args.path).isFile())
                    m_archivePath = *m_args.path;
            }
        }
    } catch (...) {
        if (alive) {
            recordActivityDetached(store, QStringLiteral("import"), QStringLiteral("failed"),
                QStringLiteral("file_import"), std::nullopt, false);
            m_failed = true;
        }
    }
    if (!alive)
        co_return;
    m_loading = false;
    showState();
    // Set last, so whoever waits in loaded() finds the final state.
    m_loaded.setValue();
}

// Sets the first ticks and makes the document the current one. The decoder's own `selected` values
// are overwritten.
void PlacesImportPage::apply(ImportDocument document)
{
    // Starts with the saved places and grows with the file's own. Of two equal new rows the first
    // is ticked and the second is not; if the place is saved already, neither is.
    QSet<QString> seen = m_savedFingerprints;
    for (ImportedPlace& place : document.places) {
        if (!place.valid()) {
            // Skipped before its fingerprint is noted, so an invalid row cannot untick a valid one
            // that follows it.
            place.selected = false;
            continue;
        }
        const std::optional<QString> fingerprint = place.fingerprint();
        // Without a fingerprint there is nothing to compare, so the row stays ticked.
        place.selected = !fingerprint || !seen.contains(*fingerprint);
        if (fingerprint)
            seen.insert(*fingerprint);
    }
    // m_shown is the copy the model and the selection work on; m_document tells whether there is a
    // document at all.
    m_document = document;
    m_shown = std::move(document);
    m_model->reset();
}

// Asks for a file, reads and decodes it, and replaces the current document. A dismissed dialog
// changes nothing but the failure text, which is already cleared by then.
QCoro::Task<void> PlacesImportPage::choose()
{
    if (m_loading)
        co_return;
    const AliveToken alive = m_alive.token();
    // Marks this choice. If it gets 5 and the user cancels, cancelDecoding raises the counter to
    // 6, and the late result of 5 no longer counts as current.
    const quint64 generation = ++m_chooseGeneration;
    // Whether this choice still owns the page: a cancelled decoding hands it back at once.
    const auto current = [this, alive, generation] { return alive && generation == m_chooseGeneration; };
    // Set before the dialog opens, so a second click cannot start another choice beside it.
    m_loading = true;
    m_failed = false;
    showState();
    PlacesStore* store = m_args.store;
    try {
        std::shared_ptr<FileSelector> files
            = m_environment.files ? m_environment.files : desktopFileDialogs(this);
        FileDialogOptions options;
        options.title = textsOf(this).chooseImportFile();
        options.filters = { FileTypeFilter { kFileGroup,
            { QStringLiteral("*.zip"), QStringLiteral("*.csv"), QStringLiteral("*.geojson"),
                QStringLiteral("*.json"), QStringLiteral("*.gpx"), QStringLiteral("*.kml") } } };
        const std::optional<QString> path = co_await files->openFile(options);
        if (path && current()) {
            recordActivityDetached(
                store, QStringLiteral("import"), QStringLiteral("started"), QStringLiteral("file_import"));
            const QString name = QFileInfo(*path).fileName();
            ImportFile file { name, {}, {}, {} };
            // Compared in lower case, so "PLACES.ZIP" takes this branch too.
            if (name.toLower().endsWith(QLatin1String(".zip"))) {
                // A ZIP file is read from disk through its directory, member by member: the
                // program's own archive carries its photos and may be far larger than any other
                // file, so the decoder, not the file's size, decides what is too large.
                file.path = *path;
            } else {
                QFile source(*path);
                // The size first: a file that is too large is never read.
                if (source.size() > kMaxFileBytes)
                    throw FormatError(ImportCode::size);
                if (!source.open(QIODevice::ReadOnly))
                    throw StateError(QStringLiteral("Cannot read the file"));
                // Asks for one byte more than allowed: a file that grew after the size test then
                // shows up as too large instead of being cut off unnoticed.
                file.bytes = source.read(kMaxFileBytes + 1);
                if (file.bytes.size() > kMaxFileBytes)
                    throw FormatError(ImportCode::size);
            }
            // The worker looks at this flag between rows, so a cancel frees the thread too.
            const auto stop = std::make_shared<std::atomic_bool>(false);
            // The lambda shares ownership of the flag, so it stays readable after the page is
            // gone. Relaxed order is enough, as the flag guards no other data.
            file.limits.cancelled = [stop] { return stop->load(std::memory_order_relaxed); };
            m_stopDecoding = stop;
            // Set just now and not with m_loading, so the cancel button appears for the decoding
            // and not while the file dialog is open.
            m_decoding = true;
            showState();
            ImportDocument document = co_await decode(std::move(file));
            if (current()) {
                apply(std::move(document));
                // Kept for other formats as well; importSelection reads from it only when chosen
                // rows name photos.
                m_archivePath = *path;
            }
        }
    } catch (...) {
        // The error of a cancelled choice is dropped here: it is neither recorded nor shown.
        if (current()) {
            recordActivityDetached(store, QStringLiteral("import"), QStringLiteral("failed"),
                QStringLiteral("file_import"), std::nullopt, false);
            m_failed = true;
            // The rows of the file read before would sit under the failure of this one and import
            // as if they were its own: a failed file leaves nothing to import.
            clearDocument();
        }
    }
    // A choice that lost the page must leave the flags alone, since a newer one may be running and
    // would be unlocked too early.
    if (!current())
        co_return;
    m_stopDecoding.reset();
    m_decoding = false;
    m_loading = false;
    showState();
}

PlacesImportPage::~PlacesImportPage()
{
    // A page closed while a file is decoded leaves no worker reading it for nobody.
    if (m_stopDecoding)
        m_stopDecoding->store(true, std::memory_order_relaxed);
}

void PlacesImportPage::cancelDecoding()
{
    if (!m_decoding)
        return;
    // The decoder stops at its next row and its failure is dropped when it arrives; the page is free
    // again now. What was shown before stays, since nothing failed.
    if (m_stopDecoding)
        m_stopDecoding->store(true, std::memory_order_relaxed);
    m_stopDecoding.reset();
    // This makes current() false in the waiting choose, which then skips its result, its failure
    // and its final reset of the flags.
    ++m_chooseGeneration;
    m_decoding = false;
    m_loading = false;
    showState();
}

// Path and rows go together, or a later import could look for photos in the wrong archive.
void PlacesImportPage::clearDocument()
{
    m_document.reset();
    m_archivePath.clear();
    m_shown = ImportDocument {};
    m_model->reset();
}

// Lets the user find a row's place through the search and takes over its point. Closing the search
// without a choice leaves the row as it was.
QCoro::Task<void> PlacesImportPage::position(int row)
{
    if (m_loading || !m_document || row < 0 || row >= m_shown.places.size())
        co_return;
    const AliveToken alive = m_alive.token();
    const ImportedPlace& place = m_shown.places[row];
    const QString query = place.name + u' ' + place.address;
    std::optional<SavedPlace> found;
    if (m_environment.search) {
        found = co_await m_environment.search(query);
    } else if (const auto open = NeighbourLinks::of(this).placeSearch) {
        // Shared with the callback, which holds it by itself. It stays empty when the search
        // closes without a place.
        auto answer = std::make_shared<std::optional<SavedPlace>>();
        PlaceSearchArgs args;
        args.initialQuery = query;
        args.mapBuilder = m_args.mapBuilder;
        args.onClosed = [answer](const std::optional<SavedPlace>& chosen) { *answer = chosen; };
        co_await open(this, args);
        found = *answer;
    }
    if (!alive || !found || row >= m_shown.places.size())
        co_return;
    // Looked up afresh, because the reference taken before the wait may no longer be valid. The
    // range was tested again for the same reason.
    ImportedPlace& target = m_shown.places[row];
    target.point = found->point;
    // The point is part of the fingerprint, so the tick is decided anew: a row that lacked just
    // its point becomes ticked, and one moved onto a saved place becomes unticked.
    target.selected = target.valid() && !duplicate(target);
    m_document = m_shown;
    m_model->placeChanged(row);
}

// Confirms with the user, sends the rows and reports the counts, then closes the page. The
// selection is taken before the dialog, so what is sent is what the user agreed to.
QCoro::Task<void> PlacesImportPage::importSelection()
{
    const QList<ImportedPlace> selected = selectedPlaces();
    if (m_loading || selected.isEmpty())
        co_return;
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(texts.importPlaces());
    dialog->setObjectName(QStringLiteral("import-confirm"));
    dialog->setText(texts.importConfirm(int(selected.size())));
    dialog->addAction(texts.cancel(), false)->setObjectName(QStringLiteral("import-confirm-cancel"));
    dialog->addAction(texts.importPlaces(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("import-confirm-yes"));
    const QVariant answer = co_await showAppDialog(this, dialog);
    // Just a bool of true goes on; a dialog closed without an answer of that type counts as a no.
    if (!alive || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    m_loading = true;
    m_failed = false;
    showState();
    bool finished = false;
    try {
        // With no known file there is nothing to read photos from, so the rows go out without
        // their names and no reader is passed along.
        const qsizetype photoCount = m_archivePath.isEmpty() ? 0 : archivePhotoCount(selected);
        Json rows = placesImportRows(selected, m_collectionId, photoCount > 0);
        TravelCallbacks callbacks;
        if (photoCount > 0) {
            // Copies, so the reader does not depend on the page while the store calls it.
            const QString archive = m_archivePath;
            const auto readMember = m_environment.readMember;
            callbacks.insert(QStringLiteral("readPhoto"),
                ImportPhotoReader([archive, readMember](QString member) -> QCoro::Task<QByteArray> {
                    if (readMember)
                        co_return co_await readMember(archive, member);
                    co_return co_await readArchiveMember(archive, member, kMaxPhotoBytes);
                }));
        }
        // Restoring photos uploads each of them first: the time allowed grows with their number.
        const int timeout = int(std::min<qsizetype>(kTimeoutMs + photoCount * kPhotoTimeoutMs, 3600000));
        const Json result
            = co_await withTimeout(m_args.store->travel(TravelOperation::importPlaces,
                                       Json { { "rows", std::move(rows) } }, std::move(callbacks)),
                timeout);
        if (!alive)
            co_return;
        // Throws when the answer is not an object, or the count is absent or not an integer. That
        // leads to the failure text instead of a made-up zero.
        const auto count = [&result](const char* key) {
            const auto value = result.is_object() ? result.find(key) : result.end();
            if (value == result.end() || !value->is_number_integer())
                throw TypeError(QStringLiteral("Import counts must be integers"));
            return int(value->get<qint64>());
        };
        m_added = count("added");
        // The places already in the archive were never sent, yet the file held them: they are the
        // duplicates the user sees skipped, beside any the backend found.
        int unsent = 0;
        for (const ImportedPlace& place : m_shown.places)
            unsent += place.valid() && duplicate(place);
        // If three rows of the file were saved before and the backend skipped one more, the user
        // reads four. Invalid rows are in neither number.
        m_skipped = count("skipped") + unsent;
        finished = true;
    } catch (...) {
        if (alive)
            m_failed = true;
    }
    if (!alive)
        co_return;
    // Unlocks the page in both cases. After a failure the rows and ticks are still there for
    // another try.
    m_loading = false;
    showState();
    if (!finished)
        co_return;
    auto* done = new AppDialog(texts.importCompleted());
    done->setObjectName(QStringLiteral("import-completed"));
    done->setText(texts.importResult(m_added, m_skipped));
    done->addAction(texts.confirm(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("import-completed-ok"));
    co_await showAppDialog(this, done);
    if (!alive)
        co_return;
    emit imported();
    // Last, since the page may go away with its route. The `true` passed on is what
    // openPlacesImport reads as a completed import.
    if (Route* route = Navigator::routeOf(this))
        if (Navigator* navigator = route->navigator())
            navigator->removeRoute(route, true);
}

// Safe to call repeatedly: it just derives the widgets from the fields. Without a document it
// stops halfway, as the rest sits in hidden boxes.
void PlacesImportPage::showState()
{
    const AppLocalizations& texts = textsOf(this);
    m_choose->setEnabled(!m_loading);
    m_progress->setVisible(m_loading);
    m_cancelDecoding->setVisible(m_decoding);
    m_failure->setVisible(m_failed);
    const bool shown = m_document.has_value();
    m_documentBox->setVisible(shown);
    m_filler->setVisible(!shown);
    m_bottomBar->setVisible(shown);
    m_model->setLoading(m_loading);
    m_collection->setEnabled(!m_loading);
    if (!shown)
        return;
    const int selected = int(selectedPlaces().size());
    m_count->setText(texts.importPreviewCount(int(m_shown.places.size()), selected));
    m_ignored->setVisible(m_shown.ignored >= 1);
    if (m_shown.ignored >= 1)
        m_ignored->setText(texts.importIgnoredGeometry(m_shown.ignored));
    // The box holds one entry more than there are collections, for keeping the file's groups: four
    // collections make five entries. It is refilled just when the number differs, and the chosen
    // id is then set again because clear() dropped it.
    if (m_collection->count() != m_collections.size() + 1) {
        m_collection->clear();
        m_collection->addItem(texts.keepImportedGroups());
        for (const PlaceCollection& collection : m_collections)
            m_collection->addItem(collection.name, collection.id);
        setCollectionId(m_collectionId);
    }
    m_import->setText(texts.importSelected(selected));
    m_import->setEnabled(!m_loading && selected > 0);
}

// Counts mentions and not distinct files: a photo named by two places counts twice.
qsizetype archivePhotoCount(const QList<ImportedPlace>& places)
{
    qsizetype count = 0;
    for (const ImportedPlace& place : places)
        count += place.photoMembers.size();
    return count;
}

Json placesImportRows(
    const QList<ImportedPlace>& places, const std::optional<QString>& collectionId, bool withPhotos)
{
    Json rows = Json::array();
    for (const ImportedPlace& place : places) {
        Json row = place.toJson(collectionId);
        // The key is left out, not sent empty, for a place without photos or when no photos are
        // restored.
        if (withPhotos && !place.photoMembers.isEmpty()) {
            Json members = Json::array();
            for (const QString& member : place.photoMembers)
                members.push_back(orvanta::toJson(member));
            row["photo_members"] = std::move(members);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives true just when the import went through; a page closed earlier, or a missing navigator,
// gives false.
QCoro::Task<bool> openPlacesImport(QWidget* context, PlacesImportArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return false;
    auto* page = new PlacesImportPage(std::move(args), {}, navigator);
    const QVariant result
        = co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("places-import")));
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

} // namespace orvanta
