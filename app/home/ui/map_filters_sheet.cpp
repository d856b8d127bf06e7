/*
 * Shows filter choices as rows and edits them on the sheet's own copies, m_status and m_selected.
 * Row taps and the reset button change these two members and then call refresh(), which redraws
 * the marks from them. Apply closes the route with the copies as its result, and show() awaits
 * that result and hands it to the caller. Closing with the header button passes no filter, so the
 * caller gets none.
 */
#include "home/ui/map_filters_sheet.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/texts_of.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kRadioChecked = 0xe837, kRadioUnchecked = 0xe836, kCloseIcon = 0xe5cd;

// A check box that shows the row's state; the row takes the clicks.
QCheckBox* rowCheckBox(ListRow* row)
{
    // The box lets clicks through to its row and takes no focus. If it handled them itself, its
    // mark would flip without m_selected changing, and the two would disagree until the next
    // refresh().
    auto* box = new QCheckBox(row);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    row->setTrailing(box);
    return box;
}

} // namespace

// Stays long: a straight list of the sheet's widgets, top to bottom.
MapFiltersSheet::MapFiltersSheet(MapPlaceFilters filters, QList<MapCollectionFilter> options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_status(filters.status)
    , m_selected(filters.selected)
{
    setObjectName(QStringLiteral("map-filters-sheet"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 16);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(texts.mapFilters(), this);
    title->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    header->addWidget(title, 1);
    auto* close = new IconButton(kCloseIcon, texts.close(), this);
    close->setObjectName(QStringLiteral("close-map-filters"));
    // Closes without a value, which show() reports as no filter; the edits made so far are lost
    // with the sheet.
    connect(close, &QToolButton::clicked, this, [this] { closeRoute(this); });
    header->addWidget(close);
    layout->addLayout(header);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The first string of each pair is the stored status value, the second its label. A status
    // that matches none of the three leaves all radio marks empty and is returned unchanged by
    // Apply unless a row or reset is used.
    const std::pair<QString, QString> statuses[] = { { QStringLiteral("all"), texts.allPlacesFilter() },
        { QStringLiteral("visited"), texts.visitedPlacesLabel() },
        { QStringLiteral("wish"), texts.toVisitFilter() } };
    for (const auto& status : statuses) {
        auto* row = new ListRow(list);
        row->setObjectName(QStringLiteral("map-status-") + status.first);
        row->setTitle(status.second);
        // refresh() compares this property with m_status to find the chosen row, so it must hold
        // the same string that the tap handler stores.
        row->setProperty("status", status.first);
        const QString value = status.first;
        row->setOnTap([this, value] {
            m_status = value;
            refresh();
        });
        m_statusRows.append(row);
        rows->addWidget(row);
    }
    auto* divider = new QFrame(list);
    divider->setFrameShape(QFrame::HLine);
    rows->addWidget(divider);
    auto* heading = new QLabel(texts.collections(), list);
    heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    heading->setContentsMargins(16, 12, 16, 4);
    rows->addWidget(heading);

    auto* all = new ListRow(list);
    all->setObjectName(QStringLiteral("map-all-collections"));
    all->setTitle(texts.allCollectionsFilter());
    m_allCollections = rowCheckBox(all);
    // Any change empties the selection, so it cannot be unchecked by itself.
    all->setOnTap([this] {
        m_selected.clear();
        refresh();
    });
    rows->addWidget(all);
    // The boxes are appended in the order of m_options, as refresh() pairs the two lists by index.
    // Leaving out a row for some option would shift the marks or read past the end of
    // m_optionBoxes.
    for (const MapCollectionFilter& option : m_options) {
        auto* row = new ListRow(list);
        row->setObjectName(QStringLiteral("map-collection-") + option.id);
        row->setTitle(option.name);
        auto* emoji = new QLabel(option.icon, row);
        QFont font = emoji->font();
        font.setPixelSize(24);
        emoji->setFont(font);
        row->setLeading(emoji);
        m_optionBoxes.append(rowCheckBox(row));
        const QString id = option.id;
        row->setOnTap([this, id] { toggle(id); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* reset = new AppButton(ButtonVariant::outlined, texts.resetMapFilters());
    reset->setObjectName(QStringLiteral("reset-map-filters"));
    // Resets the working copy and leaves the sheet open; the caller's filter changes only if Apply
    // follows.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_status = QStringLiteral("all");
        m_selected.clear();
        refresh();
    });
    auto* apply = new AppButton(ButtonVariant::filled, texts.applyMapFilters());
    apply->setObjectName(QStringLiteral("apply-map-filters"));
    connect(apply, &QPushButton::clicked, this, [this] {
        closeRoute(this, QVariant::fromValue(MapPlaceFilters { m_status, m_selected }));
    });
    layout->addWidget(new ActionGroup({ reset, apply }, std::nullopt, 180, this));
    // Sets the first marks from the filter passed in. It must come after the rows are built, since
    // refresh() dereferences m_allCollections and indexes the option boxes.
    refresh();
}

// Adds the id if it is missing and removes it otherwise: with "a" and "b" selected, tapping "b"
// leaves "a", and tapping "c" then gives "a", "c". Removing the last id returns the sheet to all
// collections.
void MapFiltersSheet::toggle(const QString& id)
{
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected.append(id);
    refresh();
}

// Derives the marks from m_status and m_selected, so a handler changes those and calls this
// instead of setting marks itself.
void MapFiltersSheet::refresh()
{
    for (ListRow* row : m_statusRows) {
        const bool chosen = row->property("status").toString() == m_status;
        row->setLeadingIcon(chosen ? kRadioChecked : kRadioUnchecked);
        row->setSelected(chosen);
    }
    // An empty selection stands for all collections. A selected id that has no row among the
    // options still counts here: the box stays unchecked, and Apply returns that id with the rest.
    m_allCollections->setChecked(m_selected.isEmpty());
    for (int i = 0; i < m_options.size(); ++i)
        m_optionBoxes[i]->setChecked(m_selected.contains(m_options[i].id));
}

QCoro::Task<std::optional<MapPlaceFilters>> MapFiltersSheet::show(
    QWidget* context, MapPlaceFilters filters, QList<MapCollectionFilter> options)
{
    // The filter and options are taken by value, so they belong to the coroutine's frame and do
    // not depend on the caller's variables.
    SheetOptions sheet;
    sheet.heightFactor = 0.85;
    sheet.name = QStringLiteral("map-filters");
    const QVariant result = co_await showBottomSheet(
        context, new MapFiltersSheet(std::move(filters), std::move(options), context), sheet, false);
    // The type is tested before conversion because value() would turn a missing result into a
    // default-constructed filter, which the caller could not tell from an applied one.
    if (result.metaType() == QMetaType::fromType<MapPlaceFilters>())
        co_return result.value<MapPlaceFilters>();
    co_return std::nullopt;
}

} // namespace orvanta
