/*
 * Shows the emoji catalogue as a searchable grid and hands the picked emoji to a callback or back
 * through the navigator. The page starts loading in its constructor and shows a spinner until the
 * catalogue arrives or fails; the search field, chips and grid are built only on success. Search
 * text and group are the page's state: each change recomputes the matching rows, which the model
 * maps to entries of the page's index. Language changes rebuild that index from the kept
 * catalogue, so the model's pointer to it and its rows have to be renewed together.
 */
#include "ui/place_pieces/icon_library_page.h"

#include "app_localizations.h"
#include "localization_lookup.h"
#include "toolkit/app_bar.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/texts_of.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace orvanta {

namespace {

constexpr int libraryCellSize = 64;
constexpr int libraryCellGap = 8;
constexpr int libraryMargin = 16;
constexpr int libraryEmojiSize = 29;

// The display language: the language code of the interface's locale ("zh" for simplified Chinese).
QString displayLanguageOf(const QObject* context)
{
    return canonicalLanguageCode(LocaleTag::parse(textsOf(context).localeName()).language);
}

// One square cell: the emoji centred, with the theme's hover, focus and press layers.
class IconCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return { libraryCellSize, libraryCellSize };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ThemeData& theme = Theme::of(option.widget);
        // QRect::center() rounds down, hence the minus 1. A 64-pixel rectangle at 0 has its centre
        // at 31, and 31 - 31 puts the cell at 0; a 72-pixel one has it at 35, and the cell starts
        // at 4 with 4 pixels left on either side.
        const QRect cell(option.rect.center() - QPoint(libraryCellSize / 2 - 1, libraryCellSize / 2 - 1),
            QSize(libraryCellSize, libraryCellSize));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor layer = theme.colors.onSurface;
        qreal opacity = 0;
        if (option.state & QStyle::State_MouseOver)
            opacity = 0.08;
        // Focus replaces the hover layer instead of adding to it, so a cell with both is painted
        // at 0.12.
        if (option.state & QStyle::State_HasFocus)
            opacity = 0.12;
        if (opacity > 0) {
            layer.setAlphaF(float(opacity));
            painter->setPen(Qt::NoPen);
            painter->setBrush(layer);
            painter->drawRoundedRect(cell, 12, 12);
        }
        // The cell under the keyboard also gets a ring: the 12 % layer alone is hard to see on
        // light themes.
        if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(theme.colors.primary, 2));
            // Moved in by 1 because the 2-pixel pen is centred on its path: the ring then ends at
            // the cell's edge. The radius shrinks with it, from 12 to 11.
            painter->drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 11, 11);
        }
        painter->setFont(emojiFont(libraryEmojiSize));
        painter->setPen(theme.colors.onSurface);
        painter->drawText(cell, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

// Makes a label without text. applyTexts() finds it by `key` as its object name and fills it in
// the current language, so the two names must stay equal.
QLabel* libraryCentredText(QWidget* parent, const QString& key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(24, 24, 24, 24);
    return label;
}

} // namespace

IconLibraryModel::IconLibraryModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// Borrows the index, which must outlive its use here. The rows are positions in the previous index
// and are dropped, so the grid stays empty until setRows() is called.
void IconLibraryModel::setIndex(const IconLibraryIndex* index)
{
    beginResetModel();
    m_index = index;
    m_rows.clear();
    endResetModel();
}

void IconLibraryModel::setRows(QList<int> rows)
{
    // A reset makes the view forget its current cell, so an edit that leaves the matches as they
    // were does not cause one.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString IconLibraryModel::iconAt(int row) const
{
    // An empty text stands for "no such cell", and IconLibraryPage::choose() ignores it.
    if (!m_index || row < 0 || row >= m_rows.size())
        return {};
    // Two steps: the grid row gives the catalogue row, which gives the entry. With m_rows { 4, 9
    // }, row 1 is entry 9.
    return m_index->entries()[std::size_t(m_rows[row])].icon;
}

int IconLibraryModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a cell, and cells have no children.
    return parent.isValid() || !m_index ? 0 : int(m_rows.size());
}

QVariant IconLibraryModel::data(const QModelIndex& index, int role) const
{
    if (!m_index || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const IconLibraryIndex::Entry& entry = m_index->entries()[std::size_t(m_rows[index.row()])];
    switch (role) {
    case Qt::DisplayRole:
        return entry.icon;
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return entry.label;
    case KeyRole:
        return QStringLiteral("library-icon-") + entry.icon;
    case PaintedTextsRole:
        return QStringList();
    default:
        return {};
    }
}

QHash<int, QByteArray> IconLibraryModel::roleNames() const
{
    // Starts from the base names, as returning only the new one would drop the standard roles.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

IconLibraryPage::IconLibraryPage(
    HeaderBuilder header, bool embedded, SelectionCallback onSelected, QWidget* parent)
    : QWidget(parent)
    , m_header(std::move(header))
    , m_embedded(embedded)
    , m_onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("icon-library-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!m_embedded) {
        auto* bar = new AppBar(QString(), this);
        bar->setObjectName(QStringLiteral("icon-library-bar"));
        outer->addWidget(bar);
    }

    // The order of adding fixes the indexes: 0 is loading, 1 failed, 2 the body. load() selects
    // the failure text by its index.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states, 1);

    auto* loading = new QWidget(m_states);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new CircularProgress(loading);
    spinner->setObjectName(QStringLiteral("icon-library-loading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_states->addWidget(loading);

    m_states->addWidget(libraryCentredText(m_states, QStringLiteral("icon-library-failed")));

    m_body = new QWidget(m_states);
    m_states->addWidget(m_body);

    // Comes last because load() works on m_states and m_body, which have to exist before it runs.
    runDetached(load(), QStringLiteral("icon library"));
}

QCoro::Task<void> IconLibraryPage::load()
{
    // Taken before the wait, since the page can be destroyed during it. Afterwards the token is
    // checked before any member is touched.
    const AliveToken alive = m_alive.token();
    IconCatalog catalog;
    bool failed = false;
    try {
        catalog = co_await loadIconCatalog();
    } catch (...) {
        // Only noted here, so that the check for a living page comes before the failure is shown.
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed || !catalog) {
        m_phase = Phase::failed;
        m_states->setCurrentIndex(1);
    } else {
        showLoaded(catalog);
    }
    // Needed after both outcomes: the failure label and the freshly built widgets have no text
    // until now.
    applyTexts();
}

// Stays long: a straight list of the page's widgets, top to bottom.
void IconLibraryPage::showLoaded(const IconCatalog& catalog)
{
    m_catalog = catalog;
    m_language = displayLanguageOf(this);
    m_index = IconLibraryIndex(*catalog, m_language);

    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The builder is optional and may also return null; in both cases the search field comes
    // first.
    if (m_header) {
        if (QWidget* header = m_header(m_body))
            column->addWidget(header);
    }

    // The field keeps to the readable column of a wide window; the icons below use the whole width.
    auto* searchRow = new QWidget(m_body);
    auto* searchColumn = new QVBoxLayout(searchRow);
    searchColumn->setContentsMargins(libraryMargin, libraryMargin, libraryMargin, 0);
    keepReadableColumn(searchRow, libraryMargin);
    m_searchField = new TextField(searchRow);
    m_searchField->setObjectName(QStringLiteral("icon-library-search"));
    bindFindShortcut(m_searchField->input());
    m_searchField->addFormatter(std::make_shared<InitialCapitalization>());
    searchColumn->addWidget(m_searchField);
    m_searchField->input()->addAction(
        materialIcon(MaterialIcons::search, Theme::of(this).colors.onSurfaceVariant),
        QLineEdit::LeadingPosition);
    // The field's own text wins: its capitalisation rule rewrites an edit after the first change signal.
    connect(m_searchField, &TextField::textChanged, this, [this] {
        if (m_searchField->text() == m_search)
            return;
        m_search = m_searchField->text();
        refreshGrid();
    });
    // Down from the search field goes straight to the icons.
    m_searchField->input()->installEventFilter(this);
    column->addWidget(searchRow);

    auto* chipScroll = new QScrollArea(m_body);
    chipScroll->setObjectName(QStringLiteral("icon-library-groups"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar in a row this low: the wheel scrolls it sideways, and focus keeps the focused chip in view.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events over a scroll area arrive at its viewport, so the filter has to sit there and
    // not on the area.
    chipScroll->viewport()->installEventFilter(this);
    m_chipScroll = chipScroll;
    chipScroll->setFixedHeight(48);
    auto* chipHolder = new QWidget(chipScroll);
    m_chipRow = new QHBoxLayout(chipHolder);
    m_chipRow->setContentsMargins(libraryMargin, 8, libraryMargin, 8);
    m_chipRow->setSpacing(8);
    // The empty name comes first and is the chip for all groups, because
    // IconLibraryIndex::matches() does not filter by an empty group.
    QStringList groups { QString() };
    groups += m_index.groups();
    for (const QString& group : groups) {
        auto* chip = new Chip(Chip::Kind::choice, QString(), chipHolder);
        chip->setObjectName(group.isEmpty() ? QStringLiteral("icon-library-all-categories")
                                            : QStringLiteral("icon-library-group-") + group);
        // Selecting the selected chip again keeps it selected.
        connect(chip, &QAbstractButton::clicked, this, [this, group] { selectGroup(group); });
        m_chipRow->addWidget(chip);
        m_chips.append({ group, chip });
    }
    m_chipRow->addStretch(1);
    chipScroll->setWidget(chipHolder);
    column->addWidget(chipScroll);

    m_results = new QStackedWidget(m_body);
    // Each grid cell keeps half the gap around itself; together with this the edge is the margin.
    const int edge = libraryMargin - libraryCellGap / 2;
    // 16 - 8 / 2 = 12 pixels here plus the 4 a grid cell keeps on its side make the 16 of the
    // search field above.
    m_results->setContentsMargins(edge, edge, edge, 0);
    m_model = new IconLibraryModel(this);
    // The model points at the member itself. applyTexts() later assigns a new index into the same
    // object, so the address stays valid for as long as the page lives.
    m_model->setIndex(&m_index);
    m_grid = new QListView(m_results);
    m_grid->setObjectName(QStringLiteral("icon-library-grid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Holds because the delegate gives the same size for each cell; sizes that vary by icon would
    // need this off.
    m_grid->setUniformItemSizes(true);
    // Cells of 64 pixels repeat every 72, which leaves the gap of 8 between neighbours.
    m_grid->setGridSize(QSize(libraryCellSize + libraryCellGap, libraryCellSize + libraryCellGap));
    m_grid->setFrameShape(QFrame::NoFrame);
    // Picking relies on clicks and on the current index, which the view keeps without any
    // selection.
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setMouseTracking(true);
    m_grid->setItemDelegate(new IconCellDelegate(m_grid));
    m_grid->setModel(m_model);
    // Lets eventFilter() turn Return, Enter and Space on the current cell into a choice.
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::clicked, this,
        [this](const QModelIndex& index) { choose(m_model->iconAt(index.row())); });
    m_results->addWidget(m_grid);
    m_results->addWidget(libraryCentredText(m_results, QStringLiteral("icon-library-no-results")));
    column->addWidget(m_results, 1);

    m_phase = Phase::loaded;
    m_states->setCurrentWidget(m_body);
    // Applies a group or search set while the catalogue was still loading. Without the grid
    // refresh the model would have no rows at all, as setIndex() leaves it empty.
    refreshChips();
    refreshGrid();
    // A page of its own is there to pick an icon: typing searches at once.
    if (!m_embedded)
        m_searchField->input()->setFocus();
}

QStringList IconLibraryPage::shownIcons() const
{
    // Stays empty until the catalogue is loaded, since there is no model before that.
    QStringList icons;
    if (m_model)
        for (int row = 0; row < m_model->rowCount(); ++row)
            icons << m_model->iconAt(row);
    return icons;
}

QString IconLibraryPage::groupLabel(const QString& group, const AppLocalizations& texts)
{
    // The comparison is exact and case-sensitive, against the names as the catalogue writes them.
    // Only the visible label is translated: filtering and the chips' object names keep the
    // catalogue's name.
    if (group == u"Smileys & Emotion")
        return texts.iconEmotions();
    if (group == u"People & Body")
        return texts.iconPeople();
    if (group == u"Animals & Nature")
        return texts.iconNature();
    if (group == u"Food & Drink")
        return texts.iconFood();
    if (group == u"Travel & Places")
        return texts.iconTravel();
    if (group == u"Activities")
        return texts.iconActivities();
    if (group == u"Objects")
        return texts.iconObjects();
    if (group == u"Symbols")
        return texts.iconSymbols();
    if (group == u"Flags")
        return texts.iconFlags();
    return group;
}

void IconLibraryPage::setSearchText(const QString& text)
{
    if (text == m_search)
        return;
    // Set before the field, so that the field's change signal finds equal texts and returns
    // without a second refresh. If the field alters the text as it takes it, the signal's handler
    // stores the field's version.
    m_search = text;
    if (m_searchField)
        m_searchField->setText(text);
    refreshGrid();
}

void IconLibraryPage::selectGroup(const QString& group)
{
    // Before the catalogue is loaded there are no chips and no model, so the group is only
    // remembered and showLoaded() applies it.
    m_group = group;
    refreshChips();
    refreshGrid();
}

void IconLibraryPage::choose(const QString& emoji)
{
    // Empty comes from a row that does not exist. m_closing drops a second pick made while the
    // page is already on its way out.
    if (emoji.isEmpty() || m_closing)
        return;
    if (m_onSelected) {
        m_onSelected(emoji);
        // The page stays open here and m_closing stays false, so an embedded library can report
        // one pick after another.
        return;
    }
    Route* route = Navigator::routeOf(this);
    if (!route || !route->navigator())
        return;
    // Set before the route is removed, so that a pick arriving during the removal cannot remove it
    // twice.
    m_closing = true;
    // The emoji travels as the route's result, which chooseLibraryIcon() is waiting for.
    route->navigator()->removeRoute(route, emoji);
}

void IconLibraryPage::refreshChips()
{
    const AppLocalizations& texts = textsOf(this);
    for (const auto& [group, chip] : std::as_const(m_chips)) {
        const QString label = group.isEmpty() ? texts.allCategories() : groupLabel(group, texts);
        chip->setText(label);
        chip->setAccessibleName(label);
        // Sets each chip from m_group, so a click on the selected chip, which could have unchecked
        // it, ends with it checked. setChecked() does not emit clicked, so this does not call
        // selectGroup() again.
        chip->setChecked(group == m_group);
        // A label in another language has another width, so the row has to be laid out anew.
        chip->updateGeometry();
    }
}

void IconLibraryPage::refreshGrid()
{
    // Search and group can change before the grid exists; showLoaded() refreshes once it does.
    if (!m_model)
        return;
    m_model->setRows(m_index.matches(m_search, m_group));
    // Index 0 is the grid and 1 the "no results" label, in the order showLoaded() adds them.
    m_results->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
}

bool IconLibraryPage::event(QEvent* event)
{
    // The base class goes first, so that the widget has dealt with its new parent or language
    // before texts are looked up.
    const bool handled = QWidget::event(event);
    // The page may be built before it reaches the screen tree that holds its language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::Show)
        applyTexts();
    return handled;
}

void IconLibraryPage::applyTexts()
{
    const AppLocalizations& texts = textsOf(this);
    if (m_catalog) {
        const QString language = displayLanguageOf(this);
        // This runs on every show and parent change, so the index is rebuilt only when the
        // language really differs.
        if (language != m_language) {
            m_language = language;
            // Labels and search text depend on the language, so the matches may change too. The
            // order matters: new index, then setIndex(), which clears the rows, then
            // refreshGrid(), which fills them. The chips stay, as group names in the catalogue are
            // the same for each language.
            m_index = IconLibraryIndex(*m_catalog, language);
            m_model->setIndex(&m_index);
            refreshGrid();
        }
    }
    // The lookups may find nothing: an embedded page has no bar, and the "no results" label exists
    // only after loading.
    if (auto* bar = findChild<AppBar*>(QStringLiteral("icon-library-bar")))
        bar->setTitle(texts.iconLibrary());
    if (auto* failed = findChild<QLabel*>(QStringLiteral("icon-library-failed")))
        failed->setText(texts.operationFailed());
    if (auto* none = findChild<QLabel*>(QStringLiteral("icon-library-no-results")))
        none->setText(texts.noResults());
    if (m_searchField)
        m_searchField->setLabel(texts.searchIcons());
    refreshChips();
}

bool IconLibraryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && m_chipScroll && watched == m_chipScroll->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_chipScroll->horizontalScrollBar();
        // A notch moves the desktop's lines, as in every other scroll area; a touchpad its pixels.
        const QPoint delta = wheel->pixelDelta().isNull()
            ? wheel->angleDelta() * QApplication::wheelScrollLines() * bar->singleStep() / 120
            : wheel->pixelDelta();
        // A notch down (-120) with 3 lines and a single step of 20 gives -120 * 3 * 20 / 120 =
        // -60, so the bar moves 60 to the right. Sideways movement wins when there is any;
        // otherwise the vertical one is used.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        // Consumed, so the scroll area does not handle the same wheel movement again.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (m_grid && watched == m_grid
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            const QModelIndex current = m_grid->currentIndex();
            // Without a current cell the key is not consumed and goes on to the grid.
            if (current.isValid()) {
                choose(m_model->iconAt(current.row()));
                return true;
            }
        }
        // With no matches the grid is hidden behind the "no results" label, so the key stays with
        // the field. The test of m_grid also covers m_model, which is created before it.
        if (m_grid && m_searchField && watched == m_searchField->input() && key->key() == Qt::Key_Down
            && m_model->rowCount() > 0) {
            m_grid->setFocus();
            // A cell that was current before stays so; only a grid without one starts at the first
            // icon.
            if (!m_grid->currentIndex().isValid())
                m_grid->setCurrentIndex(m_model->index(0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QString>> chooseLibraryIcon(QWidget* context, IconLibraryPage::HeaderBuilder header)
{
    Navigator* navigator = Navigator::of(context);
    // Checked before the page is built; without a navigator the answer is the same as for a user
    // who leaves without picking.
    if (!navigator)
        co_return std::nullopt;
    // Not embedded and without a callback, so choose() takes the path that closes the route with
    // the emoji.
    auto* page = new IconLibraryPage(std::move(header), false, {}, navigator);
    co_return co_await navigator->pushFor<QString>(
        new Route(page, Route::Kind::page, QStringLiteral("icon-library")));
}

} // namespace orvanta
