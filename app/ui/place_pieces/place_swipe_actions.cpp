/*
 * Builds what a swipe on a place row offers: toggling the visit status, editing and deleting.
 * Nothing is offered unless the place has an id, a user is signed in and the cache holds the
 * place. The toggle and the deletion run as coroutines with copied arguments, so they do not
 * depend on the row that started them. Deletion asks first, then deletes through the PlaceDeletion
 * function, and takes the place out of the cache last.
 */
#include "ui/place_pieces/place_swipe_actions.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "models/place.h"
#include "services/places_store.h"
#include "state/places_state.h"
#include "toolkit/dialogs.h"
#include "toolkit/style.h"
#include "ui/shared/texts_of.h"

#include <QPointer>
#include <QPushButton>
#include <memory>

namespace orvanta {

namespace {

constexpr char32_t kEditIcon = 0xe3c9;
constexpr char32_t kDeleteIcon = 0xe872;

bool cacheHolds(const PlacesState& cache, const QString& id)
{
    return cache.holds(id);
}

QCoro::Task<void> deleteFromRow(
    QPointer<QWidget> context, PlacesState* cache, QString id, PlaceDeletion deletion)
{
    const std::weak_ptr<bool> cacheAlive = cache->lifetime();
    PlacesStore* store = cache->store();
    if (!store || !context)
        co_return;
    // Any change of the signed-in user while the question is open cancels the deletion: the place
    // on screen may belong to the account that just left.
    auto accountChanged = std::make_shared<bool>(false);
    // The subscription is a local of the coroutine, so it listens during both the question and the
    // deletion. The flag is shared with the callback, which therefore holds no reference into the
    // coroutine.
    StoreSubscription listening
        = store->sessionChanges().listen([accountChanged](bool) { *accountChanged = true; });

    const AppLocalizations& texts = textsOf(context);
    auto* dialog = new AppDialog(texts.deletePlace());
    dialog->setObjectName(QStringLiteral("delete-place-dialog"));
    dialog->setText(texts.deleteConfirm());
    dialog->addAction(texts.cancel(), false)->setObjectName(QStringLiteral("cancel-delete-place"));
    QPushButton* confirm = dialog->addAction(texts.deletePlace(), true, int(ButtonVariant::filled));
    confirm->setObjectName(QStringLiteral("confirm-delete-place"));
    const QVariant answer = co_await showAppDialog(context, dialog);
    // Only a bool that is true confirms; an empty or differently typed answer counts as a no.
    if (answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    // The lifetime test has to stand before the calls on cache, which is a raw pointer and may
    // have died while the dialog was open. The place may also have left the cache meanwhile.
    if (*accountChanged || cacheAlive.expired() || !cache->signedIn() || !cacheHolds(*cache, id))
        co_return;
    // If the deletion throws, the coroutine ends here and the place stays in the cache.
    co_await deletion(id);
    // Both conditions are tested again because the wait for the deletion gave them another chance
    // to change.
    if (!*accountChanged && !cacheAlive.expired())
        cache->removePlace(id);
}

QCoro::Task<void> toggleFromRow(PlacesState* cache, QString id, std::weak_ptr<bool> alive)
{
    if (alive.expired())
        co_return;
    co_await cache->toggleVisitStatus(id);
}

} // namespace

PlaceDeletion storePlaceDeletion(PlacesStore* store)
{
    return [store](QString id) -> QCoro::Task<void> {
        // The store is examined when a deletion runs, not when this function is made. A null store
        // fails the cast too and ends in the same error.
        auto* backend = dynamic_cast<SupabasePlacesStore*>(store);
        if (!backend)
            throw StateError(QStringLiteral("Deletion not confirmed"));
        co_await backend->deletePlace(std::move(id));
    };
}

// The label names the state the swipe leads to, so a visited place gets the "not visited" text.
QString locationSwipeStatusLabel(const QWidget* context, const SavedPlace& place)
{
    const AppLocalizations& texts = textsOf(context);
    return place.visitStatus == QLatin1String("visited") ? texts.notVisitedPlacesLabel()
                                                         : texts.visitedPlacesLabel();
}

bool offersLocationSwipe(const PlacesState& cache, const SavedPlace& place)
{
    return place.id && cache.signedIn() && cacheHolds(cache, *place.id);
}

std::function<QCoro::Task<void>()> locationSwipeToggle(PlacesState* cache, const SavedPlace& place)
{
    // An empty function tells the caller that there is no toggle to offer.
    if (!cache || !offersLocationSwipe(*cache, place))
        return {};
    const QString id = *place.id;
    const std::weak_ptr<bool> alive = cache->lifetime();
    // The row may be rebuilt (and this function dropped) while the toggle runs, so the work lives in
    // a coroutine of its own with copied arguments.
    return [cache, id, alive] { return toggleFromRow(cache, id, alive); };
}

std::vector<ArchiveSwipeAction> locationSwipeActions(QWidget* context, PlacesState* cache,
    const SavedPlace& place, std::function<void(const SavedPlace&)> onEdit, PlaceDeletion deletion)
{
    if (!cache || !offersLocationSwipe(*cache, place))
        return {};
    const AppLocalizations& texts = textsOf(context);
    // A deletion passed in by the caller takes precedence over the store's own.
    if (!deletion)
        deletion = storePlaceDeletion(cache->store());
    ArchiveSwipeAction edit;
    edit.icon = kEditIcon;
    edit.label = texts.edit();
    edit.style = ArchiveSwipeActionStyle::standard;
    edit.onPressed = [onEdit, place]() -> QCoro::Task<void> {
        if (onEdit)
            onEdit(place);
        co_return;
    };
    ArchiveSwipeAction remove;
    remove.icon = kDeleteIcon;
    remove.label = texts.deletePlace();
    remove.style = ArchiveSwipeActionStyle::destructive;
    QPointer<QWidget> where(context);
    const QString id = *place.id;
    // The context is held as a QPointer, so deleteFromRow() can tell that the widget has gone and
    // stop before asking.
    remove.onPressed = [where, cache, id, deletion]() { return deleteFromRow(where, cache, id, deletion); };
    return { std::move(edit), std::move(remove) };
}

} // namespace orvanta
