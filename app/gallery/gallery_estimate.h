#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace orvanta {

// The remaining time of a running analysis or AI review.
struct GalleryEstimate {
    // None while the time cannot be estimated yet. A rate counts only when it is finite and above 0.
    static std::optional<std::chrono::seconds> remaining(bool cloudRun, int completed,
        std::optional<double> observedSeconds, std::optional<double> preparationSeconds, int prepared,
        std::optional<double> meanSeconds, int total);

    // "~ 1:02:03": hours, then minutes and seconds with two digits.
    static QString durationText(std::chrono::seconds duration);
};

} // namespace orvanta
