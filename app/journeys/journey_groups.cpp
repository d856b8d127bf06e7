/*
 * Sends travel-group requests to the places store, checks the groups that come back, and moves
 * group photos to and from cloud storage. Group requests pass through `call`, which builds a
 * single envelope shape, and then `send`, which adds the time limit and translates conflicts.
 * Answers that hold a group are replayed by `checked` before a caller sees them, while lists and
 * conversion status come back as plain JSON. Storing a photo needs a Supabase-backed store and a
 * signed-in user and throws without them; reading one gives an empty text on failure instead.
 */
#include "journeys/journey_groups.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/worker.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "supabase/client.h"
#include "supabase/functions.h"
#include "supabase/storage.h"

#include <QUuid>
#include <memory>
#include <vector>

namespace orvanta {

namespace {

// An absent text becomes JSON null, so the key stays in the request instead of disappearing from
// it.
Json optionalText(const std::optional<QString>& text)
{
    return text ? toJson(*text) : Json(nullptr);
}

// Differs on every call, so a photo named this way gets a new path on each attempt and cannot be
// recognised as a repeat.
QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Null when the store is of another kind. Photo methods test for this: `storePhoto` throws,
// `photoUrl` and `photoUrls` return empty results.
SupabasePlacesStore* backendStore(PlacesStore* store)
{
    return dynamic_cast<SupabasePlacesStore*>(store);
}

// Sends the envelope and maps the backend's conflict codes; `store` and `clock` are copies taken
// before the first wait, so nothing of the caller is read afterwards.
// The answer travels through the time-out by pointer: the time-out hands its result out as a copy,
// and a copy of a group of thousands of entries (and freeing it) took longer than a frame.
QCoro::Task<std::shared_ptr<Json>> heldAnswer(QCoro::Task<Json> task)
{
    co_return std::make_shared<Json>(co_await std::move(task));
}

QCoro::Task<Json> send(PlacesStore* store, Clock* clock, Json envelope)
{
    try {
        std::shared_ptr<Json> answer
            = co_await withTimeout(heldAnswer(store->travel(TravelOperation::journey, std::move(envelope))),
                JourneyGroups::kTimeoutMs, {}, *clock);
        co_return std::move(*answer);
    } catch (const BackendError& error) {
        // Both codes mean the same to callers. Every other backend error passes through unchanged,
        // which `convertSavedTour` relies on to see its own code.
        if (error.code() == QLatin1String("PT409") || error.code() == QLatin1String("40001"))
            throw JourneyConflict();
        throw;
    }
}

} // namespace

JourneyGroups::JourneyGroups(PlacesStore* store, Clock* clock)
    : m_store(store)
    , m_clock(clock)
{
    // A clock given by the caller wins; otherwise the backend client's clock is used, and the
    // system clock only for other stores. The clock drives the time limits. Both pointers are kept
    // as plain pointers, so their objects must outlive the calls made here.
    if (!m_clock) {
        SupabasePlacesStore* backend = backendStore(store);
        m_clock = backend ? &backend->client().clock() : &Clock::system();
    }
}

// Throws TypeError for an answer that is no object and FormatError, carrying the check's own
// failure text, for a group that does not hold together. A group returned from here has therefore
// passed its check.
JourneyGroup JourneyGroups::checked(Json answer)
{
    if (!answer.is_object())
        throw TypeError(QStringLiteral("Invalid group"));
    JourneyGroup group(std::move(answer));
    const JourneyGroupCheck check = group.check();
    if (!check.ok())
        throw FormatError(check.failure);
    return group;
}

// The envelope carries the same five keys for every action; an unset group, request or expected
// revision is sent as null. Parameters are taken by value because the coroutine may still be
// suspended after the caller's own variables are gone.
QCoro::Task<Json> JourneyGroups::call(QString action, Json data, std::optional<qint64> expected,
    std::optional<QString> group, std::optional<QString> request) const
{
    Json envelope = Json::object();
    envelope["action"] = toJson(action);
    envelope["group"] = optionalText(group);
    // Null data becomes {}, so `data` is an object even for actions that have nothing to send.
    envelope["data"] = data.is_null() ? Json::object() : std::move(data);
    envelope["request"] = optionalText(request);
    envelope["expected"] = expected ? Json(*expected) : Json(nullptr);
    co_return co_await send(m_store, m_clock, std::move(envelope));
}

// All or nothing: a single row that is not an object fails the whole list. An empty array gives an
// empty list.
QCoro::Task<QList<Json>> JourneyGroups::list(QString action) const
{
    const Json answer = co_await call(std::move(action));
    if (!answer.is_array())
        throw TypeError(QStringLiteral("Invalid group list"));
    QList<Json> rows;
    for (const Json& row : answer) {
        if (!row.is_object())
            throw TypeError(QStringLiteral("Invalid group list"));
        rows.append(row);
    }
    co_return rows;
}

QCoro::Task<JourneyGroup> JourneyGroups::checkedAnswer(Json answer)
{
    // Replaying thousands of entries takes longer than a frame: a long group is checked off the
    // user-interface thread.
    std::size_t count = 0;
    // The count stays 0 unless body.entries is an array, so a malformed answer takes the short
    // path and `checked` judges it there.
    if (answer.is_object())
        if (const auto body = answer.find("body"); body != answer.end() && body->is_object())
            if (const auto entries = body->find("entries"); entries != body->end() && entries->is_array())
                count = entries->size();
    if (count < kWorkerEntries)
        co_return checked(std::move(answer));
    // The lambda owns the answer, so the worker shares no JSON with this thread. It moves the
    // answer out when run, hence `mutable`, and must run only once.
    auto check = [answer = std::move(answer)]() mutable { return checked(std::move(answer)); };
    co_return co_await runInWorker(std::move(check));
}

QCoro::Task<JourneyGroup> JourneyGroups::get(QString id) const
{
    Json answer = co_await call(QStringLiteral("get"), Json::object(), std::nullopt, std::move(id));
    co_return co_await checkedAnswer(std::move(answer));
}

QCoro::Task<JourneyGroup> JourneyGroups::change(
    JourneyGroup group, QString action, Json data, QString request) const
{
    // The revision the caller's copy was at goes out as `expected`. A conflict reported by the
    // backend surfaces as JourneyConflict, and the caller's copy is never altered.
    const QString id = group.id();
    const qint64 revision = group.revision();
    Json answer = co_await call(std::move(action), std::move(data), revision, id, std::move(request));
    co_return co_await checkedAnswer(std::move(answer));
}

// Sends neither a group id nor an expected revision, as there is no earlier group to name.
QCoro::Task<JourneyGroup> JourneyGroups::create(QString name, QString currency, QString request) const
{
    Json data = Json::object();
    data["name"] = toJson(name);
    data["currency"] = toJson(currency);
    const Json answer = co_await call(
        QStringLiteral("create"), std::move(data), std::nullopt, std::nullopt, std::move(request));
    co_return checked(answer);
}

QCoro::Task<JourneyGroup> JourneyGroups::createTour(Json tour, QStringList recipients, QString language,
    QString participantRole, QString request, std::optional<QString> sourceTourId) const
{
    Json data = Json::object();
    data["tour"] = std::move(tour);
    Json ids = Json::array();
    // Keeps the recipients' order; no recipients gives an empty array, not null.
    for (const QString& id : recipients)
        ids.push_back(toJson(id));
    data["recipients"] = std::move(ids);
    data["tour_id"] = optionalText(sourceTourId);
    data["language"] = toJson(language);
    data["participant_role"] = toJson(participantRole);
    const Json answer = co_await call(
        QStringLiteral("create_tour"), std::move(data), std::nullopt, std::nullopt, std::move(request));
    co_return checked(answer);
}

// Chooses among three actions. Without an existing group it is convert_tour, and `name` is not
// sent. With one, a name means a copy and no name means an overwrite: existing {"id": "g1",
// "revision": 7} and name "Rome" send copy_conversion with group_id "g1", name "Rome" and expected
// 7. The existing group's id travels inside the data, so the envelope's own group stays null.
QCoro::Task<JourneyGroup> JourneyGroups::convertSavedTour(
    QString tourId, std::optional<QString> name, std::optional<Json> existing, QString request) const
{
    QString action = QStringLiteral("convert_tour");
    Json data = Json::object();
    data["tour_id"] = toJson(tourId);
    std::optional<qint64> expected;
    if (existing && existing->is_object()) {
        action = name ? QStringLiteral("copy_conversion") : QStringLiteral("overwrite_conversion");
        data["group_id"] = existing->value("id", Json(nullptr));
        if (name)
            data["name"] = toJson(*name);
        // A missing or non-numeric revision leaves `expected` null. A revision parsed as a
        // floating number is cut to a whole one, so 7.0 is sent as 7.
        const auto revision = existing->find("revision");
        if (revision != existing->end() && revision->is_number())
            expected = revision->is_number_integer() ? revision->get<qint64>()
                                                     : static_cast<qint64>(revision->get<double>());
    }
    Json answer;
    try {
        answer
            = co_await call(std::move(action), std::move(data), expected, std::nullopt, std::move(request));
    } catch (const BackendError& error) {
        // The code is PostgreSQL's general unique violation, so the message must match too before
        // this is reported as a taken name.
        if (error.code() == QLatin1String("23505")
            && error.message() == QLatin1String("conversion_name_taken"))
            throw JourneyConversionNameTaken();
        throw;
    }
    co_return checked(answer);
}

QCoro::Task<std::optional<Json>> JourneyGroups::linkedTourGroup(QString tourId) const
{
    Json data = Json::object();
    data["tour_id"] = toJson(tourId);
    const Json answer = co_await call(QStringLiteral("conversion_status"), std::move(data));
    if (!answer.is_object())
        throw TypeError(QStringLiteral("Invalid group row"));
    // An empty object is the answer for a tour with no linked group, and is not an error.
    if (answer.empty())
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<JourneyGroups::StoredPhoto> JourneyGroups::storePhoto(
    QString groupId, PhotoDraft photo, std::optional<QString> name) const
{
    SupabasePlacesStore* backend = backendStore(m_store);
    if (!backend)
        throw StateError(QStringLiteral("Cloud storage required"));
    const std::optional<QString> user = backend->currentUserId();
    if (!user)
        throw StateError(QStringLiteral("Signed out"));
    StoredPhoto result;
    // Group, then user, then file: group "g1", user "u1", name "a" and extension "jpg" give
    // "g1/u1/a.jpg". `photoUrl` reads the group back from the first segment, so this order must
    // hold.
    result.path = groupId + QLatin1Char('/') + *user + QLatin1Char('/') + name.value_or(newRequestId())
        + QLatin1Char('.') + photo.extension;
    supabase::FileOptions options;
    options.contentType = photo.mimeType;
    options.cacheControl = QStringLiteral("0");
    // An occupied path is refused rather than overwritten, which is what makes the 409 below
    // possible.
    options.upsert = false;
    const supabase::StorageBucket bucket = backend->client().storage().from(QStringLiteral("group-media"));
    try {
        co_await bucket.upload(result.path, photo.bytes, options);
    } catch (const StorageError& error) {
        // A repeatable name already stored is this photo from an earlier attempt.
        if (!name || error.statusCode() != QLatin1String("409"))
            throw;
        result.stored = false;
    }
    co_return result;
}

QCoro::Task<QString> JourneyGroups::upload(
    QString groupId, PhotoDraft photo, std::optional<QString> name) const
{
    SupabasePlacesStore* backend = backendStore(m_store);
    const std::optional<QString> user = backend ? backend->currentUserId() : std::nullopt;
    const StoredPhoto photoStored
        = co_await storePhoto(std::move(groupId), std::move(photo), std::move(name));
    // `storePhoto` has already thrown when there is no backend, so the pointer is set here. The
    // user is compared with the one read before the wait, and a path under the former user's
    // folder is not handed to the next account.
    if (backend->currentUserId() != user)
        throw StateError(QStringLiteral("Account changed"));
    co_return photoStored.path;
}

// Needs at least two segments, none of them empty, "." or "..". "g1/u1/a.jpg" passes; "g1",
// "/g1/a.jpg", "g1//a.jpg" and "g1/../g2/a.jpg" do not.
bool JourneyGroups::isGroupPhotoPath(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() < 2)
        return false;
    for (const QString& segment : segments)
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

QCoro::Task<QString> JourneyGroups::photoUrl(Json record, std::optional<QString> user) const
{
    SupabasePlacesStore* backend = backendStore(m_store);
    Clock* clock = m_clock;
    try {
        // A record that is no object yields its end iterator, so one comparison covers both that
        // case and a missing path.
        const auto pathValue = record.is_object() ? record.find("path") : record.end();
        if (!backend || pathValue == record.end() || !pathValue->is_string())
            co_return QString();
        const QString path = toQString(*pathValue);
        // The group is read from the path: one that could climb out of its group's folder is not asked for.
        if (!isGroupPhotoPath(path))
            co_return QString();
        Json body = Json::object();
        body["group"] = toJson(path.section(QLatin1Char('/'), 0, 0));
        body["path"] = toJson(path);
        const supabase::FunctionResponse response = co_await withTimeout(
            backend->client().functions().invoke(QStringLiteral("journey-photo"), std::move(body)),
            kPhotoTimeoutMs, {}, *clock);
        // `user` is the account the caller started with; a photo arriving after a switch is
        // dropped. This throw and the ones below end in the catch, so the caller just gets an
        // empty text.
        if (backend->currentUserId() != user)
            throw StateError(QStringLiteral("Account changed"));
        if (!response.data.is_string())
            throw FormatError(QStringLiteral("Missing photo"));
        const QByteArray bytes = QByteArray::fromStdString(response.data.get<std::string>());
        // Measured on the raw bytes; the base64 text returned is about a third longer.
        if (bytes.size() > kPhotoLimit)
            throw StateError(QStringLiteral("Photo too large"));
        const QString type
            = path.endsWith(QLatin1String(".png")) ? QStringLiteral("png") : QStringLiteral("jpeg");
        co_return QStringLiteral("data:image/") + type + QStringLiteral(";base64,")
            + QString::fromLatin1(bytes.toBase64());
    } catch (const std::exception&) {
        co_return QString();
    }
}

QCoro::Task<QStringList> JourneyGroups::photoUrls(QList<Json> records) const
{
    SupabasePlacesStore* backend = backendStore(m_store);
    if (!backend)
        co_return QStringList();
    // The batch runs on this copy, held in the coroutine's own frame, so the waits do not depend
    // on the original object staying alive.
    const JourneyGroups self = *this;
    const std::optional<QString> user = backend->currentUserId();
    QStringList urls;
    // One empty text per record up front, so each result lands at its record's index and a failed
    // photo keeps its place.
    for (int i = 0; i < records.size(); ++i)
        urls.append(QString());
    // Limits how many requests run at once. If the batch size were 4, ten records would go as 0 to
    // 3, 4 to 7, then 8 and 9.
    for (int start = 0; start < records.size(); start += kPhotoBatch) {
        const int end = std::min<int>(start + kPhotoBatch, records.size());
        // Started together, awaited in turn.
        std::vector<QCoro::Task<QString>> batch;
        for (int i = start; i < end; ++i)
            batch.push_back(self.photoUrl(records[i], user));
        // The next batch starts only after this one has been fully awaited. `photoUrl` turns its
        // exceptions into empty texts, so one bad photo does not stop the others.
        for (int i = start; i < end; ++i)
            urls[i] = co_await std::move(batch[i - start]);
    }
    co_return urls;
}

} // namespace orvanta
