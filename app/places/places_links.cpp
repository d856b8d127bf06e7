/*
 * Fills the table of links through which the places pages and dialogs are opened, one callable
 * after another. An entry is set only while it is still empty, so one installed earlier stays and
 * a second call replaces nothing. Most entries are coroutines: they open their page, wait for it,
 * and where the arguments carry a callback, hand it the answer afterwards. The search panel and
 * the location photos entries wait for nothing and return a new widget instead.
 */
#include "places/places_links.h"

#include "links/places.h"
#include "places/ui/collection_contents_page.h"
#include "places/ui/collection_dialogs.h"
#include "places/ui/geography_repair_page.h"
#include "places/ui/location_photos_page.h"
#include "places/ui/photo_compare_page.h"
#include "places/ui/place_detail.h"
#include "places/ui/place_duplicates_page.h"
#include "places/ui/place_editor.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "places/ui/tag_manager_page.h"
#include "toolkit/navigator.h"

namespace orvanta {

// Stays long: one link entry after another, each a few lines that build its page.
void registerPlacesLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.placeDetail) {
        links.placeDetail = [](QWidget* context, const PlaceDetailArgs& args) -> QCoro::Task<void> {
            co_await openPlaceDetail(context, args);
        };
    }
    if (!links.placeSearch) {
        links.placeSearch = [](QWidget* context, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            co_await openPlaceSearch(context, args);
        };
    }
    // This entry only builds the page. No parent is passed, so whoever calls it has to put the
    // widget under a parent or delete it.
    if (!links.placeSearchPanel)
        links.placeSearchPanel
            = [](const PlaceSearchArgs& args) -> QWidget* { return new PlaceSearchPage(args); };
    if (!links.pointPicker) {
        links.pointPicker = [](QWidget* context, const PointPickerArgs& args) -> QCoro::Task<void> {
            co_await openPointPicker(context, args);
        };
    }
    if (!links.placeEditor) {
        links.placeEditor = [](QWidget* context, const PlaceEditorArgs& args) -> QCoro::Task<void> {
            // Taken before the wait: a coroutine keeps only the reference to `args`, not a copy,
            // and the caller's object may be gone when the editor closes.
            const auto onClosed = args.onClosed;
            std::optional<SavedPlace> stored = co_await pushPlaceEditor(context, args);
            if (onClosed)
                onClosed(std::move(stored));
        };
    }
    // Like the search panel, the widget comes back without a parent from here and belongs to the
    // caller.
    if (!links.locationPhotosPage) {
        links.locationPhotosPage = [](const LocationPhotosArgs& args) -> QWidget* {
            return new LocationPhotosPage(args.places, args.onOpenPlace, args.onEditPlace);
        };
    }
    if (!links.collectionNameDialog)
        links.collectionNameDialog
            = [](QWidget* context, const CollectionNameDialogArgs& args) -> QCoro::Task<void> {
            // Copied for the same reason as the editor's callback: it is needed only after the
            // dialog has closed.
            const auto onConfirmed = args.onConfirmed;
            const std::optional<Json> result = co_await showCollectionNameDialog(context);
            // A dialog closed without a result is not reported at all, unlike the entries with
            // `onClosed`, which pass on an empty answer too.
            if (result && onConfirmed)
                onConfirmed(*result);
        };
    if (!links.tagManager)
        links.tagManager = [](QWidget* context, const TagManagerArgs& args) -> QCoro::Task<void> {
            // The whole struct is copied, since the options go into the dialog and the callbacks
            // are read after it closes.
            const TagManagerArgs copy = args;
            // The mode decides both the dialog and the callback: with collections the selection
            // goes to `onFilters`, without them the set of strings goes to `onTags`. The other
            // callback is not called.
            if (copy.options.collectionsMode) {
                const std::optional<PlaceFiltersSelection> chosen
                    = co_await chooseTagsAndCollections(context, copy.options);
                if (chosen && copy.onFilters)
                    copy.onFilters(*chosen);
            } else {
                const std::optional<QSet<QString>> chosen = co_await chooseTags(context, copy.options);
                // Only a missing answer is dropped. An empty set is still an answer and reaches
                // `onTags`, so clearing the whole choice is reported.
                if (chosen && copy.onTags)
                    copy.onTags(*chosen);
            }
        };
    if (!links.collectionContents)
        links.collectionContents
            = [](QWidget* context, const CollectionContentsArgs& args) -> QCoro::Task<void> {
            // Without a navigator above `context` nothing opens and the task ends at once, with no
            // message to the caller.
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            // `context` is the page's first parent because its constructor looks up the texts from
            // there. The options are read before the coroutine first waits, so no copy of `args`
            // is made here.
            co_await navigator->pushPage(
                new CollectionContentsPage(args.options, context), QStringLiteral("collection-contents"));
        };
    if (!links.collectionSavedPlacePicker)
        links.collectionSavedPlacePicker
            = [](QWidget* context, const CollectionSavedPlacePickerArgs& args) -> QCoro::Task<void> {
            const CollectionSavedPlacePickerArgs copy = args;
            std::optional<SavedPlace> chosen = co_await pickSavedPlaceForCollection(
                context, copy.placesState, copy.collectionId, copy.category, copy.rows);
            // Called with none as well, when the sheet closed without a choice.
            if (copy.onClosed)
                copy.onClosed(std::move(chosen));
        };
    if (!links.renameCollectionDialog)
        links.renameCollectionDialog
            = [](QWidget* context, const RenameCollectionDialogArgs& args) -> QCoro::Task<void> {
            const RenameCollectionDialogArgs copy = args;
            // The result has three states, true, false and none, and is passed on unchanged, so
            // the callback must not treat none as false by accident.
            const std::optional<bool> result = co_await showRenameCollectionDialog(
                context, copy.name, copy.icon, copy.maxLength, copy.onSave);
            if (copy.onClosed)
                copy.onClosed(result);
        };
    if (!links.deleteCollectionDialog)
        links.deleteCollectionDialog
            = [](QWidget* context, const DeleteCollectionDialogArgs& args) -> QCoro::Task<void> {
            // Keeps `onDelete` and `onClosed` alive while the dialog is open.
            const DeleteCollectionDialogArgs copy = args;
            const std::optional<bool> result
                = co_await showDeleteCollectionDialog(context, copy.name, copy.onDelete);
            if (copy.onClosed)
                copy.onClosed(result);
        };
    if (!links.photoCompare) {
        links.photoCompare = [](QWidget* context, const PhotoCompareArgs& args) -> QCoro::Task<void> {
            co_await openPhotoCompare(context, args);
        };
    }
    if (!links.geographyRepairPage)
        links.geographyRepairPage
            = [](QWidget* context, const GeographyRepairArgs& args) -> QCoro::Task<void> {
            co_await openGeographyRepair(context, args);
        };
    if (!links.placeDuplicatesPage)
        links.placeDuplicatesPage
            = [](QWidget* context, const PlaceDuplicatesArgs& args) -> QCoro::Task<void> {
            // `onClosed` is read from this copy after the page has closed.
            const PlaceDuplicatesArgs copy = args;
            const std::optional<bool> answer = co_await openPlaceDuplicates(context, copy);
            if (copy.onClosed)
                copy.onClosed(answer);
        };
}

} // namespace orvanta
