/*
 * Splits photos between chosen places by digest. The constructor turns each readable photo of a
 * chosen candidate that another candidate also holds into a choice; the caller then fills
 * `assignments`, and photosFor reads both to build one place's list.
 */
#include "gallery/gallery_photo_assignment.h"

#include <QSet>

namespace orvanta {

GalleryPhotoAssignment::GalleryPhotoAssignment(
    const QList<GalleryCandidateRef>& all, const QList<GalleryCandidateRef>& chosen)
{
    // Counts holders over all candidates, so a photo shared with an unchosen one still needs a
    // choice. A set of pointers counts a candidate once even if it lists the digest twice.
    QHash<QString, QSet<const GalleryCandidate*>> holders;
    for (const GalleryCandidateRef& candidate : all)
        for (const QString& digest : std::as_const(candidate->digests))
            holders[digest].insert(candidate.get());
    for (const GalleryCandidateRef& candidate : chosen) {
        for (qsizetype i = 0; i < candidate->photos.size() && i < candidate->digests.size(); ++i) {
            if (!candidate->photos[i]->readable)
                continue;
            const QString& digest = candidate->digests[i];
            if (holders.value(digest).size() <= 1)
                continue;
            auto found = m_choiceAt.constFind(digest);
            if (found == m_choiceAt.cend()) {
                found = m_choiceAt.insert(digest, m_choices.size());
                m_choices << GalleryPhotoChoice { digest, candidate->photos[i], {} };
            }
            GalleryPhotoChoice& choice = m_choices[*found];
            if (!choice.candidates.contains(candidate))
                choice.candidates << candidate;
        }
    }
}

QList<GalleryPhotoRef> GalleryPhotoAssignment::photosFor(const GalleryCandidateRef& candidate) const
{
    QList<GalleryPhotoRef> photos;
    QSet<QString> walked;
    for (qsizetype i = 0; i < candidate->photos.size() && i < candidate->digests.size(); ++i) {
        if (photos.size() >= kMaxPhotos)
            break;
        const QString& digest = candidate->digests[i];
        if (!candidate->photos[i]->readable || walked.contains(digest))
            continue;
        // An unreadable copy is skipped before this mark, so a later readable copy with the same
        // digest can still be used.
        walked.insert(digest);
        if (!m_choiceAt.contains(digest) || assignments.value(digest) == candidate)
            photos << candidate->photos[i];
    }
    return photos;
}

} // namespace orvanta
