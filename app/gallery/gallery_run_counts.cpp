/*
 * Turns the counters of a gallery run into checkpoint JSON and back. A count or real that is
 * absent or null falls back to a default, while one of the wrong kind raises TypeError before the
 * caller receives anything; flags never raise. Counts travel as 64-bit values and are narrowed to
 * int only after clamping.
 */
#include "gallery/gallery_run_counts.h"

#include "core/errors.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>

namespace orvanta {

namespace {

const QString kInvalidCountsCheckpoint = QStringLiteral("Invalid gallery checkpoint");

// A stored count: integers as they are, reals truncated; none when absent or null; TypeError for
// any other kind.
std::optional<qint64> storedCount(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        // Below 9e15 a double holds each whole number exactly, so the conversion cannot overflow:
        // 12.9 gives 12, while NaN, infinity and 1e16 fall through to the throw.
        const double value = it->get<double>();
        if (std::isfinite(value) && std::abs(value) < 9e15)
            return qint64(std::trunc(value));
    }
    throw TypeError(kInvalidCountsCheckpoint);
}

bool storedFlag(const Json& object, const char* key)
{
    const auto it = object.find(key);
    // Only a JSON true counts; 1 or "true" reads as false.
    return it != object.end() && *it == Json(true);
}

int clampedCount(qint64 value)
{
    // Clamping before the cast keeps 3000000000 from wrapping: it becomes INT_MAX, and -5 becomes
    // 0.
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

} // namespace

std::optional<double> galleryStoredReal(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw TypeError(kInvalidCountsCheckpoint);
    return it->get<double>();
}

void GalleryRunCounts::writeTo(Json& payload) const
{
    payload["next"] = next;
    payload["cloud_done"] = cloudDone;
    payload["total"] = total;
    payload["finished"] = finished;
    // Left out when false, which storedFlag() reads back as false.
    if (manualStop)
        payload["manual_stop"] = true;
    if (stopPending)
        payload["stop_pending"] = true;
    payload["failed"] = failed;
    payload["read_failed"] = readFailed;
    if (preparationSeconds)
        payload["preparation_seconds"] = *preparationSeconds;
}

GalleryRunCounts GalleryRunCounts::read(const Json& payload, int photoCount)
{
    GalleryRunCounts counts;
    const qint64 next = std::clamp<qint64>(storedCount(payload, "next").value_or(0), 0, photoCount);
    counts.next = int(next);
    // Without a stored value this takes the clamped `next`: a stored next of 80 with photoCount 50
    // gives 50 for both.
    counts.cloudDone = clampedCount(storedCount(payload, "cloud_done").value_or(next));
    counts.total = clampedCount(storedCount(payload, "total").value_or(photoCount));
    counts.failed = clampedCount(storedCount(payload, "failed").value_or(0));
    counts.readFailed = clampedCount(storedCount(payload, "read_failed").value_or(0));
    counts.preparationSeconds = galleryStoredReal(payload, "preparation_seconds");
    counts.finished = storedFlag(payload, "finished");
    counts.manualStop = storedFlag(payload, "manual_stop");
    counts.stopPending = storedFlag(payload, "stop_pending");
    return counts;
}

} // namespace orvanta
