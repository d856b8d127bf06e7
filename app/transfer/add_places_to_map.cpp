/*
 * Turns places shown on a screen into import rows and sends them to the user's store in one
 * request. The saved places are loaded first, and rows that match them are dropped by name and
 * position or by provider id. The user then confirms the number that is left, the rows are sent,
 * and a dialog shows the counts. The widget may vanish or the user may change during a wait, so
 * both are checked again before the next step. Failures thrown along the way end in one handler
 * that shows a snackbar.
 */
#include "transfer/add_places_to_map.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/text.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/snackbar.h"
#include "transfer/places_import.h"
#include "ui/shared/texts_of.h"

#include <QPointer>
#include <QSet>

namespace orvanta {

namespace {

// Limits the rows left after duplicates are dropped, not the places passed in; exactly 2000 still
// pass.
constexpr int kMaxRows = 2000;
// Applies to the load and to the import separately; the time the user spends on the dialog is not
// limited.
constexpr int kTimeoutMs = 30000;

// Joins provider and id, so "osm" and "42" give "osm:42". Without an id the key is empty, and
// callers must skip it, or places without ids would all match each other.
QString originKey(const SavedPlace& place)
{
    const QString id = place.providerId.value_or(QString());
    return id.isEmpty() ? QString() : place.provider + u':' + id;
}

// A result that is no object, a missing key and a number with a fraction all end in the same
// TypeError.
int importCount(const Json& result, const char* key)
{
    const auto value = result.is_object() ? result.find(key) : result.end();
    if (value == result.end() || !value->is_number_integer())
        throw TypeError(QStringLiteral("Import counts must be integers"));
    return int(value->get<qint64>());
}

// The buttons carry false and true, which addPlacesToMap reads back as the dialog's answer.
AppDialog* confirmationDialog(const AppLocalizations& texts, int count)
{
    auto* dialog = new AppDialog(texts.addAllToMap());
    dialog->setObjectName(QStringLiteral("add-all-to-map-dialog"));
    dialog->setText(texts.addAllToMapConfirm(count));
    dialog->addAction(texts.cancel(), false)->setObjectName(QStringLiteral("cancel-add-all-to-map"));
    dialog->addAction(texts.addAllToMap(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("confirm-add-all-to-map"));
    return dialog;
}

} // namespace

Json addToMapRow(const SavedPlace& place)
{
    Json row = place.toJson();
    row["collection_id"] = nullptr;
    row["collection_ids"] = Json::array();
    row["tag_ids"] = Json::array();
    row["visit_status"] = toJson(place.visitStatus.value_or(QStringLiteral("wish")));
    // Other metadata keys of the place are kept and only "source" is replaced; metadata that is no
    // object starts empty.
    Json metadata = place.importMetadata.is_object() ? place.importMetadata.value() : Json::object();
    metadata["source"] = "orvanta-tour";
    row["import_metadata"] = std::move(metadata);
    row["id"] = nullptr;
    row["groups"] = Json::array();
    return row;
}

namespace {

// The rows of the places not yet on the map, each once: a place counts as there when its name
// and position or its provider's id match a saved place or an earlier row. One invalid place
// refuses them all.
Json newMapRows(const QList<SavedPlace>& saved, const QList<SavedPlace>& places)
{
    // A match in either set is enough to drop a place.
    QSet<QString> fingerprints;
    QSet<QString> origins;
    for (const SavedPlace& place : saved) {
        fingerprints.insert(placeFingerprint(place.name, place.point));
        if (const QString origin = originKey(place); !origin.isEmpty())
            origins.insert(origin);
    }
    Json rows = Json::array();
    for (const SavedPlace& place : places) {
        // Checked before the duplicate test, so an invalid place throws even if it would have been
        // dropped.
        const qsizetype length = trimText(place.name).size();
        if (!place.point.isValid() || length < 1 || length > 200)
            throw ArgumentError(QStringLiteral("Invalid location"));
        const QString fingerprint = placeFingerprint(place.name, place.point);
        const QString origin = originKey(place);
        if (fingerprints.contains(fingerprint) || (!origin.isEmpty() && origins.contains(origin)))
            continue;
        // Recording accepted rows drops repeats within the request too: with A saved, the places
        // A, B, B give the single row B.
        fingerprints.insert(fingerprint);
        if (!origin.isEmpty())
            origins.insert(origin);
        rows.push_back(addToMapRow(place));
    }
    return rows;
}

} // namespace

QCoro::Task<bool> addPlacesToMap(AddPlacesToMapArgs args)
{
    // Becomes null when the widget is destroyed during a wait.
    QPointer<QWidget> context = args.context;
    PlacesStore* store = args.store;
    if (!store || !context)
        co_return false;
    const bool supabase = dynamic_cast<SupabasePlacesStore*>(store) != nullptr;
    // Taken once at the start, so that later checks compare with the user who began the action.
    const std::optional<QString> owner = supabase ? store->currentUserId() : std::nullopt;
    // A Supabase store must still have the same user, and a missing user id counts as a mismatch;
    // other stores only need to be signed in.
    const auto sameOwner = [store, supabase, owner] {
        return store->isSignedIn() && (!supabase || (owner && store->currentUserId() == owner));
    };
    if (!sameOwner())
        co_return false;
    const AppLocalizations& texts = textsOf(context);
    try {
        const QList<SavedPlace> saved = co_await withTimeout(store->loadPlaces(), kTimeoutMs);
        if (!context || !sameOwner())
            co_return false;
        Json rows = newMapRows(saved, args.places);
        if (rows.empty()) {
            showSnackBar(context, texts.alreadyOnMap());
            co_return false;
        }
        // Taken before the rows are moved into the request, because the skipped total needs it
        // later.
        const int count = int(rows.size());
        if (count > kMaxRows)
            throw ArgumentError(QStringLiteral("Too many locations"));

        const QVariant answer = co_await showAppDialog(context, confirmationDialog(texts, count));
        // An answer that holds no bool counts as a refusal.
        if (answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool() || !context || !sameOwner())
            co_return false;

        const Json result = co_await withTimeout(
            store->travel(TravelOperation::importPlaces, Json { { "rows", std::move(rows) } }), kTimeoutMs);
        // The rows are already sent, so the answer is true even though no result can be shown.
        if (!context || !sameOwner())
            co_return true;
        const int added = importCount(result, "added");
        // Adds the places dropped here to those the store skipped: with 10 places, 7 rows sent and
        // 2 skipped by the store, 2 + 10 - 7 = 5.
        const int skipped = importCount(result, "skipped") + int(args.places.size()) - count;
        auto* done = new AppDialog(texts.importCompleted());
        done->setObjectName(QStringLiteral("add-all-to-map-result"));
        done->setText(texts.importResult(added, skipped));
        done->addAction(texts.confirm(), true, int(ButtonVariant::filled))
            ->setObjectName(QStringLiteral("add-all-to-map-result-ok"));
        co_await showAppDialog(context, done);
        co_return true;
    } catch (...) {
        if (context && sameOwner())
            showSnackBar(context, texts.operationFailed());
    }
    co_return false;
}

} // namespace orvanta
