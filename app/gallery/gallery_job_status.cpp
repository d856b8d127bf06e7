/*
 * Turns the JSON answers of the recognition job into checked values. The two status readers share
 * one rule: a field of the wrong kind throws the same FormatError, while an absent or null one
 * falls back to a default. Result rows are read more leniently, since text of the wrong kind
 * counts as missing there and leads to no key instead of an exception. The functions keep no state
 * between calls.
 */
#include "gallery/gallery_job_status.h"

#include "core/errors.h"

#include <cmath>

namespace orvanta {

namespace {

const QString kInvalidStatus = QStringLiteral("Invalid gallery job status");

double statusNumber(const Json& status, const char* key)
{
    const auto it = status.find(key);
    if (it == status.end() || it->is_null())
        return 0;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw FormatError(kInvalidStatus);
    return it->get<double>();
}

QString rowText(const Json& row, const char* key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? toQString(*it) : QString();
}

} // namespace

GalleryJobProgress galleryJobProgress(const Json& status)
{
    GalleryJobProgress progress;
    const Json state = status.value("status", Json(nullptr));
    if (!state.is_null() && !state.is_string())
        throw FormatError(kInvalidStatus);
    progress.state = state.is_string() ? toQString(state) : QString();
    progress.done = statusNumber(status, "done");
    progress.total = statusNumber(status, "total");
    progress.failed = statusNumber(status, "failed");
    progress.uploaded = statusNumber(status, "uploaded");
    // Absent and null both leave the optionals unset, so a caller can tell "no estimate" from an
    // estimate of 0.
    const Json mean = status.value("mean_seconds", Json(nullptr));
    const Json blocked = status.value("blocked_until", Json(nullptr));
    if ((!mean.is_null() && !mean.is_number()) || (!blocked.is_null() && !blocked.is_string()))
        throw FormatError(kInvalidStatus);
    if (mean.is_number())
        progress.meanSeconds = mean.get<double>();
    if (blocked.is_string())
        progress.blockedUntil = toQString(blocked);
    return progress;
}

bool galleryJobSealed(const Json& status)
{
    const Json sealed = status.value("sealed", Json(false));
    if (!sealed.is_boolean() && !sealed.is_null())
        throw FormatError(kInvalidStatus);
    // Null passes the check above but is not equal to true, so it reads as false without a
    // conversion.
    return sealed == Json(true);
}

std::optional<QString> galleryResultKey(
    const Json& row, const QHash<QString, QString>& sources, bool onSourceDevice)
{
    const QString token = rowText(row, "source_token");
    const QString digest = rowText(row, "digest");
    // The token wins over the digest. With an unknown token and a known digest, the digest's photo
    // is returned, even on another device.
    if (!token.isEmpty() && sources.contains(token))
        return sources.value(token);
    if (!digest.isEmpty() && sources.contains(digest))
        return sources.value(digest);
    if (!onSourceDevice && !token.isEmpty())
        return QStringLiteral("remote:") + token;
    return std::nullopt;
}

} // namespace orvanta
