/*
 * Gives each photo token one country code and tallies the photos per code. The constructor feeds
 * candidates, then unidentified photos, through put(), which keeps a token's first non-empty code
 * and notes the order of first sight. counts() walks that order, so the same input order gives the
 * same list order. The free functions wrap the constructor and counts().
 */
#include "gallery/gallery_countries.h"

#include "services/country_reference.h"

namespace orvanta {

GalleryPhotoCountries::GalleryPhotoCountries(
    const QList<GalleryCandidateRef>& candidates, const QList<GalleryUnidentifiedPhoto>& unidentified)
{
    // Candidates placed by capture position go first because put() keeps the first known code: a
    // token set to "FR" here stays "FR" if a later candidate says "IT".
    for (const bool capturePass : { true, false }) {
        for (const GalleryCandidateRef& candidate : candidates) {
            if (candidate->capturePosition != capturePass)
                continue;
            const QString code = candidate->place ? countryCode(candidate->place->country) : QString();
            for (const GalleryPhotoRef& photo : std::as_const(candidate->photos))
                put(GalleryUnidentifiedPhoto::tokenFor(photo), code);
        }
    }
    for (const GalleryUnidentifiedPhoto& entry : unidentified)
        if (!m_byToken.contains(entry.sourceToken))
            put(entry.sourceToken, QString());
}

void GalleryPhotoCountries::put(const QString& token, const QString& code)
{
    auto found = m_byToken.find(token);
    if (found == m_byToken.end()) {
        m_byToken.insert(token, code);
        m_order << token;
    } else if (found->isEmpty()) {
        *found = code;
    }
}

QList<std::pair<QString, int>> GalleryPhotoCountries::counts() const
{
    QList<std::pair<QString, int>> counts;
    QHash<QString, qsizetype> at;
    for (const QString& token : m_order) {
        const QString code = m_byToken.value(token);
        auto found = at.constFind(code);
        if (found == at.cend()) {
            // Holds the index the entry appended next will get, so tokens coded FR, IT, FR yield
            // FR 2, IT 1.
            found = at.insert(code, counts.size());
            counts.append({ code, 0 });
        }
        ++counts[*found].second;
    }
    return counts;
}

GalleryPhotoCountries galleryPhotoCountries(
    const QList<GalleryCandidateRef>& candidates, const QList<GalleryUnidentifiedPhoto>& unidentified)
{
    return GalleryPhotoCountries(candidates, unidentified);
}

QList<std::pair<QString, int>> galleryCountryPhotoCounts(
    const QList<GalleryCandidateRef>& candidates, const QList<GalleryUnidentifiedPhoto>& unidentified)
{
    return GalleryPhotoCountries(candidates, unidentified).counts();
}

} // namespace orvanta
