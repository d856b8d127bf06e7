#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// The folded name with every run of characters that are neither letters nor digits turned into one
// blank, trimmed: how gallery names and queries are compared.
QString galleryWordKey(const QString& text);

// The words a recognition answers with when it names a kind of place rather than a place.
const QStringList& genericGalleryPlaceNames();

// Whether a recognised name names one place ("Museo del Prado") rather than a kind ("Museo", "Musée").
bool specificGalleryPlaceName(const QString& name);

// The ten photo types in the order the screens list them.
const QStringList& galleryPhotoTypes();

} // namespace orvanta
