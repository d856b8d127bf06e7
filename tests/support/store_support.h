#pragma once

#include "core/errors.h"
#include "models/photo_draft.h"
#include "models/place.h"
#include "services/places_store.h"
#include "supabase.h"

#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

// Reaches the stop writer, which the operation catalogue otherwise calls for group tours.
struct PlacesStoreTestAccess {
    static QCoro::Task<Json> writeTourStops(SupabasePlacesStore& store, QList<Json> stops,
        SupabasePlacesStore::StopSender send, std::optional<QString> request)
    {
        return store.writeTourStops(std::move(stops), std::move(send), std::move(request));
    }
};

namespace test {

// The message of the error a task ends with, or "" when it succeeds; `Type` must match.
template <typename Type, typename T> QString failureOf(QCoro::Task<T>&& task)
{
    try {
        supabase::test::await(std::move(task));
    } catch (const Type& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("unexpected error: ") + QString::fromUtf8(error.what());
    }
    return {};
}

inline PhotoDraft jpegDraft(QByteArray bytes = QByteArrayLiteral("\xff\xd8\xff jpeg bytes"),
    std::optional<PlacePoint> point = std::nullopt, std::optional<QString> capturedAt = std::nullopt)
{
    PhotoDraft draft;
    draft.bytes = std::move(bytes);
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    draft.point = point;
    draft.capturedAt = capturedAt;
    return draft;
}

inline SavedPlace manualPlace(
    const QString& name = QStringLiteral("Colosseo"), double latitude = 41.8902, double longitude = 12.4922)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, longitude };
    return place;
}

} // namespace test
} // namespace orvanta
