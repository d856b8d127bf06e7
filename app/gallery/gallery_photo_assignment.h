#pragma once

#include "gallery/gallery_analysis.h"

#include <QHash>
#include <QList>
#include <QString>

namespace orvanta {

// A readable photo that more than one candidate of the analysis holds, with the chosen ones among them.
struct GalleryPhotoChoice {
    QString digest;
    GalleryPhotoRef photo; // as held by the first chosen candidate that has it
    QList<GalleryCandidateRef> candidates;
};

// Which photos go with which chosen place: an unshared photo with its candidate, a shared one only
// where the user assigned it, at most 10 per place.
class GalleryPhotoAssignment {
public:
    static constexpr int kMaxPhotos = 10;

    GalleryPhotoAssignment(const QList<GalleryCandidateRef>& all, const QList<GalleryCandidateRef>& chosen);

    QList<GalleryPhotoChoice> shared() const { return m_choices; }
    QList<GalleryPhotoRef> photosFor(const GalleryCandidateRef& candidate) const;

    // Digest → the candidate that gets the shared photo; null for none.
    QHash<QString, GalleryCandidateRef> assignments;

private:
    QList<GalleryPhotoChoice> m_choices;
    QHash<QString, qsizetype> m_choiceAt;
};

} // namespace orvanta
