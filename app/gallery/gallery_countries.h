#pragma once

#include "gallery/gallery_analysis.h"

#include <QList>
#include <QString>
#include <utility>

namespace orvanta {

// Source token → country code ("" for a photo without country). A photo's own capture position
// decides before a recognised place, and an empty code never hides a known one.
class GalleryPhotoCountries {
public:
    GalleryPhotoCountries() = default;
    GalleryPhotoCountries(
        const QList<GalleryCandidateRef>& candidates, const QList<GalleryUnidentifiedPhoto>& unidentified);

    QString value(const QString& token) const { return m_byToken.value(token); }
    bool contains(const QString& token) const { return m_byToken.contains(token); }
    qsizetype size() const { return m_byToken.size(); }
    // Country code → photos, keys in order of first occurrence.
    QList<std::pair<QString, int>> counts() const;

private:
    void put(const QString& token, const QString& code);

    QHash<QString, QString> m_byToken;
    QStringList m_order;
};

GalleryPhotoCountries galleryPhotoCountries(
    const QList<GalleryCandidateRef>& candidates, const QList<GalleryUnidentifiedPhoto>& unidentified);
QList<std::pair<QString, int>> galleryCountryPhotoCounts(
    const QList<GalleryCandidateRef>& candidates, const QList<GalleryUnidentifiedPhoto>& unidentified);

} // namespace orvanta
