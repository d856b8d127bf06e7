#include "journeys/ui/journey_tour_detail.h"

#include "app_localizations.h"
#include "journeys/journey_tour_store.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/texts_of.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupTour, "orvanta.journeys.group_tour")

// One opening of the detail: the tour store that keeps the group current across saves, and the
// detail screen pushed last. Shared by the screens' callbacks, so a save or delete still running
// after the screens closed keeps its store.
struct DetailSession {
    DetailSession(PlacesStore* store, JourneyGroups client, JourneyGroup group)
        : tourStore(store, client, std::move(group))
        , client(std::move(client))
    { }

    JourneyTourStore tourStore;
    JourneyGroups client;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::function<void()> onChanged;
    QList<SavedPlace> places;
    QPointer<QWidget> context;
    QPointer<Navigator> navigator;
    QPointer<Route> route;
    // Counts the detail screens pushed, so a callback tells whether its screen is still the one shown.
    int screen = 0;
    // The group's id and revision the shown detail was built for: a detail for the same key would
    // show the same tour, so it stays.
    QString shownKey;
    bool rebuild = false;
};

QString detailKey(const JourneyGroup& group)
{
    return group.id() + QLatin1Char(':') + QString::number(group.revision());
}

bool mounted(const std::shared_ptr<DetailSession>& session, int screen)
{
    return session->screen == screen && session->route && session->route->navigator();
}

// Takes the detail off the stack once the callback that asked for it has returned to the screen;
// with `rebuild` the loop of openJourneyTourDetail pushes a fresh one for the group now held.
void replaceDetail(const std::shared_ptr<DetailSession>& session, int screen, bool rebuild)
{
    if (!mounted(session, screen) || !session->navigator)
        return;
    session->rebuild = rebuild;
    QTimer::singleShot(0, session->navigator, [session, screen] {
        if (mounted(session, screen) && session->navigator)
            session->navigator->removeRoute(session->route);
    });
}

QCoro::Task<void> editFromDetail(std::shared_ptr<DetailSession> session, int screen)
{
    bool failed = false;
    try {
        JourneyGroup fresh = co_await session->client.get(session->tourStore.group().id());
        if (!mounted(session, screen))
            co_return;
        session->tourStore.setGroup(fresh);
        const std::optional<Json> tour = groupTourForScreens(fresh);
        if (!tour) {
            replaceDetail(session, screen, false);
            co_return;
        }
        if (!fresh.editable()) {
            replaceDetail(session, screen, true);
            co_return;
        }
        QWidget* detail = session->route->content();
        const auto open = NeighbourLinks::of(detail).tourEditor;
        if (!open)
            throw StateError(QStringLiteral("No tour editor"));
        TourEditorArgs editor;
        editor.store = &session->tourStore;
        editor.savedPlaces = session->places;
        editor.mapBuilder = session->mapBuilder;
        editor.tour = *tour;
        // A save may end after the editor closed; it still needs the store.
        editor.onSaved = [session] {};
        co_await open(detail, editor);
        if (detailKey(session->tourStore.group()) != session->shownKey)
            replaceDetail(session, screen, true);
    } catch (const std::exception& error) {
        qCInfo(lcGroupTour) << "the group tour could not be edited:" << error.what();
        failed = true;
    }
    if (failed && mounted(session, screen))
        showSnackBar(session->route->content(), textsOf(session->route->content()).operationFailed());
}

TourDetailArgs detailArgs(const std::shared_ptr<DetailSession>& session, int screen)
{
    const JourneyGroup& group = session->tourStore.group();
    TourDetailArgs args;
    args.store = &session->tourStore;
    args.tour = groupTourForScreens(group).value_or(Json::object());
    args.mapBuilder = session->mapBuilder;
    args.savedPlaces = session->places;
    args.readOnly = true;
    args.removable = false;
    args.members = groupTourDetailMembers(group);
    args.onChanged = session->onChanged;
    if (group.editable())
        args.onEdit = [session, screen]() -> QCoro::Task<void> { co_await editFromDetail(session, screen); };
    if (group.owner()) {
        const QString id = group.id();
        const qint64 revision = group.revision();
        args.onDelete = [session, id, revision]() -> QCoro::Task<void> {
            co_await session->client.call(QStringLiteral("delete_tour"), Json::object(), revision, id);
        };
    }
    return args;
}

} // namespace

std::optional<Json> groupTourForScreens(const JourneyGroup& group)
{
    std::optional<Json> tour = group.tour();
    if (tour)
        (*tour)["id"] = group.id().toStdString();
    return tour;
}

QList<Json> groupTourDetailMembers(const JourneyGroup& group)
{
    const QString me = group.myId();
    const bool owner = group.owner();
    QList<Json> members;
    for (const Json& member : group.tourMembers()) {
        if (stringOrEmpty(member, "id") == me)
            continue;
        const QString status = stringOrEmpty(member, "status");
        if (status == QLatin1String("accepted") || (owner && status == QLatin1String("pending")))
            members.append(member);
    }
    return members;
}

QCoro::Task<void> openJourneyTourDetail(QWidget* context, JourneyGroups client, JourneyGroup group,
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder, std::function<void()> onChanged,
    QList<SavedPlace> places, PlacesStore* store)
{
    const auto open = NeighbourLinks::of(context).tourDetail;
    if (!open || !group.tour())
        co_return;
    auto session = std::make_shared<DetailSession>(store, client, std::move(group));
    session->mapBuilder = std::move(mapBuilder);
    session->onChanged = std::move(onChanged);
    session->places = std::move(places);
    session->context = context;
    session->navigator = Navigator::of(context);
    do {
        session->rebuild = false;
        const int screen = ++session->screen;
        Route* below = session->navigator ? session->navigator->currentRoute() : nullptr;
        const TourDetailArgs args = detailArgs(session, screen);
        session->shownKey = detailKey(session->tourStore.group());
        QCoro::Task<void> shown = open(session->context, args);
        // The entry pushes its page before it first waits: the route on top is the detail's.
        Route* top = session->navigator ? session->navigator->currentRoute() : nullptr;
        session->route = top != below ? top : nullptr;
        co_await std::move(shown);
    } while (session->rebuild && session->context && session->tourStore.group().tour());
}

} // namespace orvanta
