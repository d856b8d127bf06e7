// The AI side of the data layer: every AI request of the program, the automatic web information of
// new places, and the hand-off of the gallery import.
#include "core/errors.h"
#include "core/text.h"
#include "services/activity_journal.h"
#include "services/ai_data_consent.h"
#include "services/automatic_place_information.h"
#include "services/gallery_importer.h"
#include "services/places_store.h"
#include "supabase/client.h"

namespace orvanta {

namespace {

const QString kAiFunction = QStringLiteral("orvanta-ai");

// The `result` object of the function's reply; a TypeError for any other shape.
Json replyResult(const Json& reply)
{
    // A reply such as {"result": {"name": "x"}} gives the inner object. A missing result, or one
    // that is an array, a string or null, throws, so callers can look up fields without testing
    // the shape again.
    if (!reply.is_object())
        throw TypeError(QStringLiteral("Invalid AI reply"));
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object())
        throw TypeError(QStringLiteral("Invalid AI reply"));
    return *result;
}

QString activityDetail(const QString& action)
{
    // Actions outside this list share one journal detail: "tour" is kept as "tour", while
    // "marine_route" or an empty action becomes "ai".
    static const QStringList journaled { QStringLiteral("photo"), QStringLiteral("gallery_photo"),
        QStringLiteral("shared_place"), QStringLiteral("tour"), QStringLiteral("place_info") };
    return journaled.contains(action) ? action : QStringLiteral("ai");
}

// Address, city and country, leaving out the blank ones.
QString informationAddress(const SavedPlace& place)
{
    // Address "Via Roma 1", a blank city and country "Italia" give "Via Roma 1, Italia". Trimming
    // only decides whether a part counts; the part itself is added as it stands.
    QStringList parts;
    for (const QString& part : { place.address, place.city, place.country })
        if (!trimText(part).isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(", "));
}

// The row of a guarded update of one place: id, owner and the fields the user edits must still be
// what the job saw.
void guardPlace(supabase::FilterBuilder& update, const PlaceInformationJob& job)
{
    // All conditions must hold together, so a place renamed or moved since the job was queued
    // matches no row and the update changes nothing. The web_info and description fields are not
    // covered here; the caller adds those conditions itself, since they differ between its two
    // updates.
    update.eq(QStringLiteral("id"), job.place.id.value_or(QString()))
        .eq(QStringLiteral("owner_id"), job.owner)
        .eq(QStringLiteral("name"), job.place.name)
        .eq(QStringLiteral("address"), job.place.address)
        .eq(QStringLiteral("latitude"), job.place.point.latitude)
        .eq(QStringLiteral("longitude"), job.place.point.longitude);
}

} // namespace

QCoro::Task<Json> SupabasePlacesStore::aiRequest(Json request)
{
    requireSession();
    // A request that is no object, or has no action, counts as the empty action: it needs consent
    // and is journaled as "ai".
    const QString action
        = request.is_object() ? optionalString(request, "action").value_or(QString()) : QString();
    // Sea routes send nothing personal, so they never need the consent.
    const bool needsConsent
        = action != QLatin1String("marine_ports") && action != QLatin1String("marine_route");
    // Taken before the consent question, which can stay open for long. The store may be destroyed
    // meanwhile, and the check after the wait must come before m_client or any other member is
    // read.
    AliveToken alive = m_alive.token();
    if (needsConsent)
        co_await requireAiConsent();
    if (!alive)
        throw StateError(QStringLiteral("Data layer closed"));
    supabase::Client* client = m_client;
    // The lambda captures the client and the request by value and leaves the store out. As a
    // coroutine it reads those captures from the closure, so the function object has to live until
    // its task ends; it is therefore moved into the tracked call and not left behind as a
    // temporary.
    std::function<QCoro::Task<Json>()> call = [client, request]() -> QCoro::Task<Json> {
        const supabase::FunctionResponse reply = co_await client->functions().invoke(kAiFunction, request);
        co_return replyResult(reply.data);
    };
    co_return co_await trackedActivity<Json>(
        this, QStringLiteral("ai"), activityDetail(action), std::move(call), client->clock());
}

QCoro::Task<void> SupabasePlacesStore::requireAiConsent()
{
    // The local shared pointer keeps the consent object alive while the question is open, even if
    // the store lets go of it. A store without a consent object refuses, just as a user would.
    std::shared_ptr<AiDataConsent> consent = m_aiConsent;
    if (!consent)
        throw AiConsentDeclined();
    co_await consent->require();
}

AutomaticPlaceInformation& SupabasePlacesStore::automaticInformation()
{
    // Built on first use and kept, so later calls reach the same queue with its running and
    // finished places.
    if (!m_automaticInformation) {
        supabase::Client* client = m_client;
        // The request and persist callbacks capture this, and a queued job can call them late.
        // Each tests the token before touching the store: the request then fails, and the persist
        // reports that nothing was written.
        AliveToken alive = m_alive.token();
        // The empty id of a signed-out client becomes no owner, so it cannot equal the owner
        // recorded in a job.
        AutomaticPlaceInformation::CurrentOwner owner = [client]() -> std::optional<QString> {
            const QString id = client->auth().currentUserId();
            return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        };
        AutomaticPlaceInformation::Request request
            = [this, alive](PlaceInformationJob job) -> QCoro::Task<Json> {
            if (!alive)
                throw StateError(QStringLiteral("Account changed"));
            co_return co_await fetchAutomaticInformation(std::move(job));
        };
        AutomaticPlaceInformation::Persist persist
            = [this, alive](
                  PlaceInformationJob job, Json information) -> QCoro::Task<std::optional<SavedPlace>> {
            if (!alive)
                co_return std::nullopt;
            co_return co_await persistAutomaticInformation(std::move(job), std::move(information));
        };
        m_automaticInformation = std::make_shared<AutomaticPlaceInformation>(
            std::move(owner), std::move(request), std::move(persist), client->clock());
    }
    return *m_automaticInformation;
}

void SupabasePlacesStore::enqueueAutomaticInformation(const QList<SavedPlace>& places)
{
    // Whole lists can be passed, since the queue itself skips places that do not await information
    // and those already running or finished.
    AutomaticPlaceInformation& queue = automaticInformation();
    for (const SavedPlace& place : places)
        queue.enqueue(place);
}

QCoro::Task<Json> SupabasePlacesStore::fetchAutomaticInformation(PlaceInformationJob job)
{
    // The job may have waited in the queue while the account changed; its place must not be looked
    // up in another user's session.
    if (currentUserId() != job.owner)
        throw StateError(QStringLiteral("Account changed"));
    // The background request never asks: it runs only for a user who already allowed it.
    if (!m_aiConsent || !m_aiConsent->granted())
        throw AiConsentDeclined();
    // Name, joined address, coordinates and language are all that is sent. The language comes from
    // the job's marker, so it is the one chosen when the place was created, even if the interface
    // language has changed since.
    Json body = Json::object();
    body["action"] = "place_info";
    body["language"] = toJson(job.language());
    body["name"] = toJson(job.place.name);
    body["address"] = toJson(informationAddress(job.place));
    body["latitude"] = job.place.point.latitude;
    body["longitude"] = job.place.point.longitude;
    // Calls the function directly and not through aiRequest(), which would open the consent
    // question and journal the call as a user activity.
    const supabase::FunctionResponse reply = co_await m_client->functions().invoke(kAiFunction, body);
    co_return replyResult(reply.data);
}

QCoro::Task<std::optional<SavedPlace>> SupabasePlacesStore::persistAutomaticInformation(
    PlaceInformationJob job, Json information)
{
    // Without an id there is no row to update, and guardPlace() would compare with an empty one.
    if (currentUserId() != job.owner || !job.place.id)
        co_return std::nullopt;
    // Copied to locals because the rest of the coroutine continues after waits, when members may
    // be read only once alive has been tested.
    supabase::Client* client = m_client;
    AliveToken alive = m_alive.token();

    Json change = Json::object();
    change["web_info"] = information;
    supabase::FilterBuilder update = client->from(QStringLiteral("places")).update(change);
    guardPlace(update, job);
    // The document the job saw: an edit or a manual lookup since then wins over the automatic one.
    update.eq(QStringLiteral("web_info"), supabase::FilterValue::json(job.place.webInfo));
    // A guard that matches no row gives a reply that is no object, which is how a lost race is
    // told from a write. The caller then gets no place and does not treat the job as finished.
    update.select(kPlaceColumns).maybeSingle();
    Json row = co_await update.execute();
    if (!row.is_object() || !alive || currentUserId() != job.owner)
        co_return std::nullopt;

    // The description is filled only from non-blank text and only where the stored one is exactly
    // "". A null, or a text of blanks, is left as it is.
    const auto description = information.find("description");
    const bool fillsDescription = description != information.end() && description->is_string()
        && !trimText(toQString(*description)).isEmpty() && row.contains("description")
        && row["description"] == Json("");
    // A separate update, so that a description the user types between the two writes blocks only
    // this one and the web information stays stored. It expects an empty description and the
    // web_info just written, not the one the job first saw.
    if (fillsDescription) {
        Json text = Json::object();
        text["description"] = *description;
        supabase::FilterBuilder second = client->from(QStringLiteral("places")).update(text);
        guardPlace(second, job);
        second.eq(QStringLiteral("description"), QString());
        second.eq(QStringLiteral("web_info"), supabase::FilterValue::json(information));
        second.select(kPlaceColumns).maybeSingle();
        const Json described = co_await second.execute();
        if (!alive)
            co_return std::nullopt;
        // When the second guard matches nothing, row still holds the result of the first update
        // and that is returned.
        if (described.is_object())
            row = described;
    }
    if (currentUserId() != job.owner)
        co_return std::nullopt;
    co_return SavedPlace::fromJson(row);
}

QCoro::Task<Json> SupabasePlacesStore::importGallery(Json arguments, TravelCallbacks callbacks)
{
    requireSession();
    GalleryImporter::ProgressCallback onProgress;
    const bool hasJsonProgress
        = arguments.is_object() && arguments.contains("onProgress") && !arguments["onProgress"].is_null();
    // An entry in callbacks takes precedence over one in the arguments. An empty value means no
    // progress reports, while an empty function or another type is an error.
    if (callbacks.contains(QStringLiteral("onProgress"))) {
        const std::any& value = callbacks.value(QStringLiteral("onProgress"));
        if (value.has_value()) {
            // The pointer form of any_cast gives null on a mismatch instead of throwing. The
            // stored type must match exactly: a bare lambda is refused even if it could be
            // converted to the callback type.
            const auto* callback = std::any_cast<GalleryImporter::ProgressCallback>(&value);
            if (!callback || !*callback)
                throw ArgumentError(QStringLiteral("Invalid gallery import progress callback"));
            onProgress = *callback;
        }
    } else if (hasJsonProgress) {
        // A progress callback cannot be plain data.
        throw ArgumentError(QStringLiteral("Invalid gallery import progress callback"));
    }
    GalleryImporter::Rows rows;
    // Rows come either ready-made through callbacks or as plain data in the arguments; the
    // ready-made ones win when both are present.
    if (callbacks.contains(QStringLiteral("rows"))) {
        const auto* given = std::any_cast<GalleryImporter::Rows>(&callbacks[QStringLiteral("rows")]);
        if (!given)
            throw TypeError(QStringLiteral("Invalid argument: rows"));
        rows = *given;
    } else {
        // Missing rows become null and fail the array test below, whereas an empty array passes
        // and gives an import without rows.
        const Json list
            = arguments.is_object() && arguments.contains("rows") ? arguments["rows"] : Json(nullptr);
        if (!list.is_array())
            throw TypeError(QStringLiteral("Invalid argument: rows"));
        for (const Json& row : list)
            rows.append(GalleryPlaceRow { row, {} });
    }
    // Lives in this coroutine's frame, so it outlasts the awaited run.
    GalleryImporter importer(m_client, GalleryImporter::kPhotoReadTimeoutMs,
        GalleryImporter::kUploadTimeoutMs, GalleryImporter::kProcedureTimeoutMs, GalleryImporter::kBatchSize);
    co_return co_await importer.run(std::move(rows), std::move(onProgress));
}

} // namespace orvanta
