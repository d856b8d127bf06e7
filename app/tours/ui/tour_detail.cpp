/*
 * Shows one tour as a page: a bar, a scrolled body of blocks, and a list of its stops, notes and
 * transfers. The free functions turn the tour's timeline into flat rows, then into day groups of
 * entries; the page hands these to its stop list, which calls back for a widget by row. Changes of
 * state go through small setters that rebuild the body, while the cover and the stop list are made
 * once and moved into each new body. Stops are passed around by key and looked up again after a
 * wait. The coroutines here that go on using the page after an await hold it through a QPointer
 * and check that first.
 */
#include "tours/ui/tour_detail.h"

#include "app_localizations.h"
#include "core/date_format.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "links/sharing.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/readable_column.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "tours/ui/tour_detail_actions.h"
#include "tours/ui/tour_notes.h"
#include "tours/ui/tour_stop_list.h"
#include "tours/ui/tour_stop_tile.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kDetailReadOnlyIcon = 0xe8f4, kDetailDaysIcon = 0xe935, kDetailStopMapIcon = 0xe55b;
// Fifteen seconds for the share list request; whatever is thrown on the way puts loadShares() into
// its failed state, where the summary is given a retry.
constexpr qint64 kDetailShareListTimeoutMs = 15000;
// Closer than this in both coordinates, a saved place of the same name is the stop's place.
constexpr double kDetailSameSpotDegrees = 0.00001;

// A missing key and a value that is not a string both give an empty text, so callers compare the
// result without handling errors. The callers here check that the row is an object first.
QString detailText(const Json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Reads the raw record and not the parsed planning, so the bar can still name a tour whose parsing
// threw. A record that is no object has an empty title.
QString tourDetailTitle(const Json& tour)
{
    return tour.is_object() ? detailText(tour, "name") : QString();
}

constexpr char32_t kDetailRouteIcon = 0xe52e; // directions: the tours' own symbol

// Made without a parent: the layout it is added to hands it to the widget it lays out.
QWidget* detailGap(int height)
{
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

} // namespace

// Keeps the rows in the order of the answer and drops those with a status outside the list or
// without one. An answer that is no array gives an empty list, which loadShares() treats as loaded
// with nothing shared, not as a failure.
QList<Json> keptTourShares(const Json& answer)
{
    static const QStringList kept { QStringLiteral("accepted"), QStringLiteral("pending"),
        QStringLiteral("copied"), QStringLiteral("link") };
    QList<Json> rows;
    if (!answer.is_array())
        return rows;
    for (const Json& row : answer)
        if (row.is_object() && kept.contains(detailText(row, "status")))
            rows.append(row);
    return rows;
}

// Each day once, ascending, whatever the order of the stops: days 3, 1, 3 give 1, 3. Days without
// a stop do not appear, so the numbers may have gaps.
QList<int> tourDetailDays(const QList<TourStop>& stops)
{
    QList<int> days;
    for (const TourStop& stop : stops)
        if (!days.contains(stop.day))
            days.append(stop.day);
    std::sort(days.begin(), days.end());
    return days;
}

// Decides which optional blocks rebuildBody() adds. A read-only tour that comes with onEdit gets
// no notice, and a read-only tour never shows the planning notes. The day selector needs the
// compact layout and stops on at least two different days, as one day leaves nothing to choose.
TourDetailBlocks tourDetailBlocks(
    const TourDetailArgs& args, const TourPlanning& planning, const QList<TourStop>& stops, bool compact)
{
    TourDetailBlocks blocks;
    blocks.inset = compact ? 12 : 20;
    blocks.readOnlyNotice = args.readOnly && !args.onEdit;
    blocks.planningNotes = !args.readOnly && !planning.notes.isEmpty();
    blocks.timelineGap = compact ? 12 : 24;
    blocks.daySelector = compact && tourDetailDays(stops).size() >= 2;
    return blocks;
}

// Flattens the timeline into the rows to show. Take stops A and B on day 1 and C on day 2,
// compact, with transfers and no notes: the rows are heading 1, A, A to B, B, B to C, heading 2,
// C. With day 1 selected they are heading 1, A, A to B, B. The timeline must have been built from
// this very `stops` list, because stop indexes are worked out from its pointers.
QList<TourDetailRow> tourDetailRows(const TourTimeline& timeline, const QList<TourStop>& stops,
    std::optional<int> selectedDay, bool compact, bool showTransfers)
{
    // The day selector exists in the compact layout alone. A day picked there must not go on
    // filtering after the page has become wide, where nothing could undo it.
    if (!compact)
        selectedDay.reset();
    const QList<TourTimelineDay> days = tourTimelineDays(timeline);
    QList<TourDetailRow> rows;
    std::optional<int> lastShownDay;
    bool anyShown = false;
    for (int i = 0; i < timeline.size(); ++i) {
        const TourTimelineEntry& entry = timeline[i];
        const std::optional<int> day = days[i].day;
        // An entry that belongs to no day compares unequal to a selected one, so it is hidden
        // while a day is picked.
        if (selectedDay && day != selectedDay)
            continue;
        // A heading comes where the day differs from that of the row shown before. An entry
        // without a day gets none, but it resets lastShownDay, so the same day after it is headed
        // again; tourStopGroups() counts such repeated runs.
        if (compact && day && (!anyShown || day != lastShownDay))
            rows.append({ TourDetailRow::Kind::heading, *day });
        anyShown = true;
        lastShownDay = day;
        if (entry.isNote()) {
            rows.append({ TourDetailRow::Kind::note, day.value_or(0), -1, -1, entry.note });
            continue;
        }
        // Turns the entry's pointer back into an index. This holds only while the pointer leads
        // into the buffer of `stops`; a timeline made from another copy of the list would give a
        // meaningless number.
        const int index = int(entry.stop - stops.constData());
        rows.append({ TourDetailRow::Kind::stop, day.value_or(0), index });
        const int next = index + 1;
        // The transfer follows directly on the stop it leaves, ahead of any note that stands
        // between the two stops. With a day selected, the leg into another day is left out, since
        // its end is not on show.
        if (showTransfers && next < stops.size() && (!selectedDay || stops[next].day == *selectedDay))
            rows.append({ TourDetailRow::Kind::transfer, day.value_or(0), index, next });
    }
    return rows;
}

// Empty when the planning has no date for the day. Callers then fall back on the day number alone:
// the group heading leaves out its second half, and the day selector uses the worded day.
std::optional<QString> tourDetailDayLabel(
    const TourPlanning& planning, int day, int firstDay, const QLocale& locale)
{
    const std::optional<QDate> date = planning.dateForDay(day, firstDay);
    if (!date)
        return std::nullopt;
    return formatDateSkeleton(*date, u"MMMd", locale);
}

namespace {

// A day's words, formatted once for all its stops: formatting a date is the dear part of a row.
struct DayWords {
    QString day;
    QString date;
};

// Gathers what the list needs to paint one stop without a widget. The position comes from the
// index in the whole tour, so the third stop stays number 3 even when a selected day makes it the
// first row.
TourStopEntry stopEntry(const TourStop& stop, int index, const DayWords& words,
    const TourStopListInputs& inputs, const AppLocalizations& texts)
{
    TourStopEntry entry;
    entry.kind = TourStopEntry::Kind::stop;
    entry.id = stop.key;
    entry.day = stop.day;
    entry.position = index + 1;
    entry.name = stop.place.name;
    const SavedPlace& place = stop.place;
    // A place with neither city, country nor address keeps an empty city line, and the painted
    // words below then leave the line out.
    if (!place.city.trimmed().isEmpty() || !place.country.trimmed().isEmpty()
        || !place.address.trimmed().isEmpty())
        entry.cityLine = placeLocationLines(place, 2, inputs.labels, inputs.language, texts).cityLine;
    entry.dayText = words.day;
    // The compact entry shows neither day nor date: its heading does.
    if (!inputs.compact)
        entry.date = words.date;
    entry.notes = stop.tourNotes;
    entry.hasNotes = !stop.tourNotes.trimmed().isEmpty();
    // The same condition under which stopTile() creates a notes widget: an owner gets the part
    // even while it is empty, to be able to write there, others only when there is text. Keep the
    // two in step, or the painted row and its widget differ.
    entry.notesPart = inputs.own || !stop.tourNotes.isEmpty();
    entry.onMap = inputs.onMap && inputs.onMap(stop);
    // Matches stopOptions(), which sets onAddToMap under the same condition, so the painted row
    // and the widget offer the same thing.
    entry.addEnabled = !inputs.busy && !entry.onMap;
    entry.painted = { QString::number(entry.position), entry.name };
    if (!entry.cityLine.isEmpty())
        entry.painted.append(entry.cityLine);
    if (!inputs.compact) {
        entry.painted.append({ texts.tourDayLabel(), QString::number(stop.day) });
        if (!entry.date.isEmpty())
            entry.painted.append(entry.date);
    }
    // A stop already on the map says so in both layouts, while the offer to add it is painted in
    // the wide one only.
    if (entry.onMap)
        entry.painted.append(texts.alreadyOnMap());
    else if (!inputs.compact)
        entry.painted.append(texts.addToMyMap());
    return entry;
}

} // namespace

// Cuts the flat rows into groups of one day each. A heading row opens a group; without headings a
// stop or note of another day does. Rows whose indexes lie outside `stops` are skipped, so the
// entries can be fewer than the rows.
QList<TourStopGroup> tourStopGroups(const QList<TourDetailRow>& rows, const QList<TourStop>& stops,
    const TourPlanning& planning, const TourStopListInputs& inputs, const AppLocalizations& texts)
{
    QList<TourStopGroup> groups;
    QHash<int, int> runs;
    QHash<int, DayWords> dayWords;
    // The same first day, with the same fallback of 1, as in daySelector(), so a heading and its
    // menu entry carry the same date.
    const int firstDay = stops.isEmpty() ? 1 : stops.first().day;
    const auto startGroup = [&](int day, QString heading) {
        // A day can come up in several separate runs, and each needs a key of its own. Days 1, 2,
        // 1 give the keys "1", "2" and "1.2".
        const int run = ++runs[day];
        TourStopGroup group;
        group.key = run == 1 ? QString::number(day) : QStringLiteral("%1.%2").arg(day).arg(run);
        group.day = day;
        group.heading = std::move(heading);
        groups.append(std::move(group));
    };
    for (const TourDetailRow& row : rows) {
        if (row.kind == TourDetailRow::Kind::heading) {
            QString heading = texts.tourDay(row.day);
            if (const std::optional<QString> label
                = tourDetailDayLabel(planning, row.day, firstDay, displayLocale(texts)))
                heading += QStringLiteral(" · ") + *label;
            startGroup(row.day, std::move(heading));
            continue;
        }
        // Without headings a run still ends where the day changes.
        if (groups.isEmpty() || (row.kind != TourDetailRow::Kind::transfer && groups.last().day != row.day))
            startGroup(row.day, {});
        QList<TourStopEntry>& entries = groups.last().entries;
        if (row.kind == TourDetailRow::Kind::note) {
            TourStopEntry note;
            note.kind = TourStopEntry::Kind::note;
            // A row may come without its note, as rows() hands them out; the entry is then empty
            // instead of reading through a null pointer.
            note.id = row.note ? row.note->id : QString();
            note.day = row.day;
            note.name = row.note ? row.note->text : QString();
            note.red = row.note && row.note->red;
            note.painted = { note.name };
            entries.append(std::move(note));
        } else if (row.kind == TourDetailRow::Kind::stop && row.stop >= 0 && row.stop < stops.size()) {
            const TourStop& stop = stops[row.stop];
            auto words = dayWords.find(stop.day);
            // The first stop of a day formats its words and later ones reuse them. Compact rows
            // print no date, so there the formatting is skipped altogether.
            if (words == dayWords.end()) {
                const std::optional<QDate> date = planning.dateForDay(stop.day, firstDay);
                words = dayWords.insert(stop.day,
                    { texts.tourDay(stop.day),
                        date && !inputs.compact ? displayDateWithWeekday(*date, texts) : QString() });
            }
            entries.append(stopEntry(stop, row.stop, *words, inputs, texts));
        } else if (row.kind == TourDetailRow::Kind::transfer && row.stop >= 0 && row.next < stops.size()) {
            TourStopEntry transfer;
            transfer.kind = TourStopEntry::Kind::transfer;
            transfer.from = stops[row.stop].key;
            transfer.to = stops[row.next].key;
            // The same pair of keys, joined in the same way, as in the object name that
            // transferRow() gives its widget.
            transfer.id = transfer.from + QLatin1Char('-') + transfer.to;
            transfer.day = row.day;
            // The number of the stop the leg starts from, counted from 1, so stop and transfer
            // share a position and differ by kind.
            transfer.position = row.stop + 1;
            transfer.name = stops[row.stop].place.name;
            transfer.toName = stops[row.next].place.name;
            transfer.addEnabled = !inputs.busy;
            // The connection travels as its JSON text; a leg without one leaves the field as it
            // was made.
            if (const std::optional<TourConnection>& connection = stops[row.stop].connection)
                transfer.connection = QString::fromStdString(connection->toJson().dump());
            entries.append(std::move(transfer));
        }
    }
    return groups;
}

// Equal ids settle it. Otherwise the names must match regardless of case and both coordinates must
// differ by less than 0.00001 degrees, about a metre in latitude: 0.000005 apart is the same spot,
// 0.00002 is not. Different ids do not rule a match out, so a separately saved copy of the place
// is found too.
bool tourStopAlreadySaved(const SavedPlace& saved, const TourStop& stop)
{
    if (saved.id && stop.placeId && *saved.id == *stop.placeId)
        return true;
    return saved.name.compare(stop.place.name, Qt::CaseInsensitive) == 0
        && std::abs(saved.point.latitude - stop.place.point.latitude) < kDetailSameSpotDegrees
        && std::abs(saved.point.longitude - stop.place.point.longitude) < kDetailSameSpotDegrees;
}

// Looks in three places, cheapest first: the saved places by id, those of the same name compared
// in full, then the places added from this page, which addStopToPlaces() keeps in a list of its
// own. That list has no index and is searched from start to end.
bool TourDetail::isOnMap(const TourStop& stop) const
{
    const auto saves = [&stop](const SavedPlace& saved) { return tourStopAlreadySaved(saved, stop); };
    // The saved places are looked up by id and by name, so a long tour at a large archive does not
    // compare every stop with every place.
    const QList<SavedPlace>& saved = m_args.savedPlaces;
    // An index handed in by the caller goes before the page's own. The positions it returns are
    // applied to `saved` as they are, so it has to describe this same list.
    const SavedPlaceIndex& index = m_args.placeIndex ? *m_args.placeIndex : m_savedIndex;
    if (stop.placeId && index.indexOfId(saved, *stop.placeId) >= 0)
        return true;
    for (const int at : index.indexesOfName(saved, stop.place.name))
        if (saves(saved[at]))
            return true;
    return std::any_of(m_addedPlaces.begin(), m_addedPlaces.end(), saves);
}

// Keeps the photos whose path lies below the user's own folder. For user "u1", "u1/a.jpg" stays;
// "u12/a.jpg" goes because the slash belongs to the prefix, "u1/" because nothing follows it, and
// "u1/../u2/a.jpg" because a ".." part leads out again. Without a user nothing is kept.
PlacePhotoRecords photosInOwnFolder(const PlacePhotoRecords& photos, const std::optional<QString>& user)
{
    PlacePhotoRecords kept;
    if (!user || user->isEmpty())
        return kept;
    const QString folder = *user + QLatin1Char('/');
    for (const PlacePhotoRecord& photo : photos) {
        if (!photo.is_object())
            continue;
        const QString path = detailText(photo, "path");
        if (path.startsWith(folder) && path.size() > folder.size()
            && !path.split(QLatin1Char('/')).contains(u".."))
            kept.append(photo);
    }
    return kept;
}

// --- The page ---

TourDetail::TourDetail(TourDetailArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("tour-detail"));
    try {
        m_stops = tourStops(m_args.tour);
        m_planning = TourPlanning::fromTour(m_args.tour);
    } catch (const std::exception&) {
        // A damaged record: the page names the tour and says it cannot be shown.
        m_unreadable = true;
        // The planning can throw after the stops were read; clearing them keeps half a tour from
        // being used.
        m_stops.clear();
    }
    if (const NeighbourLinks& links = NeighbourLinks::of(parent ? static_cast<QObject*>(parent) : this);
        links.tourRouteCache && !m_unreadable) {
        // The cache reports back through two callbacks: onCreated fills m_routes, which
        // transferRow() passes to its rows, and onControl brings the functions that refreshStops()
        // and the destructor call.
        TourRouteCacheArgs cache;
        cache.store = m_args.store;
        cache.onCreated = [this](std::shared_ptr<TourRouteCache> created) { m_routes = std::move(created); };
        cache.onControl = [this](TourRouteCacheControl control) { m_routeControl = std::move(control); };
        runDetached(links.tourRouteCache(cache), QStringLiteral("tour route cache"));
    }
    // Comes before the share request, so the page stands without waiting for it; the answer then
    // rebuilds the body.
    build();
    // loadShares() reads the id without testing it, so the test is made here. Other people's tours
    // ask for no shares; their summary names the sender instead.
    if (!m_unreadable && isOwn() && m_args.tour.is_object() && m_args.tour.contains("id")
        && m_args.tour["id"].is_string())
        runDetached(loadShares(), QStringLiteral("tour shares"));
}

TourDetail::~TourDetail()
{
    // Waiting legs fail now, not when the last row lets the cache go.
    if (m_routeControl.dispose)
        m_routeControl.dispose();
    // The child rows are destroyed after this body has run, so they may still hold the cache at
    // this point. That is why dispose() has to come first.
    m_routes.reset();
}

// A mode that is missing or no string counts as walking; any other string is passed on unchecked.
QString TourDetail::tourMode() const
{
    const Json& tour = m_args.tour;
    if (tour.is_object() && tour.contains("mode") && tour["mode"].is_string())
        return QString::fromStdString(tour["mode"].get<std::string>());
    return QStringLiteral("walking");
}

// Null when no row factory is linked; refreshStops() drops the transfer rows in that case. The
// change callback keeps the stop's key and not a pointer, because the list can change before the
// user acts.
QWidget* TourDetail::transferRow(const TourStop& from, const TourStop& to)
{
    const NeighbourLinks& links = NeighbourLinks::of(this);
    if (!links.tourConnectionRow)
        return nullptr;
    const QPointer<TourDetail> self(this);
    const QString key = from.key;
    TourConnectionRowArgs row;
    row.from = from;
    row.to = to;
    row.mode = tourMode();
    row.routes = m_routes;
    row.store = m_args.store;
    // Locked while something is being saved, as changeTransfer() would drop the change without a
    // word then.
    row.editable = !m_busy;
    row.arrivalDay = m_planning.dateForDay(to.day);
    row.onChanged = [self, key](TourConnection connection) -> QCoro::Task<void> {
        if (!self)
            co_return;
        try {
            co_await self->changeTransfer(key, std::move(connection));
        } catch (...) {
            // The save rebuilds the page, so the row that asked is gone by now (or about to go):
            // the page says it once, and the new row shows the stored transfer.
            if (self && self->shown())
                showSnackBar(self, textsOf(self).operationFailed());
        }
    };
    if (links.researchTourConnection) {
        // Copied, because `from` and `to` are references that need not outlive this call, while
        // the callback may run much later.
        const TourStop fromStop = from;
        const TourStop toStop = to;
        row.onResearch = [self, fromStop, toStop](TourConnection connection) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const NeighbourLinks& links = NeighbourLinks::of(self);
            TourConnectionResearchArgs research;
            research.store = self->m_args.store;
            research.from = fromStop;
            research.to = toStop;
            research.connection = std::move(connection);
            co_await links.researchTourConnection(self, research);
        };
    }
    QWidget* widget = links.tourConnectionRow(row);
    if (widget)
        widget->setObjectName(QStringLiteral("detail-connection-") + from.key + QLatin1Char('-') + to.key);
    return widget;
}

// The test the coroutines make after waiting: false once close() has taken the page away or its
// route is no longer active. A page that sits in no route counts as shown.
bool TourDetail::shown() const
{
    if (m_closed)
        return false;
    const Route* route = Navigator::routeOf(this);
    return !route || route->isActive();
}

// Just the language part of the locale: "de_AT" gives "de". Saving a place to the user's map
// passes this on.
QString TourDetail::language() const
{
    return QLocale(textsOf(this).localeName()).name().section(QLatin1Char('_'), 0, 0);
}

// Busy is both a look and a lock: the bar buttons and rows are redone to show it, and
// changeTransfer() and addStopToPlaces() refuse to start while it is set. Whoever sets it must
// clear it on the failing path too, or the page stays locked.
void TourDetail::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    refreshBar();
    rebuildBody();
}

void TourDetail::setShowTransfers(bool show)
{
    if (m_showTransfers == show)
        return;
    m_showTransfers = show;
    rebuildBody();
}

// The menu uses 0 for all days, which becomes an empty selection here. Picking the current choice
// again rebuilds nothing.
void TourDetail::selectDay(std::optional<int> day)
{
    if (day == 0)
        day.reset();
    if (m_selectedDay == day)
        return;
    m_selectedDay = day;
    rebuildBody();
}

// The pointer leads into m_stops and is good only until that list changes or detaches, so code
// that has waited looks the stop up anew. Null for an unknown key; with equal keys the first stop
// wins.
TourStop* TourDetail::stopByKey(const QString& key)
{
    for (TourStop& stop : m_stops)
        if (stop.key == key)
            return &stop;
    return nullptr;
}

QList<TourDetailRow> TourDetail::rows() const
{
    // The timeline points into the lists it is given; work on copies so this stays const.
    QList<TourStop> stops = m_stops;
    QList<TourInlineNote> notes = m_planning.inlineNotes;
    QList<TourDetailRow> rows = tourDetailRows(
        tourTimeline(stops, notes), stops, m_selectedDay, AppearanceScope::isCompact(this), m_showTransfers);
    // These pointers lead into the local copy of the notes and would dangle after the return. The
    // stop indexes stay usable, since the copy has the order of m_stops.
    for (TourDetailRow& row : rows)
        row.note = nullptr;
    return rows;
}

// Sets up the frame, the bar above the scroll area, and fills it through rebuildBody(). Later
// changes call that alone, so the bar and its buttons stay the same objects.
void TourDetail::build()
{
    const AppLocalizations& texts = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const bool compact = AppearanceScope::isCompact(this);
    // The compact bar carries the general title because the cover shows the tour's own. An
    // unreadable tour gets no cover, so there the bar has to name it in both layouts.
    m_bar = new AppBar(compact && !m_unreadable ? texts.tours() : tourDetailTitle(m_args.tour), this);
    m_bar->setObjectName(QStringLiteral("tour-detail-bar"));
    m_bar->setTitleWraps(true, 2);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    if (!m_unreadable && links.tourConnectionsToggle) {
        TourConnectionsToggleArgs toggle;
        toggle.shown = m_showTransfers;
        const QPointer<TourDetail> self(this);
        // Put off to the next turn of the event loop, so the toggle's own press handling is over
        // before the body is torn down. The timer is tied to the page and is dropped with it.
        toggle.onPressed = [self] {
            // The toggle stays in the bar; only the body is rebuilt.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->setShowTransfers(!self->m_showTransfers);
            });
        };
        if (QWidget* button = links.tourConnectionsToggle(toggle)) {
            button->setParent(m_bar);
            m_bar->addAction(button);
        }
    }
    // Editing needs either an own tour together with a linked editor, or an onEdit from the
    // caller, which is enough even for another's tour. The button is kept so that refreshBar() can
    // disable it.
    if (!m_unreadable && ((isOwn() && links.tourEditor) || m_args.onEdit)) {
        auto* edit = new IconButton(0xe3c9, texts.edit(), m_bar);
        edit->setObjectName(QStringLiteral("tour-edit"));
        connect(edit, &QAbstractButton::clicked, this,
            [this] { runDetached(this->edit(), QStringLiteral("tour edit")); });
        m_bar->addAction(edit);
        m_edit = edit;
    }
    // The same button serves both to delete the tour and to take a shared one off the list;
    // deleteOrRemove() is called in either case.
    if (!m_unreadable && (isOwn() || m_args.onDelete || m_args.removable)) {
        auto* remove = new IconButton(MaterialIcons::deleteOutline, texts.deleteTour(), m_bar);
        remove->setObjectName(QStringLiteral("tour-remove"));
        connect(remove, &QAbstractButton::clicked, this,
            [this] { runDetached(deleteOrRemove(), QStringLiteral("tour delete")); });
        m_bar->addAction(remove);
        m_delete = remove;
    }
    column->addWidget(m_bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tour-detail-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page's own surface shows through, as on the other pages.
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    rebuildBody();
}

// Either button can be missing, depending on what build() found allowed for this tour.
void TourDetail::refreshBar()
{
    if (m_edit)
        m_edit->setEnabled(!m_busy);
    if (m_delete)
        m_delete->setEnabled(!m_busy);
}

// Makes a new body, moves the kept cover and stop list into it, and only then swaps it in. The
// order matters: a cover or list still inside the old body would be deleted with it. The early
// return covers calls made before build() has created the scroll area.
void TourDetail::rebuildBody()
{
    if (!m_scroll)
        return;
    const AppLocalizations& texts = textsOf(this);
    const TourDetailBlocks blocks
        = tourDetailBlocks(m_args, m_planning, m_stops, AppearanceScope::isCompact(this));
    // Read before the swap, because setWidget() sends the scroll bar back to the top. The first
    // build has no place to return to.
    const int scrollValue = m_body ? m_scroll->verticalScrollBar()->value() : 0;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("tour-detail-body"));
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(blocks.inset, blocks.inset, blocks.inset, blocks.inset);
    column->setSpacing(0);
    // A wide window keeps the tour in the readable column the other pages use.
    keepReadableColumn(body, blocks.inset);

    // An unreadable tour gets a single line of text. setWidget() deletes an earlier body by
    // itself, and there is no cover or list in it to rescue.
    if (m_unreadable) {
        auto* failed = styledText(texts.operationFailed(), &TextTheme::bodyLarge, body);
        failed->setObjectName(QStringLiteral("tour-detail-unreadable"));
        column->addWidget(failed);
        column->addStretch();
        m_scroll->setWidget(body);
        m_body = body;
        return;
    }

    addCover(body, column);
    addSharing(body, column);
    if (blocks.readOnlyNotice)
        addReadOnlyNotice(body, column);
    if (blocks.planningNotes)
        addPlanningNotes(body, column);
    if (QWidget* actions = actionArea()) {
        actions->setParent(body);
        column->addWidget(actions);
    }
    column->addWidget(detailGap(blocks.timelineGap));
    if (blocks.daySelector)
        column->addWidget(daySelector(), 0, Qt::AlignLeft);

    // A long tour paints its rows; only the row in use carries widgets.
    if (!m_stopList)
        makeStopList();
    m_stopList->setParent(body);
    column->addWidget(m_stopList);
    // setParent() hides the widget it moves; this brings the kept list back along with the new
    // body.
    m_stopList->show();
    refreshStops();
    column->addStretch();

    // Taken out first, since setWidget() would delete the old body on the spot. The rebuild can be
    // started by a widget inside that body, whose handler still has to return, hence deleteLater()
    // below.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(body);
    m_body = body;
    if (old)
        old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

void TourDetail::addCover(QWidget* body, QVBoxLayout* column)
{
    // Made once and then carried from body to body, so it keeps the title, destination and places
    // of its first build. When no cover could be made, the next rebuild tries again.
    if (!m_cover) {
        if (const auto cover = NeighbourLinks::of(this).compactTourDestinationCover) {
            TourDestinationCoverArgs args;
            args.title = tourDetailTitle(m_args.tour);
            args.destination = m_planning.destination;
            for (const TourStop& stop : m_stops)
                args.places.append(stop.place);
            args.store = m_args.store;
            args.icon = kDetailRouteIcon;
            m_cover = cover(args);
        }
    }
    if (m_cover) {
        m_cover->setParent(body);
        column->addWidget(m_cover);
        column->addWidget(detailGap(6)); // with the card's own 10 below it
    }
}

void TourDetail::addSharing(QWidget* body, QVBoxLayout* column)
{
    if (const auto summary = NeighbourLinks::of(this).tourSharingSummary) {
        TourSharingSummaryArgs sharing;
        sharing.parent = body;
        sharing.busy = m_busy;
        const QPointer<TourDetail> self(this);
        if (isOwn()) {
            // After a failed load the owner gets a retry in place of the rows. While a load is
            // running, the rows already known are shown, which are none the first time.
            if (m_shareList == ShareList::failed) {
                sharing.onRetry = [self] {
                    if (self)
                        runDetached(self->loadShares(), QStringLiteral("tour shares"));
                };
            } else {
                sharing.rows = m_shares;
                sharing.onRevoke = [self](const Json& row) {
                    if (self)
                        runDetached(self->revoke(row), QStringLiteral("tour share revocation"));
                };
            }
        } else if (m_args.senderName) {
            sharing.senderName = m_args.senderName;
        }
        // The summary may decide to show nothing; the gap is then left out as well, so no empty
        // stripe remains.
        if (QWidget* block = summary(sharing)) {
            column->addWidget(block);
            column->addWidget(detailGap(16));
        }
    }
}

void TourDetail::addReadOnlyNotice(QWidget* body, QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    auto* notice = new QWidget(body);
    notice->setObjectName(QStringLiteral("tour-read-only"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new ThemedGlyphLabel(kDetailReadOnlyIcon, &ColorScheme::onSurfaceVariant, 20, notice);
    row->addWidget(icon);
    row->addWidget(styledText(texts.readOnlyTour(), &TextTheme::bodyMedium, notice), 1);
    column->addWidget(notice);
    column->addWidget(detailGap(16));
}

void TourDetail::addPlanningNotes(QWidget* body, QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    column->addWidget(styledText(texts.notes(), &TextTheme::titleMedium, body));
    column->addWidget(detailGap(8));
    auto* notes = styledText(m_planning.notes, &TextTheme::bodyMedium, body);
    notes->setObjectName(QStringLiteral("tour-planning-notes"));
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(notes);
    column->addWidget(detailGap(24));
}

QWidget* TourDetail::daySelector()
{
    const AppLocalizations& texts = textsOf(this);
    const QLocale locale = displayLocale(texts);
    const QList<int> days = tourDetailDays(m_stops);
    const int firstDay = m_stops.isEmpty() ? 1 : m_stops.first().day;
    // The date where the planning has one, otherwise the worded day number; the button and its
    // menu share this, so the chosen day reads the same in both.
    const auto labelOf = [&](int day) {
        return tourDetailDayLabel(m_planning, day, firstDay, locale).value_or(texts.tourDay(day));
    };
    auto* button = new PopupMenuButton(kDetailDaysIcon, texts.tourDayLabel());
    button->setObjectName(QStringLiteral("compact-tour-days"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMinimumHeight(44);
    button->setText(m_selectedDay ? labelOf(*m_selectedDay) : texts.tourAllDays());
    // The value 0 stands for all days here, in setCurrentValue() below and in selectDay(); the
    // three have to agree.
    QAction* all = button->addEntry(texts.tourAllDays(), 0);
    all->setObjectName(QStringLiteral("compact-tour-all-days"));
    for (int day : days) {
        QAction* item = button->addEntry(labelOf(day), day);
        item->setObjectName(QStringLiteral("compact-tour-day-") + QString::number(day));
    }
    button->setCurrentValue(m_selectedDay.value_or(0));
    const QPointer<TourDetail> self(this);
    button->setOnSelected([self](const QVariant& value) {
        // The menu's button is replaced by the rebuild; let it finish its own handler first.
        QTimer::singleShot(0, self, [self, value] {
            if (self)
                self->selectDay(value.toInt());
        });
    });
    return button;
}

// Made on the first body and kept from then on. The hooks reach the page through a QPointer and
// answer with null or false once it is gone.
void TourDetail::makeStopList()
{
    const QPointer<TourDetail> self(this);
    TourStopList::Rows rows;
    rows.make = [self](const QModelIndex& index) { return self ? self->rowWidget(index) : nullptr; };
    // rowWidget() tells the kinds of row apart itself, so one function serves both hooks.
    rows.makeTransfer = rows.make;
    rows.update = [self](QWidget* widget, const QModelIndex& index) {
        return self && self->updateStopTile(widget, index);
    };
    // A stop whose notes are open keeps its entry, with what is being typed there.
    rows.keep = [](QWidget* widget) {
        const auto* tile = qobject_cast<TourStopTile*>(widget);
        return tile && tile->notesOpen();
    };
    m_stopList = new TourStopList(std::move(rows));
    connect(m_stopList, &TourStopList::rowActivated, this, [self](const QModelIndex& index) {
        // Return opens a stop as a tap on its name does.
        if (self && index.data(TourStopListModel::KindRole).toInt() == int(TourStopEntry::Kind::stop))
            runDetached(self->openStopSheet(index.data(TourStopListModel::IdRole).toString()),
                QStringLiteral("tour stop details"));
    });
}

// Works out rows and groups afresh and applies them to the kept list. Called for each new body,
// and also alone when the country names arrive, which changes texts but no blocks.
void TourDetail::refreshStops()
{
    if (!m_stopList)
        return;
    const bool compact = AppearanceScope::isCompact(this);
    // The timeline points into the list it is given and tourDetailRows() subtracts those pointers
    // from the same list, so both must get this one copy. Mixing it with m_stops would break the
    // indexes.
    QList<TourStop> stops = m_stops;
    QList<TourInlineNote>& notes = m_planning.inlineNotes;
    QList<TourDetailRow> rows
        = tourDetailRows(tourTimeline(stops, notes), stops, m_selectedDay, compact, m_showTransfers);
    // The cache is told of the stops on each refresh, even while the transfers are hidden.
    if (m_routeControl.plan)
        m_routeControl.plan(m_stops, tourMode());
    // Without the routes feature there is no transfer to show.
    if (!NeighbourLinks::of(this).tourConnectionRow)
        rows.removeIf([](const TourDetailRow& row) { return row.kind == TourDetailRow::Kind::transfer; });
    TourStopListInputs inputs;
    inputs.compact = compact;
    inputs.own = isOwn();
    inputs.busy = m_busy;
    inputs.onMap = [this](const TourStop& stop) { return isOnMap(stop); };
    inputs.labels = countryLabels().loaded();
    inputs.language = interfaceLanguageCode(this);
    // The rows are made without country names for now and made again when these have loaded. The
    // flag is set first, so refreshes during the wait or after a failed load do not start another
    // one.
    if (!inputs.labels && !m_labelsAwaited) {
        m_labelsAwaited = true;
        runDetached(awaitCountryLabels(), QStringLiteral("tour stop country names"));
    }
    m_stopList->setCompact(compact);
    m_stopList->apply(tourStopGroups(rows, stops, m_planning, inputs, textsOf(this)));
}

QCoro::Task<void> TourDetail::awaitCountryLabels()
{
    const QPointer<TourDetail> self(this);
    try {
        co_await loadCountryLabels();
    } catch (...) {
        // Codes stay; the table is not read again in this run.
        co_return;
    }
    if (self)
        self->refreshStops();
}

// Builds the widget for one row from the model's roles. Null means there is none: a group without
// a heading text, an unknown kind, or a key that is no longer among the page's stops or notes.
QWidget* TourDetail::rowWidget(const QModelIndex& index)
{
    const QString id = index.data(TourStopListModel::IdRole).toString();
    switch (index.data(TourStopListModel::KindRole).toInt()) {
    case TourStopListModel::kHeadingKind:
        return index.data(Qt::DisplayRole).toString().isEmpty() ? nullptr
                                                                : headingRow(index, m_stopList->viewport());
    case int(TourStopEntry::Kind::note):
        return noteRow(id, m_stopList->viewport());
    case int(TourStopEntry::Kind::stop):
        return stopTile(id, m_stopList->viewport());
    case int(TourStopEntry::Kind::transfer): {
        const TourStopEntry* entry = m_stopList ? m_stopList->stops()->entryAt(index) : nullptr;
        const TourStop* from = entry ? stopByKey(entry->from) : nullptr;
        const TourStop* to = entry ? stopByKey(entry->to) : nullptr;
        return from && to ? transferRow(*from, *to) : nullptr;
    }
    default:
        return nullptr;
    }
}

QWidget* TourDetail::headingRow(const QModelIndex& index, QWidget* parent)
{
    // Worded as the list paints it below, so the two never disagree.
    auto* label = styledText(index.data().toString(), &TextTheme::titleSmall, parent);
    label->setObjectName(index.data(TourStopListModel::RowNameRole).toString());
    label->setContentsMargins(4, 12, 4, 6);
    return label;
}

QWidget* TourDetail::noteRow(const QString& id, QWidget* parent)
{
    for (TourInlineNote& found : m_planning.inlineNotes) {
        if (found.id != id)
            continue;
        TourInlineNoteTile::Options note;
        // The tile gets the address of the note inside m_planning.inlineNotes, so that list must
        // not grow, shrink or be replaced while the tile may still use it.
        note.note = &found;
        auto* tile = new TourInlineNoteTile(std::move(note), parent);
        tile->setObjectName(QStringLiteral("inline-note-") + id);
        return tile;
    }
    return nullptr;
}

// Used for a new tile and for refreshing an existing one. `stop` must be the element of m_stops
// itself, not a copy: its position is the distance from the start of the list plus 1, so the third
// element gives 3. Both callers pass what stopByKey() returned.
TourStopTile::Options TourDetail::stopOptions(const TourStop& stop, TourStopNotes* notes)
{
    const QPointer<TourDetail> self(this);
    const QString key = stop.key;
    TourStopTile::Options tile;
    tile.place = stop.place;
    tile.notes = notes;
    tile.day = stop.day;
    tile.days = 1;
    tile.position = int(&stop - m_stops.constData()) + 1;
    tile.editable = false;
    tile.showAddToMap = true;
    tile.onMap = isOnMap(stop);
    tile.hasNotes = !stop.tourNotes.trimmed().isEmpty();
    tile.compact = AppearanceScope::isCompact(this);
    tile.date = m_planning.dateForDay(stop.day, m_stops.first().day);
    tile.onDetails = [self, key] {
        if (self)
            runDetached(self->openStopSheet(key), QStringLiteral("tour stop details"));
    };
    // Left empty while the page is busy or the stop is already on the map, so the tile has nothing
    // to call then.
    if (!m_busy && !tile.onMap)
        tile.onAddToMap = [self, key] {
            if (self)
                runDetached(self->addStopToPlaces(key), QStringLiteral("tour stop to places"));
        };
    return tile;
}

QWidget* TourDetail::stopTile(const QString& key, QWidget* parent)
{
    const TourStop* found = stopByKey(key);
    if (!found)
        return nullptr;
    const TourStop& stop = *found;
    const QPointer<TourDetail> self(this);
    TourStopNotes* notesPart = nullptr;
    // The owner gets a notes part with saving, even for empty notes. For anyone else it exists
    // only when there is text, and without onSave.
    if (isOwn()) {
        TourStopNotes::Options options;
        options.notes = stop.tourNotes;
        options.onSave = [self, key](QString text) -> QCoro::Task<void> {
            if (self)
                co_await self->saveStopNotes(key, std::move(text));
        };
        notesPart = new TourStopNotes(std::move(options));
    } else if (!stop.tourNotes.isEmpty()) {
        TourStopNotes::Options options;
        options.notes = stop.tourNotes;
        notesPart = new TourStopNotes(std::move(options));
    }
    if (notesPart)
        notesPart->setObjectName(QStringLiteral("stop-notes-") + key);
    auto* view = new TourStopTile(stopOptions(stop, notesPart), parent);
    // updateStopTile() recognises a stop's tile by this name, so both places must build it alike;
    // otherwise no tile would be refreshed in place.
    view->setObjectName(QStringLiteral("tour-stop-") + key);
    return view;
}

bool TourDetail::updateStopTile(QWidget* widget, const QModelIndex& index)
{
    // A stop's entry takes its new values in place, so its notes keep what is being typed.
    auto* tile = qobject_cast<TourStopTile*>(widget);
    const TourStop* stop = tile ? stopByKey(index.data(TourStopListModel::IdRole).toString()) : nullptr;
    // False when the widget is no stop tile, when the stop is gone, or when the tile belongs to
    // another stop. Giving it the new values would then show one stop's data above the notes of
    // another.
    if (!stop || tile->objectName() != QStringLiteral("tour-stop-") + stop->key)
        return false;
    tile->setOptions(stopOptions(*stop, tile->notes()));
    return true;
}

// Fetches the shares and rebuilds the body with them. Each call takes a new number: if a second
// load starts while the first is waiting, the first comes back with 1 against a current 2 and is
// dropped, so a late answer cannot replace a newer one.
QCoro::Task<void> TourDetail::loadShares()
{
    const QPointer<TourDetail> self(this);
    const int generation = ++m_shareGeneration;
    m_shareList = ShareList::loading;
    const Json arguments { { "tour_id", m_args.tour["id"] } };
    PlacesStore* store = m_args.store;
    Json answer;
    bool failed = false;
    try {
        answer = co_await withTimeout(
            store->travel(TravelOperation::shares, arguments), kDetailShareListTimeoutMs);
    } catch (...) {
        failed = true;
    }
    if (!self || !self->shown() || generation != self->m_shareGeneration)
        co_return;
    // The old rows are cleared as well, so a list that may be out of date is not offered for
    // revoking.
    if (failed) {
        self->m_shareList = ShareList::failed;
        self->m_shares.clear();
    } else {
        self->m_shareList = ShareList::loaded;
        self->m_shares = keptTourShares(answer);
    }
    self->rebuildBody();
}

// Changes how one stop leads to the next. An own tour is saved through the store first, and the
// page takes the new connection only after that succeeded. The parameters are taken by value
// because the coroutine outlives the caller's arguments.
QCoro::Task<void> TourDetail::changeTransfer(QString stopKey, TourConnection connection)
{
    if (m_busy)
        co_return;
    TourStop* stop = stopByKey(stopKey);
    if (!stop)
        co_return;
    const QPointer<TourDetail> self(this);
    setBusy(true);
    std::exception_ptr failure;
    if (isOwn()) {
        // "expected" carries the connection the page knew before the change, or null when there
        // was none, beside the new one.
        const Json arguments { { "tour_id", m_args.tour["id"] }, { "stop_id", stopKey.toStdString() },
            { "connection", connection.toJson() },
            { "expected", stop->connection ? stop->connection->toJson() : Json(nullptr) } };
        PlacesStore* store = m_args.store;
        try {
            co_await store->travel(TravelOperation::saveTourConnection, arguments);
        } catch (...) {
            // Held back so that the lock is released before the error goes on to the caller, which
            // shows the message. If the page is gone by then, the error ends here.
            failure = std::current_exception();
        }
    }
    if (!self || !self->shown())
        co_return;
    if (!failure) {
        // Another's tour keeps the change only on this page, as long as it is open.
        if (TourStop* changed = self->stopByKey(stopKey))
            changed->connection = connection;
    }
    self->setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}

// Saves the notes of one stop without the busy lock and without a rebuild, so the page stays
// usable meanwhile. A failed save throws out of this to the notes widget that asked, and m_stops
// keeps the old text.
QCoro::Task<void> TourDetail::saveStopNotes(QString stopKey, QString text)
{
    TourStop* stop = stopByKey(stopKey);
    if (!stop || !isOwn())
        co_return;
    const QPointer<TourDetail> self(this);
    const Json arguments { { "tour_id", m_args.tour["id"] }, { "stop_id", stopKey.toStdString() },
        { "notes", text.toStdString() }, { "expected", stop->tourNotes.toStdString() } };
    PlacesStore* store = m_args.store;
    co_await store->travel(TravelOperation::saveTourStopNotes, arguments);
    if (!self || !self->shown())
        co_return;
    // Done only after the store has accepted the text, as the next save sends it as "expected":
    // after "a" became "b", the following change goes out with "b".
    if (TourStop* saved = self->stopByKey(stopKey))
        saved->tourNotes = text;
}

QCoro::Task<void> TourDetail::addStopToPlaces(QString stopKey)
{
    if (m_busy)
        co_return;
    const TourStop* found = stopByKey(stopKey);
    if (!found)
        co_return;
    // A copy, as it is needed again after the rebuild and the wait, when a pointer into m_stops
    // might no longer hold.
    const TourStop stop = *found;
    const QPointer<TourDetail> self(this);
    const QString lang = language();
    PlacesStore* store = m_args.store;
    const auto onChanged = m_args.onChanged;
    setBusy(true);
    enum class Outcome { already, added, failed } outcome = Outcome::failed;
    // The user's places are in memory already (the app-wide cache handed in): fetching the whole
    // archive again to answer one question cost seconds on a large archive.
    std::optional<SavedPlace> added;
    if (isOnMap(stop)) {
        outcome = Outcome::already;
    } else {
        try {
            SavedPlace personal = stop.place.forPersonalMap();
            // The personal copy takes along only photos from the user's own folder; those in the
            // folder of whoever shared the tour are left out.
            personal.photos = photosInOwnFolder(personal.photos, store->currentUserId());
            added = co_await store->save(personal, lang);
            outcome = Outcome::added;
        } catch (...) {
            outcome = Outcome::failed;
        }
    }
    // Stands before the check on the page: the place has been saved even if the page was left
    // meanwhile, and the caller has to hear of it. That is also why onChanged was copied out
    // before the wait.
    if (outcome == Outcome::added && onChanged)
        onChanged();
    if (!self || !self->shown())
        co_return;
    if (added) {
        // The saved row may come back without the name or point it was sent with; the stop's own
        // place is what later checks compare against.
        SavedPlace known = stop.place;
        known.id = added->id;
        self->m_addedPlaces.append(known);
    }
    const AppLocalizations& texts = textsOf(self);
    showSnackBar(self,
        outcome == Outcome::already     ? texts.alreadyOnMap()
            : outcome == Outcome::added ? texts.addedToMap()
                                        : texts.operationFailed());
    // Comes after m_addedPlaces was filled, because this rebuild asks isOnMap() again and now
    // shows the stop as being on the map.
    self->setBusy(false);
}

// Shows a copy of the place taken on opening, so later changes to the tour do not reach the open
// sheet. Only the map button goes back to the page, by key, and does nothing if the page or the
// stop is gone.
QCoro::Task<void> TourDetail::openStopSheet(QString stopKey)
{
    const TourStop* found = stopByKey(stopKey);
    if (!found)
        co_return;
    const SavedPlace place = found->place;
    const AppLocalizations& texts = textsOf(this);
    const QPointer<TourDetail> self(this);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tour-stop-sheet"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(0);
    auto* name = styledText(place.name, &TextTheme::headlineSmall, inner);
    name->setObjectName(QStringLiteral("tour-stop-sheet-name"));
    column->addWidget(name);
    column->addWidget(detailGap(12));
    column->addWidget(new PlaceLocationText(place, 2, std::nullopt, inner));
    column->addWidget(detailGap(24));
    column->addWidget(styledText(texts.position(), &TextTheme::titleMedium, inner));
    column->addWidget(detailGap(12));
    auto* map = new AppButton(ButtonVariant::outlined, kDetailStopMapIcon, texts.map(), inner);
    map->setObjectName(QStringLiteral("tour-stop-sheet-map"));
    connect(map, &QAbstractButton::clicked, this, [self, stopKey] {
        if (self)
            runDetached(self->openStopMap(stopKey), QStringLiteral("tour stop map"));
    });
    column->addWidget(map, 0, Qt::AlignLeft);
    if (!place.photos.isEmpty()) {
        column->addWidget(detailGap(24));
        column->addWidget(styledText(texts.placePhotosTitle(), &TextTheme::titleMedium, inner));
        column->addWidget(detailGap(12));
        auto* photos = new PlacePhotos(m_args.store, inner);
        photos->setObjectName(QStringLiteral("tour-stop-sheet-photos"));
        photos->setThumbnailSize(QSize(160, 140));
        photos->setPhotos(place.photos);
        column->addWidget(photos);
    }
    // A titled, framed block of selectable text. Both uses below first check that the text is not
    // empty, so no title stands over an empty frame.
    const auto bordered = [&](const QString& title, const QString& body, const char* key) {
        column->addWidget(detailGap(24));
        column->addWidget(styledText(title, &TextTheme::titleMedium, inner));
        column->addWidget(detailGap(12));
        auto* label = styledText(body, &TextTheme::bodyMedium, nullptr);
        label->setObjectName(QLatin1String(key));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setContentsMargins(14, 12, 14, 12);
        column->addWidget(new BorderedListEntry(label, 0, std::nullopt, inner));
    };
    if (!place.description.isEmpty())
        bordered(texts.description(), place.description, "tour-stop-sheet-description");
    if (!place.notes.isEmpty())
        bordered(texts.notes(), place.notes, "tour-stop-sheet-notes");
    column->addStretch();
    // Handed over once its layout is filled, so the scroll area can size the widget by its real
    // content.
    scroll->setWidget(inner);

    SheetOptions options;
    options.heightFactor = 0.75;
    options.name = QStringLiteral("tour-stop-sheet");
    co_await showBottomSheet(this, content, options);
}

// Centres the map on the stop and selects the same point. Without a linked full map nothing opens.
QCoro::Task<void> TourDetail::openStopMap(QString stopKey)
{
    const TourStop* found = stopByKey(stopKey);
    if (!found)
        co_return;
    MapScene scene;
    scene.center = found->place.point;
    scene.selectedPoint = found->place.point;
    if (const auto& open = NeighbourLinks::of(this).fullMap)
        co_await open(this, FullMapArgs { scene, m_args.mapBuilder, {} });
}

// Can be called repeatedly; only the first successful call removes the route. When there is no
// navigator or the route is not active, the page is not marked as closed, so a later call can
// still do it.
void TourDetail::close()
{
    if (m_closed)
        return;
    Navigator* navigator = Navigator::of(this);
    Route* route = Navigator::routeOf(this);
    if (!navigator || !route || !route->isActive())
        return;
    // Set before the removal, so that shown() already answers false for code that runs while the
    // route is being taken away.
    m_closed = true;
    navigator->removeRoute(route);
}

QCoro::Task<void> openTourDetail(QWidget* context, TourDetailArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // Read now, because the next line moves args away.
    const std::optional<TourPageAction> action = args.action;
    auto* page = new TourDetail(std::move(args), context);
    // A QCoro task starts running when it is called, so the page can be pushed here and awaited
    // last, with the action started in between. Awaiting at once would hold the action back until
    // the page was left.
    QCoro::Task<QVariant> shown = navigator->pushPage(page, QStringLiteral("tour-detail"));
    // The page is in place once pushed; the action runs over it.
    if (action && !page->unreadable())
        runDetached(page->runThenClose(*action), QStringLiteral("tour row action"));
    co_await std::move(shown);
}

} // namespace orvanta
