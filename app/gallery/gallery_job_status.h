#pragma once

#include "core/json.h"

#include <QHash>
#include <QString>
#include <optional>

namespace orvanta {

// What one status answer of the recognition job says about its progress. FormatError "Invalid
// gallery job status" when "status" is neither absent, null nor text, when a count is neither absent,
// null nor a finite number, or when "mean_seconds" or "blocked_until" has the wrong type; an absent
// or null count reads as 0.
struct GalleryJobProgress {
    QString state; // "running", "paused", "interrupted", "done", …; empty without one
    double done = 0;
    double total = 0;
    double failed = 0;
    double uploaded = 0;
    std::optional<double> meanSeconds;
    std::optional<QString> blockedUntil;
};
GalleryJobProgress galleryJobProgress(const Json& status);

// Whether the status says the job takes no further photos: "sealed" true; false when it is absent,
// null or false. FormatError "Invalid gallery job status" for any other value.
bool galleryJobSealed(const Json& status);

// The photo a result row belongs to: the photo key its "source_token", else its "digest", was
// announced under (`sources`); on another device than the analysis's own, an unknown token names
// the remote photo "remote:<token>". None otherwise.
std::optional<QString> galleryResultKey(
    const Json& row, const QHash<QString, QString>& sources, bool onSourceDevice);

} // namespace orvanta
