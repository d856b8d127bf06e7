/*
 * Packs a photo draft into a JSON object and rebuilds it; bytes, extension and MIME type are
 * required on reading, while point and capture time may be missing.
 */
#include "models/photo_draft.h"

namespace orvanta {

Json PhotoDraft::toPendingValue() const
{
    Json value = Json::object();
    value["bytes"] = Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()));
    value["extension"] = toJson(extension);
    value["mime_type"] = toJson(mimeType);
    // Without a point both keys are left out, not written as null.
    if (point) {
        value["latitude"] = point->latitude;
        value["longitude"] = point->longitude;
    }
    if (capturedAt)
        value["captured_at"] = toJson(*capturedAt);
    return value;
}

std::optional<PhotoDraft> PhotoDraft::fromPendingValue(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto bytes = value.find("bytes");
    const auto extension = value.find("extension");
    const auto mimeType = value.find("mime_type");
    // The types are checked first because get_binary throws on a value that is not binary.
    if (bytes == value.end() || !bytes->is_binary() || extension == value.end() || !extension->is_string()
        || mimeType == value.end() || !mimeType->is_string())
        return std::nullopt;
    PhotoDraft draft;
    const auto& binary = bytes->get_binary();
    // This copies the bytes, so the draft does not depend on `value` living on.
    draft.bytes = QByteArray(reinterpret_cast<const char*>(binary.data()), qsizetype(binary.size()));
    draft.extension = toQString(*extension);
    draft.mimeType = toQString(*mimeType);
    const auto latitude = optionalNumber(value, "latitude");
    const auto longitude = optionalNumber(value, "longitude");
    // A lone latitude or longitude gives no point.
    if (latitude && longitude)
        draft.point = PlacePoint { *latitude, *longitude };
    draft.capturedAt = optionalString(value, "captured_at");
    return draft;
}

} // namespace orvanta
