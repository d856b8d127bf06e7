#include "services/travel_operation.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "services/profile_photo_store.h"
#include "supabase/client.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <chrono>

namespace orvanta {

namespace {

constexpr std::array<const char*, kTravelOperationCount> kNames {
    "journey", "tourCosts", "findDuplicates", "mergeDuplicates", "duplicateMergePlan", "mergeAllDuplicates",
    "deleteJourneyGroup", "saveTourConnection", "saveTourStopNotes", "appearance", "saveAppearance",
    "recordActivity", "activityHistory", "cloudGeography", "profilePhoto", "saveProfilePhoto",
    "profilePhotoVisibility", "deleteProfilePhoto", "deleteCollectionFilter", "fillGeography",
    "renameCollection", "loadTags", "saveTag", "deleteTag", "removePhoto", "removeImportedPhoto",
    "sharingRequests", "respondShareRequest", "cancelShare", "registerPushDevice", "unregisterPushDevice",
    "importPlaces", "importGallery", "galleryCheckpoint", "nearbyVisibility", "nearbyCloudVisibility",
    "nearbyCloudState", "nearbyCloudUsers", "resolveNearby", "contentShares", "shareContent",
    "deleteContentShare", "receivedContent", "createInvite", "listInvites", "revokeInvite", "acceptInvite",
    "journal", "saveTravelSettings", "recordTrip", "deleteTrip", "addVisit", "deleteVisit", "receivedTours",
    "findUsers", "sharingHistory", "shares", "share", "revokeShare", "profile", "saveProfile",
};

std::shared_ptr<PreferencesStore>& preferencesSlot()
{
    static std::shared_ptr<PreferencesStore> preferences;
    return preferences;
}

// An argument of the map; absent reads as null.
Json arg(const Json& arguments, const char* key)
{
    const auto it = arguments.find(key);
    return it == arguments.end() ? Json(nullptr) : *it;
}

Json argOr(const Json& arguments, const char* key, Json fallback)
{
    Json value = arg(arguments, key);
    return value.is_null() ? fallback : value;
}

QString requireText(const Json& arguments, const char* key)
{
    const Json value = arg(arguments, key);
    if (!value.is_string())
        throw TypeError(QStringLiteral("Invalid argument: ") + QLatin1String(key));
    return toQString(value);
}

std::optional<QString> optionalText(const Json& arguments, const char* key)
{
    const Json value = arg(arguments, key);
    if (value.is_string())
        return toQString(value);
    return std::nullopt;
}

Json requireMap(const Json& container, const char* key)
{
    const Json value = arg(container, key);
    if (!value.is_object())
        throw TypeError(QStringLiteral("Invalid argument: ") + QLatin1String(key));
    return value;
}

bool isExactlyTrue(const Json& value)
{
    return value.is_boolean() && value.get<bool>();
}

// Parameters of a remote procedure, in the order given.
Json params(std::initializer_list<std::pair<const char*, Json>> entries)
{
    Json object = Json::object();
    for (const auto& [key, value] : entries)
        object[key] = value;
    return object;
}

QByteArray bytesArgument(const Json& value)
{
    if (value.is_binary()) {
        const auto& binary = value.get_binary();
        return QByteArray(reinterpret_cast<const char*>(binary.data()), qsizetype(binary.size()));
    }
    if (value.is_array()) {
        QByteArray bytes;
        bytes.reserve(qsizetype(value.size()));
        for (const Json& element : value) {
            if (!element.is_number_integer() || element.get<qint64>() < 0 || element.get<qint64>() > 255)
                throw TypeError(QStringLiteral("Invalid argument: bytes"));
            bytes.append(char(element.get<int>()));
        }
        return bytes;
    }
    throw TypeError(QStringLiteral("Invalid argument: bytes"));
}

bool canonicalUuid(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// A value read back from a row for a compare-and-set filter: null needs `is`, anything else `eq`.
void guardEqual(supabase::FilterBuilder& builder, const QString& column, const Json& value)
{
    if (value.is_null())
        builder.is(column, nullptr);
    else if (value.is_number_float())
        builder.eq(column, value.get<double>());
    else
        builder.eq(column, supabase::FilterValue(value));
}

bool sameNumber(const Json& a, const Json& b)
{
    return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
}

QString rowText(const Json& row, const char* key)
{
    const Json value = arg(row, key);
    return value.is_string() ? toQString(value) : QString();
}

const QSet<QString>& appearanceLayouts()
{
    static const QSet<QString> layouts { QStringLiteral("classic"), QStringLiteral("blue"), QStringLiteral("sage"),
                                         QStringLiteral("dark") };
    return layouts;
}

const QSet<QString>& appearanceTypefaces()
{
    static const QSet<QString> typefaces {
        QStringLiteral("system"),     QStringLiteral("inter"),      QStringLiteral("manrope"),
        QStringLiteral("lato"),       QStringLiteral("roboto"),     QStringLiteral("openSans"),
        QStringLiteral("montserrat"), QStringLiteral("poppins"),    QStringLiteral("nunito"),
        QStringLiteral("sourceSans3"), QStringLiteral("dmSans"),
    };
    return typefaces;
}

void confirmDeleted(const Json& deleted)
{
    if (!deleted.is_object())
        throw StateError(QStringLiteral("Deletion not confirmed"));
}

} // namespace

QString travelOperationName(TravelOperation operation)
{
    const int index = int(operation);
    if (index < 0 || index >= kTravelOperationCount)
        return QStringLiteral("unknown");
    return QLatin1String(kNames[std::size_t(index)]);
}

std::optional<TravelActivity> travelActivity(TravelOperation operation, const Json& arguments)
{
    const auto pair = [](const char* kind, const char* detail) {
        return std::optional<TravelActivity>(TravelActivity { QLatin1String(kind), QLatin1String(detail) });
    };
    const Json action = arguments.is_object() ? arg(arguments, "action") : Json(nullptr);
    switch (operation) {
    case TravelOperation::saveTourConnection:
        return pair("tour", "connection");
    case TravelOperation::saveTourStopNotes:
        return pair("tour", "notes");
    case TravelOperation::cloudGeography:
        if (!action.is_null() && action != Json("status"))
            return pair("geography", "geography");
        return std::nullopt;
    case TravelOperation::importPlaces:
        return pair("import", "file_import");
    case TravelOperation::importGallery:
        return pair("import", "gallery_import");
    case TravelOperation::findUsers:
        return pair("search", "users");
    case TravelOperation::journey:
        if (action == Json("get") || action == Json("list") || action == Json("invitations"))
            return std::nullopt;
        return pair("sharing", "journey");
    case TravelOperation::nearbyVisibility:
    case TravelOperation::nearbyCloudVisibility:
        return pair("sharing", "nearby");
    case TravelOperation::createInvite:
    case TravelOperation::acceptInvite:
    case TravelOperation::revokeInvite:
        return pair("sharing", "invite");
    case TravelOperation::saveProfilePhoto:
    case TravelOperation::deleteProfilePhoto:
    case TravelOperation::profilePhotoVisibility:
        return pair("photo", "profile_photo");
    case TravelOperation::recordTrip:
    case TravelOperation::deleteTrip:
    case TravelOperation::addVisit:
    case TravelOperation::deleteVisit:
        return pair("tour", "journey");
    default:
        return std::nullopt;
    }
}

void setTravelPreferences(std::shared_ptr<PreferencesStore> preferences)
{
    preferencesSlot() = std::move(preferences);
}

std::shared_ptr<PreferencesStore> travelPreferences()
{
    return preferencesSlot();
}

QCoro::Task<Json> SupabasePlacesStore::travel(TravelOperation operation, Json arguments, TravelCallbacks callbacks)
{
    const std::optional<QString> user = currentUserId();
    const std::optional<TravelActivity> activity = travelActivity(operation, arguments);
    Clock& clock = m_client->clock();
    AliveToken alive = m_alive.token();
    std::exception_ptr failure;
    try {
        Json answer = co_await travelImpl(operation, std::move(arguments), std::move(callbacks));
        if (alive && activity && currentUserId() == user)
            recordActivityDetached(this, activity->kind, QStringLiteral("completed"), activity->detail, std::nullopt,
                                   true, clock);
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // The journal's own operations are never journaled, so a failing journal cannot feed itself.
    const bool journalOperation
        = operation == TravelOperation::recordActivity || operation == TravelOperation::activityHistory;
    if (alive && !journalOperation && currentUserId() == user) {
        recordActivityDetached(this, activity ? activity->kind : QStringLiteral("app"), QStringLiteral("failed"),
                               activity ? activity->detail : QStringLiteral("operation"), std::nullopt, false,
                               clock);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<Json> SupabasePlacesStore::travelImpl(TravelOperation operation, Json arguments,
                                                  TravelCallbacks callbacks)
{
    const QString owner = requireSession();
    if (arguments.is_null())
        arguments = Json::object();
    if (!arguments.is_object())
        throw TypeError(QStringLiteral("Invalid arguments"));
    const Json& a = arguments;
    supabase::Client* client = m_client;
    Clock& clock = client->clock();

    // Most operations are one remote procedure: the cases name it and its parameters, and the call
    // below the switch sends it. The others answer inside their case.
    QString procedure;
    Json parameters = Json::object();
    supabase::Timeout timeout;

    switch (operation) {
    case TravelOperation::journey: {
        const Json action = arg(a, "action");
        if (action == Json("create_tour")) {
            Json data = requireMap(a, "data");
            Json tour = requireMap(data, "tour");
            const Json stopList = arg(tour, "tour_stops");
            if (!stopList.is_array())
                throw TypeError(QStringLiteral("Invalid argument: tour_stops"));
            QList<Json> stops;
            for (const Json& stop : stopList) {
                if (!stop.is_object())
                    throw TypeError(QStringLiteral("Invalid argument: tour_stops"));
                stops.append(stop);
            }
            const Json requestValue = arg(a, "request");
            const std::optional<QString> request
                = requestValue.is_string() ? std::optional<QString>(toQString(requestValue)) : std::nullopt;
            StopSender send = [client, data, tour, requestValue](Json written) -> QCoro::Task<Json> {
                Json sentTour = tour;
                sentTour["tour_stops"] = std::move(written);
                Json sentData = data;
                sentData["tour"] = std::move(sentTour);
                Json creation = Json::object();
                creation["p_action"] = "create_tour";
                creation["p_data"] = std::move(sentData);
                creation["p_request"] = requestValue;
                co_return co_await client->rpc(QStringLiteral("journey_groups_api"), creation).execute();
            };
            co_return co_await writeTourStops(std::move(stops), std::move(send), request);
        }
        procedure = QStringLiteral("journey_groups_api");
        parameters = params({ { "p_action", action },
                                                                { "p_group", arg(a, "group") },
                                                                { "p_data", argOr(a, "data", Json::object()) },
                                                                { "p_request", arg(a, "request") },
                                                                { "p_expected", arg(a, "expected") } });
        break;
    }
    case TravelOperation::tourCosts:
        procedure = QStringLiteral("tour_costs_api");
        parameters = params({ { "p_id", arg(a, "id") },
                                                          { "p_group", arg(a, "group") },
                                                          { "p_action", arg(a, "action") },
                                                          { "p_data", argOr(a, "data", Json::object()) },
                                                          { "p_expected", arg(a, "expected") } });
        break;
    case TravelOperation::deleteJourneyGroup: {
        const Json sent = params({ { "p_group", arg(a, "group") }, { "p_expected", arg(a, "expected") } });
        std::function<QCoro::Task<Json>()> action = [client, sent]() -> QCoro::Task<Json> {
            co_return co_await client->rpc(QStringLiteral("delete_journey_group"), sent).execute();
        };
        co_return co_await trackedActivity<Json>(this, QStringLiteral("app"), QStringLiteral("delete_group"),
                                                 std::move(action), clock);
    }
    case TravelOperation::findDuplicates:
        procedure = QStringLiteral("find_place_duplicates");
        break;
    case TravelOperation::duplicateMergePlan:
        procedure = QStringLiteral("place_duplicate_merge_plan");
        break;
    case TravelOperation::mergeDuplicates:
    case TravelOperation::mergeAllDuplicates: {
        const bool all = operation == TravelOperation::mergeAllDuplicates;
        const QString name = all ? QStringLiteral("merge_all_place_duplicates") : QStringLiteral("merge_place_duplicates");
        const Json sent = all ? params({ { "p_token", arg(a, "token") } })
                                    : params({ { "p_keep", arg(a, "keep") },
                                               { "p_duplicate", arg(a, "duplicate") },
                                               { "p_keep_version", arg(a, "keep_version") },
                                               { "p_duplicate_version", arg(a, "duplicate_version") } });
        std::function<QCoro::Task<Json>()> action = [client, name, sent]() -> QCoro::Task<Json> {
            co_return co_await client->rpc(name, sent).execute();
        };
        co_return co_await trackedActivity<Json>(this, QStringLiteral("place"), QStringLiteral("merge_duplicates"),
                                                 std::move(action), clock);
    }
    case TravelOperation::saveTourConnection:
        procedure = QStringLiteral("set_tour_connection");
        parameters = params({ { "p_tour", arg(a, "tour_id") },
                                                               { "p_stop", arg(a, "stop_id") },
                                                               { "p_connection", arg(a, "connection") },
                                                               { "p_expected", arg(a, "expected") } });
        break;
    case TravelOperation::saveTourStopNotes:
        procedure = QStringLiteral("set_tour_stop_notes");
        parameters = params({ { "p_tour", arg(a, "tour_id") },
                                                               { "p_stop", arg(a, "stop_id") },
                                                               { "p_notes", arg(a, "notes") },
                                                               { "p_expected", arg(a, "expected") } });
        timeout = std::chrono::seconds(20);
        break;

    case TravelOperation::appearance: {
        const std::optional<QString> appearanceOwner = optionalText(a, "owner");
        if (!appearanceOwner || currentUserId() != appearanceOwner)
            throw StateError(QStringLiteral("Account changed"));
        std::optional<supabase::User> user;
        try {
            user = co_await client->auth().getUser(std::chrono::seconds(10));
        } catch (...) {
            // Unreachable auth server: the session's own copy of the user still says what was saved.
            if (currentUserId() != appearanceOwner)
                throw;
            user = client->auth().currentUser();
        }
        if (!user || user->id != *appearanceOwner || currentUserId() != appearanceOwner)
            throw StateError(QStringLiteral("Account changed"));
        const Json& metadata = user->userMetadata;
        if (metadata.is_object()) {
            const auto entry = metadata.find("orvanta_appearance");
            if (entry != metadata.end())
                co_return *entry;
        }
        co_return Json(nullptr);
    }
    case TravelOperation::saveAppearance: {
        const std::optional<QString> appearanceOwner = optionalText(a, "owner");
        if (!appearanceOwner || currentUserId() != appearanceOwner)
            throw StateError(QStringLiteral("Account changed"));
        const std::optional<QString> layout = optionalText(a, "layout");
        const std::optional<QString> typeface = optionalText(a, "typeface");
        if (!layout || !typeface || !appearanceLayouts().contains(*layout)
            || !appearanceTypefaces().contains(*typeface))
            throw ArgumentError(QStringLiteral("Invalid appearance"));
        Json appearance = Json::object();
        appearance["layout"] = toJson(*layout);
        appearance["typeface"] = toJson(*typeface);
        supabase::UserAttributes attributes;
        attributes.data = Json { { "orvanta_appearance", appearance } };
        AliveToken alive = m_alive.token();
        const supabase::User updated = co_await client->auth().updateUser(std::move(attributes));
        if (!alive || updated.id != *appearanceOwner || currentUserId() != appearanceOwner)
            throw StateError(QStringLiteral("Account changed"));
        recordActivityDetached(this, QStringLiteral("account"), QStringLiteral("changed"), QStringLiteral("settings"),
                               std::nullopt, true, clock);
        co_return Json(nullptr);
    }

    case TravelOperation::recordActivity:
        procedure = QStringLiteral("record_app_activity");
        parameters = params({ { "p_kind", arg(a, "kind") },
                                                               { "p_verb", arg(a, "verb") },
                                                               { "p_detail", argOr(a, "detail", "") },
                                                               { "p_subject", arg(a, "subject") },
                                                               { "p_succeeded", argOr(a, "succeeded", true) } });
        break;
    case TravelOperation::activityHistory:
        procedure = QStringLiteral("app_activity_history");
        parameters = params({ { "p_before_at", arg(a, "before_at") }, { "p_before_id", arg(a, "before_id") } });
        break;

    case TravelOperation::cloudGeography:
        procedure = QStringLiteral("place_geography_control");
        parameters = params({ { "p_action", argOr(a, "action", "status") } });
        break;
    case TravelOperation::fillGeography: {
        const QString id = requireText(a, "id");
        const QString table = isExactlyTrue(arg(a, "visit")) ? QStringLiteral("place_visits") : QStringLiteral("places");
        const Json cityArgument = arg(a, "city");
        const Json countryArgument = arg(a, "country");
        if ((!cityArgument.is_null() && !cityArgument.is_string())
            || (!countryArgument.is_null() && !countryArgument.is_string()))
            throw ArgumentError(QStringLiteral("Invalid geography"));
        const QString city = cityArgument.is_string() ? trimText(toQString(cityArgument)) : QString();
        const QString country = countryArgument.is_string() ? trimText(toQString(countryArgument)).toUpper() : QString();
        static const QRegularExpression countryPattern(QStringLiteral("^[A-Z]{2}$"));
        if (city.size() > 200 || (!country.isEmpty() && !countryPattern.match(country).hasMatch()))
            throw ArgumentError(QStringLiteral("Invalid geography"));

        const Json row = co_await client->from(table)
                             .select(QStringLiteral("id,latitude,longitude,city,country"))
                             .eq(QStringLiteral("id"), id)
                             .eq(QStringLiteral("owner_id"), owner)
                             .maybeSingle()
                             .execute();
        if (!row.is_object())
            co_return Json(nullptr);
        // The place was moved meanwhile: its old geography would be wrong for the new spot.
        if (!sameNumber(arg(row, "latitude"), arg(a, "latitude")) || !sameNumber(arg(row, "longitude"), arg(a, "longitude")))
            co_return Json(nullptr);
        Json change = Json::object();
        if (trimText(rowText(row, "city")).isEmpty() && !city.isEmpty())
            change["city"] = toJson(city);
        if (trimText(rowText(row, "country")).isEmpty() && !country.isEmpty())
            change["country"] = toJson(country);
        if (change.empty())
            co_return row;
        supabase::FilterBuilder update = client->from(table).update(change);
        update.eq(QStringLiteral("id"), id).eq(QStringLiteral("owner_id"), owner);
        guardEqual(update, QStringLiteral("latitude"), arg(row, "latitude"));
        guardEqual(update, QStringLiteral("longitude"), arg(row, "longitude"));
        guardEqual(update, QStringLiteral("city"), arg(row, "city"));
        guardEqual(update, QStringLiteral("country"), arg(row, "country"));
        update.select(QStringLiteral("id,city,country")).maybeSingle();
        co_return co_await update.execute();
    }

    case TravelOperation::profilePhoto: {
        ProfilePhotoStore photos(client);
        co_return co_await photos.load(optionalText(a, "user_id"));
    }
    case TravelOperation::saveProfilePhoto: {
        const QString expected = requireText(a, "user_id");
        const QByteArray bytes = bytesArgument(arg(a, "bytes"));
        ProfilePhotoStore photos(client);
        co_await photos.save(bytes, expected);
        co_return Json(nullptr);
    }
    case TravelOperation::profilePhotoVisibility: {
        const QString expected = requireText(a, "user_id");
        ProfilePhotoStore photos(client);
        co_await photos.visibility(isExactlyTrue(arg(a, "visible")), expected);
        co_return Json(nullptr);
    }
    case TravelOperation::deleteProfilePhoto: {
        const QString expected = requireText(a, "user_id");
        ProfilePhotoStore photos(client);
        co_await photos.remove(expected);
        co_return Json(nullptr);
    }

    case TravelOperation::deleteCollectionFilter:
        procedure = QStringLiteral("delete_collection_filter");
        parameters = params({ { "p_id", arg(a, "id") }, { "p_category", isExactlyTrue(arg(a, "category")) } });
        break;
    case TravelOperation::renameCollection: {
        const QString id = requireText(a, "id");
        const QString name = trimText(requireText(a, "name"));
        const bool tag = isExactlyTrue(arg(a, "category"));
        const int limit = tag ? 80 : 120;
        if (name.isEmpty() || codePointCount(name) > limit)
            throw ArgumentError(QStringLiteral("Invalid name"));
        Json change = Json::object();
        change["name"] = toJson(name);
        const Json icon = arg(a, "icon");
        if (!icon.is_null())
            change["icon"] = icon;
        co_return co_await client->from(tag ? QStringLiteral("user_tags") : QStringLiteral("collections"))
            .update(change)
            .eq(QStringLiteral("id"), id)
            .select(QStringLiteral("id,name,icon"))
            .single()
            .execute();
    }
    case TravelOperation::loadTags:
        co_return co_await client->from(QStringLiteral("user_tags"))
            .select(QStringLiteral("id,name,icon"))
            .order(QStringLiteral("name"), newestFirst())
            .execute();
    case TravelOperation::saveTag: {
        const QString name = trimText(requireText(a, "name"));
        Json row = Json::object();
        row["name"] = toJson(name);
        row["icon"] = arg(a, "icon");
        const std::optional<QString> id = optionalText(a, "id");
        if (id && !id->isEmpty())
            co_return co_await client->from(QStringLiteral("user_tags"))
                .update(row)
                .eq(QStringLiteral("id"), *id)
                .select(QStringLiteral("id,name,icon"))
                .single()
                .execute();
        co_return co_await client->from(QStringLiteral("user_tags"))
            .insert(row)
            .select(QStringLiteral("id,name,icon"))
            .single()
            .execute();
    }
    case TravelOperation::deleteTag: {
        const QString id = requireText(a, "id");
        confirmDeleted(co_await client->from(QStringLiteral("user_tags"))
                           .remove()
                           .eq(QStringLiteral("id"), id)
                           .select(QStringLiteral("id"))
                           .maybeSingle()
                           .execute());
        co_return Json(nullptr);
    }

    case TravelOperation::removePhoto: {
        const QString path = requireText(a, "path");
        const Json removal
            = params({ { "p_id", arg(a, "id") }, { "p_path", toJson(path) }, { "p_kind", argOr(a, "kind", "place") } });
        const Json answer = co_await client->rpc(QStringLiteral("remove_place_photo"), removal).execute();
        // Another place or tour stop may show the same stored photo; it stays while one does.
        const QStringList paths { path };
        co_await removeUnreferencedPhotos(paths);
        co_return answer;
    }
    case TravelOperation::removeImportedPhoto: {
        const Json id = arg(a, "id");
        const Json removal = params({ { "p_id", id }, { "p_url", arg(a, "url") } });
        const Json answer = co_await client->rpc(QStringLiteral("remove_imported_place_photo"), removal).execute();
        if (!answer.is_string() || answer != id)
            throw StateError(QStringLiteral("Photo removal not confirmed"));
        co_return answer;
    }

    case TravelOperation::sharingRequests:
        procedure = QStringLiteral("sharing_requests");
        break;
    case TravelOperation::respondShareRequest:
        procedure = QStringLiteral("respond_share_request");
        parameters = params({ { "p_kind", arg(a, "kind") },
                                                                 { "p_id", arg(a, "id") },
                                                                 { "p_accept", arg(a, "accept") } });
        break;
    case TravelOperation::cancelShare:
        procedure = QStringLiteral("cancel_share");
        parameters = params({ { "p_kind", arg(a, "kind") },
                                                        { "p_id", arg(a, "id") },
                                                        { "p_recipient_id", arg(a, "recipient_id") } });
        break;
    case TravelOperation::shareContent: {
        const Json kind = arg(a, "kind");
        const Json content = kind == Json("archive") ? toJson(owner) : arg(a, "id");
        procedure = QStringLiteral("request_share");
        parameters = params({ { "p_kind", kind },
                                                         { "p_content", content },
                                                         { "p_recipient", arg(a, "recipient_id") },
                                                         { "p_permission", argOr(a, "permission", "copy") },
                                                         { "p_label", arg(a, "recipient_label") } });
        break;
    }
    case TravelOperation::contentShares: {
        const Json kind = arg(a, "kind");
        QString column;
        QString value;
        if (kind == Json("archive")) {
            column = QStringLiteral("archive_owner_id");
            value = owner;
        } else {
            column = kind == Json("tag") ? QStringLiteral("tag_id")
                : kind == Json("place")  ? QStringLiteral("place_id")
                                         : QStringLiteral("collection_id");
            value = requireText(a, "id");
        }
        co_return co_await client->from(QStringLiteral("content_shares"))
            .select(QStringLiteral("id,recipient_id,recipient_label,status"))
            .eq(column, value)
            .execute();
    }
    case TravelOperation::deleteContentShare: {
        const QString id = requireText(a, "id");
        confirmDeleted(co_await client->from(QStringLiteral("content_shares"))
                           .remove()
                           .eq(QStringLiteral("id"), id)
                           .select(QStringLiteral("id"))
                           .maybeSingle()
                           .execute());
        co_return Json(nullptr);
    }
    case TravelOperation::receivedContent:
        procedure = QStringLiteral("received_content");
        break;
    case TravelOperation::receivedTours:
        procedure = QStringLiteral("received_tours");
        break;
    case TravelOperation::findUsers:
        procedure = QStringLiteral("find_sharing_users");
        parameters = params({ { "p_query", arg(a, "query") } });
        break;
    case TravelOperation::sharingHistory:
        procedure = QStringLiteral("sharing_history");
        parameters = params({ { "p_offset", argOr(a, "offset", 0) } });
        break;

    case TravelOperation::shares:
        procedure = QStringLiteral("tour_share_recipients");
        parameters = params({ { "p_tour", arg(a, "tour_id") } });
        break;
    case TravelOperation::share:
        procedure = QStringLiteral("request_share");
        parameters = params({ { "p_kind", "tour" },
                                                         { "p_content", arg(a, "tour_id") },
                                                         { "p_recipient", arg(a, "recipient_id") },
                                                         { "p_permission", argOr(a, "permission", "copy") },
                                                         { "p_label", arg(a, "recipient_label") } });
        break;
    case TravelOperation::revokeShare: {
        const QString tour = requireText(a, "tour_id");
        const QString id = requireText(a, "id");
        // Built before the await: GCC 12 cannot keep an initializer list alive across one.
        const QStringList active { QStringLiteral("accepted"), QStringLiteral("pending") };
        const Json revoked = co_await client->from(QStringLiteral("tour_shares"))
                                 .remove()
                                 .eq(QStringLiteral("tour_id"), tour)
                                 .eq(QStringLiteral("id"), id)
                                 .eq(QStringLiteral("owner_id"), owner)
                                 .in(QStringLiteral("status"), active)
                                 .select(QStringLiteral("id"))
                                 .maybeSingle()
                                 .execute();
        if (!revoked.is_object())
            throw StateError(QStringLiteral("Share is no longer active"));
        co_return Json(nullptr);
    }
    case TravelOperation::createInvite:
        procedure = QStringLiteral("create_tour_invite");
        parameters = params({ { "p_tour_id", arg(a, "tour_id") },
                                                              { "p_permission", argOr(a, "permission", "copy") } });
        break;
    case TravelOperation::listInvites:
        procedure = QStringLiteral("my_tour_invites");
        parameters = params({ { "p_tour_id", arg(a, "tour_id") } });
        break;
    case TravelOperation::revokeInvite:
        procedure = QStringLiteral("revoke_tour_invite");
        parameters = params({ { "p_id", arg(a, "id") } });
        break;
    case TravelOperation::acceptInvite:
        procedure = QStringLiteral("accept_tour_invite");
        parameters = params({ { "p_token", arg(a, "token") } });
        break;

    case TravelOperation::registerPushDevice:
        procedure = QStringLiteral("register_push_device");
        parameters = params({ { "p_installation", arg(a, "installation") },
                                                                { "p_token", arg(a, "token") },
                                                                { "p_environment", arg(a, "environment") },
                                                                { "p_language", arg(a, "language") },
                                                                { "p_user", arg(a, "user_id") } });
        break;
    case TravelOperation::unregisterPushDevice:
        procedure = QStringLiteral("unregister_push_device");
        parameters = params({ { "p_installation", arg(a, "installation") } });
        break;

    case TravelOperation::nearbyVisibility:
        procedure = QStringLiteral("nearby_visibility");
        parameters = params({ { "p_enabled", arg(a, "enabled") } });
        break;
    case TravelOperation::nearbyCloudVisibility:
        procedure = QStringLiteral("nearby_cloud_visibility");
        parameters = params({ { "p_enabled", arg(a, "enabled") },
                                                                   { "p_latitude", arg(a, "latitude") },
                                                                   { "p_longitude", arg(a, "longitude") } });
        break;
    case TravelOperation::nearbyCloudState:
        procedure = QStringLiteral("nearby_cloud_state");
        break;
    case TravelOperation::nearbyCloudUsers:
        procedure = QStringLiteral("nearby_cloud_users");
        break;
    case TravelOperation::resolveNearby:
        procedure = QStringLiteral("resolve_nearby");
        parameters = params({ { "p_token", arg(a, "token") } });
        break;

    case TravelOperation::importPlaces:
        co_return co_await importPlaces(arg(a, "rows"), std::move(callbacks));
    case TravelOperation::importGallery:
        co_return co_await importGallery(arguments, std::move(callbacks));
    case TravelOperation::galleryCheckpoint: {
        const std::shared_ptr<PreferencesStore> preferences = travelPreferences();
        if (!preferences)
            throw StateError(QStringLiteral("Gallery device unavailable"));
        QString device = preferences->getString(kGalleryDeviceKey).value_or(QString());
        if (device.isEmpty()) {
            device = uuidV4();
            co_await preferences->setString(kGalleryDeviceKey, device);
        }
        if (currentUserId() != owner)
            throw StateError(QStringLiteral("Account changed"));
        const Json checkpointValue = arg(a, "checkpoint_id");
        std::optional<QString> checkpoint;
        if (!checkpointValue.is_null()) {
            if (!checkpointValue.is_string() || !canonicalUuid(toQString(checkpointValue)))
                throw FormatError(QStringLiteral("Invalid gallery checkpoint"));
            checkpoint = toQString(checkpointValue);
        }
        const Json action = arg(a, "action");
        const QString table = QStringLiteral("gallery_checkpoints");
        if (action == Json("list")) {
            const Json offsetValue = arg(a, "offset");
            qint64 offset = offsetValue.is_number_integer() ? offsetValue.get<qint64>() : 0;
            offset = std::clamp<qint64>(offset, 0, 100000);
            co_return co_await client->from(table)
                .select(QStringLiteral("device_id,header:payload->header"))
                .eq(QStringLiteral("owner_id"), owner)
                .eq(QStringLiteral("payload->>kind"), QStringLiteral("history"))
                .order(QStringLiteral("payload->header->>started_at"), newestFirst())
                .order(QStringLiteral("device_id"), newestFirst())
                .range(int(offset), int(offset) + 49)
                .execute();
        }
        if (action == Json("delete")) {
            // This device's own row is its live checkpoint, never an archived analysis.
            if (!checkpoint || checkpoint->compare(device, Qt::CaseInsensitive) == 0)
                throw StateError(QStringLiteral("Only an archived analysis can be removed"));
            confirmDeleted(co_await client->from(table)
                               .remove()
                               .eq(QStringLiteral("owner_id"), owner)
                               .eq(QStringLiteral("device_id"), *checkpoint)
                               .eq(QStringLiteral("payload->>kind"), QStringLiteral("history"))
                               .select(QStringLiteral("device_id"))
                               .maybeSingle()
                               .execute());
            co_return Json(nullptr);
        }
        if (action == Json("load")) {
            const Json row = co_await client->from(table)
                                 .select(QStringLiteral("payload"))
                                 .eq(QStringLiteral("owner_id"), owner)
                                 .eq(QStringLiteral("device_id"), checkpoint.value_or(device))
                                 .maybeSingle()
                                 .execute();
            co_return row.is_object() ? arg(row, "payload") : Json(nullptr);
        }
        Json row = Json::object();
        row["owner_id"] = toJson(owner);
        row["device_id"] = toJson(checkpoint.value_or(device));
        row["payload"] = arg(a, "payload");
        supabase::UpsertOptions upsert;
        upsert.onConflict = QStringLiteral("owner_id,device_id");
        co_await client->from(table).upsert(row, upsert).execute();
        co_return Json(nullptr);
    }

    case TravelOperation::journal: {
        // The four reads go out together.
        QCoro::Task<Json> home = client->from(QStringLiteral("travel_settings"))
                                     .select()
                                     .eq(QStringLiteral("owner_id"), owner)
                                     .maybeSingle()
                                     .execute();
        QCoro::Task<Json> visits = client->from(QStringLiteral("place_visits"))
                                       .select()
                                       .order(QStringLiteral("visited_on"), newestFirst())
                                       .execute();
        QCoro::Task<Json> trips = client->from(QStringLiteral("travel_trips"))
                                      .select()
                                      .order(QStringLiteral("started_on"), newestFirst())
                                      .execute();
        QCoro::Task<Json> legs = client->from(QStringLiteral("travel_legs"))
                                     .select()
                                     .order(QStringLiteral("traveled_on"), newestFirst())
                                     .execute();
        Json answer = Json::object();
        answer["home"] = co_await std::move(home);
        answer["visits"] = co_await std::move(visits);
        answer["trips"] = co_await std::move(trips);
        answer["legs"] = co_await std::move(legs);
        co_return answer;
    }
    case TravelOperation::saveTravelSettings: {
        Json row = arguments;
        row["owner_id"] = toJson(owner);
        supabase::UpsertOptions upsert;
        upsert.onConflict = QStringLiteral("owner_id");
        co_await client->from(QStringLiteral("travel_settings")).upsert(row, upsert).execute();
        co_return Json(nullptr);
    }
    case TravelOperation::recordTrip:
        procedure = QStringLiteral("record_trip");
        parameters = arguments;
        break;
    case TravelOperation::deleteTrip:
    case TravelOperation::deleteVisit: {
        const QString id = requireText(a, "id");
        const QString table
            = operation == TravelOperation::deleteTrip ? QStringLiteral("travel_trips") : QStringLiteral("place_visits");
        confirmDeleted(co_await client->from(table)
                           .remove()
                           .eq(QStringLiteral("id"), id)
                           .select(QStringLiteral("id"))
                           .maybeSingle()
                           .execute());
        co_return Json(nullptr);
    }
    case TravelOperation::addVisit:
        co_await client->from(QStringLiteral("place_visits")).insert(arguments).execute();
        co_return Json(nullptr);

    case TravelOperation::profile:
        co_return co_await client->from(QStringLiteral("sharing_profiles"))
            .select()
            .eq(QStringLiteral("user_id"), owner)
            .maybeSingle()
            .execute();
    case TravelOperation::saveProfile: {
        Json row = arguments;
        row["user_id"] = toJson(owner);
        supabase::UpsertOptions upsert;
        upsert.onConflict = QStringLiteral("user_id");
        co_await client->from(QStringLiteral("sharing_profiles")).upsert(row, upsert).execute();
        co_return Json(nullptr);
    }
    }
    if (procedure.isEmpty())
        throw ArgumentError(QStringLiteral("Unknown operation"));
    co_return co_await client->rpc(procedure, parameters).execute(timeout);
}

} // namespace orvanta
