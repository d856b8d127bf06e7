/*
 * Sorts the photos still open to recognition by whether a candidate already gives a location clue
 * for them, and answers which to review and how many there are per country. prepare builds the
 * plan in slices on the event loop and returns an empty one if it is cancelled. The two queries
 * walk the unhinted list before the hinted one and identify a photo by its source token.
 */
#include "gallery/gallery_recognition_plan.h"

#include "core/async.h"
#include "services/country_reference.h"

#include <QCoroTimer>
#include <QSet>
#include <QTimer>
#include <chrono>

namespace orvanta {

namespace {

// One clue is enough. Text made only of blanks does not count.
bool hasLocationClue(const GalleryCandidate& candidate)
{
    return candidate.capturePosition || candidate.place || !candidate.name.trimmed().isEmpty()
        || !candidate.query.trimmed().isEmpty() || !candidate.region.trimmed().isEmpty();
}

} // namespace

GalleryRecognitionPlan::GalleryRecognitionPlan(QList<GalleryUnidentifiedPhoto> hinted,
    QList<GalleryUnidentifiedPhoto> unhinted, GalleryPhotoCountries countriesByPhoto)
    : m_hinted(std::move(hinted))
    , m_unhinted(std::move(unhinted))
    , m_countries(std::move(countriesByPhoto))
{ }

// The analysis is held by reference and read again after the pauses, so the caller must keep it
// alive until the task ends.
QCoro::Task<GalleryRecognitionPlan> GalleryRecognitionPlan::prepare(
    const GalleryAnalysis& analysis, std::function<bool()> isActive)
{
    if (!isActive())
        co_return GalleryRecognitionPlan();
    const QList<GalleryUnidentifiedPhoto> targets = analysis.recognitionTargets();
    QSet<QString> hintedTokens;
    for (const GalleryCandidateRef& candidate : analysis.candidates)
        if (hasLocationClue(*candidate))
            for (const GalleryPhotoRef& photo : std::as_const(candidate->photos))
                hintedTokens.insert(GalleryUnidentifiedPhoto::tokenFor(photo));
    QList<GalleryUnidentifiedPhoto> hinted;
    QList<GalleryUnidentifiedPhoto> unhinted;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (!isActive())
            co_return GalleryRecognitionPlan();
        (hintedTokens.contains(targets[i].sourceToken) ? hinted : unhinted) << targets[i];
        // A zero sleep goes back to the event loop. With 300 targets this happens after 128 and
        // 256, and isActive is asked again before the next target.
        if ((i + 1) % kYieldEvery == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    if (!isActive())
        co_return GalleryRecognitionPlan();
    co_return GalleryRecognitionPlan(
        std::move(hinted), std::move(unhinted), galleryPhotoCountries(analysis.candidates, targets));
}

QList<GalleryUnidentifiedPhoto> GalleryRecognitionPlan::reviewTargets(
    const std::optional<QString>& country) const
{
    // The request is converted once, so the loop compares codes with codes.
    const std::optional<QString> wanted
        = country ? std::optional<QString>(countryCode(*country)) : std::nullopt;
    QList<GalleryUnidentifiedPhoto> targets;
    QSet<QString> tokens;
    for (const auto* list : { &m_unhinted, &m_hinted }) {
        for (const GalleryUnidentifiedPhoto& photo : *list) {
            if (wanted && m_countries.value(photo.sourceToken) != *wanted)
                continue;
            if (tokens.contains(photo.sourceToken))
                continue;
            tokens.insert(photo.sourceToken);
            targets << photo;
        }
    }
    return targets;
}

QList<std::pair<QString, int>> GalleryRecognitionPlan::countryCounts() const
{
    QList<std::pair<QString, int>> counts;
    QHash<QString, qsizetype> at;
    QSet<QString> tokens;
    for (const auto* list : { &m_unhinted, &m_hinted }) {
        for (const GalleryUnidentifiedPhoto& photo : *list) {
            // Skips repeats as reviewTargets does, so the counts add up to the size of its
            // unfiltered list.
            if (tokens.contains(photo.sourceToken))
                continue;
            tokens.insert(photo.sourceToken);
            const QString code = m_countries.value(photo.sourceToken);
            // Codes keep the order in which they first appear: IT, FR, IT gives IT 2, then FR 1. A
            // photo with no known country is counted under the default value of the map.
            auto found = at.constFind(code);
            if (found == at.cend()) {
                found = at.insert(code, counts.size());
                counts.append({ code, 0 });
            }
            ++counts[*found].second;
        }
    }
    return counts;
}

} // namespace orvanta
