/*
 * Turns a saved place into the texts and chips of a detail page and runs the actions that change
 * it. An action sends its change to the store and, once that succeeds, puts the new place into
 * m_place through applyPlace, which emits placeChanged. The controller may be destroyed or its
 * page left during an await, so actions copy what they need beforehand and check the QPointer and
 * shown() before touching members again. Deletion takes two calls, beginDelete and then
 * finishDelete, with the user's answer between them.
 */
#include "places/place_detail_controller.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "models/collection_presentation.h"
#include "services/automatic_place_information.h"
#include "services/travel_operation.h"
#include "ui/shared/texts_of.h"

#include <QPointer>

namespace orvanta {

namespace {

QString collectionIconOf(const QList<PlaceCollection>& collections, const QString& id)
{
    for (const PlaceCollection& collection : collections)
        if (collection.id == id)
            return collection.icon;
    // An id without a collection in the list still gets an icon, so its chip can be shown.
    return kDefaultPlaceIcon;
}

} // namespace

// --- What the page shows ---

PlaceStatusLine placeStatusLine(const SavedPlace& place, const AppLocalizations& texts)
{
    PlaceStatusLine line;
    // Any status other than exactly "visited" is labelled as still to visit, unknown values
    // included.
    line.visited = place.visitStatus == QStringLiteral("visited");
    line.label = line.visited ? texts.visitedPlacesLabel() : texts.toVisitFilter();
    // A stored rating outside the scale is a damaged row, not a score worth showing.
    if (place.rating && *place.rating >= 1 && *place.rating <= 5)
        line.rating = QStringLiteral("★ %1/5").arg(*place.rating);
    // The date does not depend on the status: a place still to visit shows one too if it is
    // stored.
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
    // A whole number keeps its own digits, so 4 gives "4/5"; a fraction is formatted by
    // numberText. A rating stored as a string was already turned away above.
    const QString number
        = found->is_number_float() ? numberText(found->get<double>()) : QString::fromStdString(found->dump());
    return number + QStringLiteral("/5");
}

QList<PlaceDetailChip> placeDetailChips(const SavedPlace& place, const QList<PlaceCollection>& collections,
    const QList<PlaceTag>& tags, const std::function<std::optional<QString>(const QString&)>& collectionName)
{
    QList<PlaceDetailChip> chips;
    QStringList ids;
    // The main collection leads and appears once: collectionId "a" with collectionIds "b", "a"
    // gives the chips a, b.
    if (place.collectionId && !place.collectionId->isEmpty())
        ids.append(*place.collectionId);
    for (const QString& id : place.collectionIds)
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    for (const QString& id : ids) {
        // A collection whose name cannot be looked up gets no chip, and without a lookup function
        // no collection does.
        const std::optional<QString> name = collectionName ? collectionName(id) : std::nullopt;
        if (!name)
            continue;
        chips.append({ id, collectionDisplayIcon(*name, collectionIconOf(collections, id)), *name, false });
    }
    // Walking the tag list gives the chips its order, not that of tagIds, and skips ids that have
    // no tag in the list.
    for (const PlaceTag& tag : tags)
        if (place.tagIds.contains(tag.id))
            chips.append({ tag.id, tag.icon, tag.name, true });
    return chips;
}

bool placeDetailCanAddPhoto(const SavedPlace& place, bool busy)
{
    return !busy && place.id.has_value() && place.photos.size() < kMaxPlacePhotos;
}

// Six decimals with a dot in every language: 48.5 and 2.25 read "48.500000, 2.250000". U+202A
// opens the left-to-right run and U+202C closes it, so text that follows keeps its own direction.
QString placeCoordinatesText(PlacePoint point)
{
    // Latitude first in every language: laid out left to right as one piece, since in a
    // right-to-left line the two numbers would otherwise swap places around the comma.
    return QChar(0x202A) + QString::number(point.latitude, 'f', 6) + QStringLiteral(", ")
        + QString::number(point.longitude, 'f', 6) + QChar(0x202C);
}

// --- The controller ---

PlaceDetailController::PlaceDetailController(
    SavedPlace place, PlaceDetailControllerOptions options, QObject* parent)
    : QObject(parent)
    , m_place(std::move(place))
    , m_options(std::move(options))
{
    // A source passed in the options wins over the backend store's queue; with neither, no
    // background updates arrive.
    AutomaticPlaceInformation* updates = m_options.informationUpdates;
    if (!updates)
        if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_options.store))
            updates = &backend->automaticInformation();
    if (!updates)
        return;
    // A place filled in the background replaces the one shown, even while an action runs: that
    // action's own stored result then replaces it in turn.
    const AliveToken alive = m_alive.token();
    m_informationUpdates = updates->listenUpdates([this, alive](const SavedPlace& published) {
        // The token is tested first, so no member is touched after destruction. The id must be
        // present because two missing ids would compare equal and let a foreign place in.
        if (alive && shown() && published.id && published.id == m_place.id)
            applyPlace(published);
    });
}

PlaceDetailController::~PlaceDetailController() = default;

bool PlaceDetailController::shown() const
{
    // Without a callback the page counts as shown.
    return !m_options.shown || m_options.shown();
}

QString PlaceDetailController::language() const
{
    return m_options.language ? m_options.language() : QString();
}

void PlaceDetailController::applyPlace(const SavedPlace& stored)
{
    // m_place is already the new place when the signal goes out; the previous one travels along so
    // listeners can compare the two.
    const SavedPlace previous = std::exchange(m_place, stored);
    emit placeChanged(previous);
}

void PlaceDetailController::setBusy(bool busy, bool addingPhoto)
{
    // Both flags are set before the single signal, so a listener does not see one of them
    // outdated.
    m_busy = busy;
    m_addingPhoto = addingPhoto;
    emit busyChanged();
}

void PlaceDetailController::stopListening()
{
    m_informationUpdates.cancel();
}

QCoro::Task<PlaceDetailController::Outcome> PlaceDetailController::changeIcon(std::optional<QString> emoji)
{
    // Choosing the icon the place already has costs no save.
    if (!emoji || *emoji == m_place.icon || !canChangeIcon() || !shown())
        co_return Outcome::unchanged;
    const QPointer<PlaceDetailController> self(this);
    setBusy(true);
    PlacesStore* store = m_options.store;
    // Copied because the callback is needed after the await, when the controller may be gone.
    const auto onStored = m_options.onStored;
    const SavedPlace changed = m_place.withIcon(*emoji);
    const QString language = this->language();
    bool failed = false;
    std::optional<SavedPlace> stored;
    try {
        // Thrown inside the try, so a missing store ends as Outcome::failed rather than as an
        // exception.
        if (!store)
            throw StateError(QStringLiteral("Sign in required"));
        stored = co_await store->save(changed, language);
    } catch (...) {
        failed = true;
    }
    // Comes before the check on the page: the save did happen, so the opener hears of it even if
    // the page was left meanwhile.
    if (stored && onStored)
        onStored(*stored);
    if (!self || !self->shown())
        co_return Outcome::unchanged;
    if (stored)
        self->applyPlace(*stored);
    self->setBusy(false);
    co_return failed ? Outcome::failed : Outcome::stored;
}

QCoro::Task<void> PlaceDetailController::storeInformation(Json document)
{
    const QPointer<PlaceDetailController> self(this);
    PlacesStore* store = m_options.store;
    // Checked before setBusy, so this exception does not leave the controller busy.
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    setBusy(true);
    const auto onStored = m_options.onStored;
    const SavedPlace changed = m_place.withWebInformation(std::move(document));
    std::exception_ptr failure;
    std::optional<SavedPlace> stored;
    try {
        stored = co_await store->save(changed, language());
    } catch (...) {
        // Held back until the busy flag is cleared, then rethrown at the end: unlike changeIcon,
        // this action hands its failure to the caller.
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

QCoro::Task<PlaceDetailController::PhotoOutcome> PlaceDetailController::addPhoto(
    std::function<QCoro::Task<std::optional<PhotoDraft>>()> pick)
{
    if (!canAddPhoto() || !pick)
        co_return PhotoOutcome::unchanged;
    const QPointer<PlaceDetailController> self(this);
    setBusy(true, true);
    PlacesStore* store = m_options.store;
    // Tells which half failed: an exception from pick() leaves it false and gives pickFailed, one
    // after it turns true gives saveFailed, a missing store included.
    bool storing = false;
    bool failed = false;
    std::optional<SavedPlace> stored;
    try {
        const std::optional<PhotoDraft> draft = co_await pick();
        // A cancelled pick or a page left during it saves nothing.
        if (draft && self && self->shown()) {
            storing = true;
            if (!store)
                throw StateError(QStringLiteral("Sign in required"));
            // Reads m_place after the pick, so a background update that arrived while the picker
            // was open is kept in what is saved.
            const SavedPlace pending = self->m_place.withPendingPhoto(*draft);
            stored = co_await store->save(pending, self->language());
        }
    } catch (...) {
        failed = true;
    }
    if (!self || !self->shown())
        co_return PhotoOutcome::unchanged;
    if (stored) {
        self->applyPlace(*stored);
        if (self->m_options.onPhotosChanged)
            self->m_options.onPhotosChanged(*stored);
    }
    self->setBusy(false, false);
    if (failed)
        co_return storing ? PhotoOutcome::saveFailed : PhotoOutcome::pickFailed;
    co_return stored ? PhotoOutcome::added : PhotoOutcome::unchanged;
}

QCoro::Task<void> PlaceDetailController::removePhoto(int index)
{
    // A place without an id or an index outside the list is ignored without an error.
    if (!m_place.id || index < 0 || index >= m_place.photos.size())
        co_return;
    const QPointer<PlaceDetailController> self(this);
    const PlacePhotoRecord& record = m_place.photos.at(index);
    // A copy, since the record belongs to m_place, which a background update may replace during
    // the await.
    const Json path = record.is_object() && record.contains("path") ? record["path"] : Json();
    if (!path.is_string())
        throw ArgumentError(QStringLiteral("A photo needs a path"));
    PlacesStore* store = m_options.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    Json arguments = Json::object();
    arguments["id"] = toJson(*m_place.id);
    arguments["path"] = path;
    co_await store->travel(TravelOperation::removePhoto, std::move(arguments));
    if (!self || !self->shown())
        co_return;
    // Filters the photos as they are after the reply, by path and not by index: if b was removed
    // from a, b, c while an update put d in front, the result is d, a, c. Records sharing the path
    // all go.
    PlacePhotoRecords kept;
    for (const PlacePhotoRecord& photo : self->m_place.photos)
        if (!(photo.is_object() && photo.contains("path") && photo["path"] == path))
            kept.append(photo);
    const SavedPlace changed = self->m_place.withPhotos(kept);
    self->applyPlace(changed);
    if (self->m_options.onPhotosChanged)
        self->m_options.onPhotosChanged(changed);
}

QCoro::Task<void> PlaceDetailController::removeLink(QString link)
{
    if (!m_place.id)
        co_return;
    const QPointer<PlaceDetailController> self(this);
    PlacesStore* store = m_options.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    Json arguments = Json::object();
    arguments["id"] = toJson(*m_place.id);
    arguments["url"] = toJson(link);
    const auto onStored = m_options.onStored;
    // Prepared before the await so that onStored can receive it even if the controller is gone by
    // then.
    const SavedPlace changed = m_place.withoutImportedPhoto(link);
    // A failure leaves through here, so neither onStored nor the shown place learns of a removal
    // that did not succeed.
    co_await store->travel(TravelOperation::removeImportedPhoto, std::move(arguments));
    if (onStored)
        onStored(changed);
    if (self && self->shown())
        self->applyPlace(changed);
}

// After true, finishDelete must follow for a refusal as well, since it clears the busy flag.
bool PlaceDetailController::beginDelete()
{
    if (m_busy)
        return false;
    // Busy from the question on, so no other action starts under the dialog.
    setBusy(true);
    return true;
}

QCoro::Task<PlaceDetailController::DeleteOutcome> PlaceDetailController::finishDelete(bool confirmed)
{
    if (!shown())
        co_return DeleteOutcome::gone;
    const QPointer<PlaceDetailController> self(this);
    // Copied so that the function object outlives the controller while its task is awaited.
    const auto onDelete = m_options.onDelete;
    // A refusal, a place without an id and a missing handler all end as kept, with the page usable
    // again.
    if (!confirmed || !m_place.id || !onDelete) {
        setBusy(false);
        co_return DeleteOutcome::kept;
    }
    bool failed = false;
    try {
        co_await onDelete(*m_place.id);
    } catch (...) {
        // The exception becomes an outcome, so busy is cleared on both paths while the page is
        // shown.
        failed = true;
    }
    if (!self || !self->shown())
        co_return DeleteOutcome::gone;
    self->setBusy(false);
    co_return failed ? DeleteOutcome::failed : DeleteOutcome::deleted;
}

} // namespace orvanta
