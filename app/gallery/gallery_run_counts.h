#pragma once

#include "core/json.h"

#include <optional>

namespace orvanta {

// How far a gallery analysis has come and how it was stopped: what the checkpoint keeps of a run
// so that a restored page carries on where it was.
struct GalleryRunCounts {
    // Photos handed to the analysis (announced to the job, or analysed one by one).
    int next = 0;
    // Photos the job has finished.
    int cloudDone = 0;
    int total = 0;
    int failed = 0;
    // Photos whose file could not be read.
    int readFailed = 0;
    bool finished = false;
    // The user stopped the run; `stopPending` while the job has not confirmed the stop.
    bool manualStop = false;
    bool stopPending = false;
    std::optional<double> preparationSeconds;

    // Adds the counts to a checkpoint payload, keys in the order the payload keeps them.
    void writeTo(Json& payload) const;
    // Reads the counts of a stored payload whole, before anything is taken: counts as integers or
    // reals (truncated), clamped to what they may be (`next` to `photoCount`); absent ones as a
    // new run has them. TypeError "Invalid gallery checkpoint" for a value of another kind.
    static GalleryRunCounts read(const Json& payload, int photoCount);
};

// A stored real: none when absent or null; TypeError "Invalid gallery checkpoint" when it is not
// a finite number.
std::optional<double> galleryStoredReal(const Json& object, const char* key);

} // namespace orvanta
