/*
 * Estimates the time left for a run from per-photo rates and formats a duration as text. Rates
 * pass through counting() first, so the arithmetic never sees a zero, negative or non-finite one.
 * A local run needs the preparation rate alone, while a cloud run takes the longer of preparing
 * and processing.
 */
#include "gallery/gallery_estimate.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

std::optional<double> counting(std::optional<double> rate)
{
    if (rate && std::isfinite(*rate) && *rate > 0)
        return rate;
    return std::nullopt;
}

std::chrono::seconds wholeSeconds(double seconds)
{
    // Rounds up, so 0.2 s of work still shows as 1 s.
    return std::chrono::seconds(static_cast<long long>(std::ceil(seconds)));
}

} // namespace

std::optional<std::chrono::seconds> GalleryEstimate::remaining(bool cloudRun, int completed,
    std::optional<double> observedSeconds, std::optional<double> preparationSeconds, int prepared,
    std::optional<double> meanSeconds, int total)
{
    const long long left = static_cast<long long>(total) - completed;
    const long long leftPositive = std::max(left, 0LL);
    const std::optional<double> observed = counting(observedSeconds);
    const std::optional<double> preparation = counting(preparationSeconds);
    const std::optional<double> mean = counting(meanSeconds);
    if (!cloudRun) {
        if (left <= 0)
            return std::chrono::seconds(0);
        if (preparation)
            return wholeSeconds(double(leftPositive) * *preparation);
        return std::nullopt;
    }
    std::optional<double> rate = observed;
    if (!rate && mean)
        rate = std::max(*mean / 4, 0.05);
    const long long unprepared = static_cast<long long>(total) - prepared;
    // Unknown rates matter only while their kind of work is left, so value_or(0) below multiplies
    // zero items.
    if ((unprepared > 0 && !preparation) || (left > 0 && !rate))
        return std::nullopt;
    const double preparationTime = double(std::max(unprepared, 0LL)) * preparation.value_or(0);
    const double processingTime = double(leftPositive) * rate.value_or(0);
    // With 10 items left, a mean of 8 and 5 unprepared at 3 s: max(15, 10 * 2) + 60 = 80 s.
    const double extra = !observed && left > 0 ? 60 : 0;
    return wholeSeconds(std::max(preparationTime, processingTime) + extra);
}

QString GalleryEstimate::durationText(std::chrono::seconds duration)
{
    const long long total = std::max<long long>(duration.count(), 0);
    return QStringLiteral("~ %1:%2:%3")
        .arg(total / 3600)
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace orvanta
