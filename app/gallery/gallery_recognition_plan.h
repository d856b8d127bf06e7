#pragma once

#include "gallery/gallery_analysis.h"
#include "gallery/gallery_countries.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace orvanta {

// The photos an AI review could still look at: those without any location clue first, then those
// with one, and the country of each.
class GalleryRecognitionPlan {
public:
    static constexpr int kYieldEvery = 128;

    GalleryRecognitionPlan() = default;
    GalleryRecognitionPlan(QList<GalleryUnidentifiedPhoto> hinted, QList<GalleryUnidentifiedPhoto> unhinted,
        GalleryPhotoCountries countriesByPhoto = {});

    // Empty as soon as `isActive` turns false; gives way to other work every 128 targets.
    static QCoro::Task<GalleryRecognitionPlan> prepare(
        const GalleryAnalysis& analysis, std::function<bool()> isActive);

    const QList<GalleryUnidentifiedPhoto>& unhintedPhotos() const { return m_unhinted; }
    const QList<GalleryUnidentifiedPhoto>& hintedPhotos() const { return m_hinted; }
    const GalleryPhotoCountries& countriesByPhoto() const { return m_countries; }

    // Every photo once, unhinted first; only those of `country` when one is given.
    QList<GalleryUnidentifiedPhoto> reviewTargets(const std::optional<QString>& country = std::nullopt) const;
    QList<std::pair<QString, int>> countryCounts() const;

private:
    QList<GalleryUnidentifiedPhoto> m_hinted;
    QList<GalleryUnidentifiedPhoto> m_unhinted;
    GalleryPhotoCountries m_countries;
};

} // namespace orvanta
