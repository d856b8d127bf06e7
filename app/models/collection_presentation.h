#pragma once

#include <QString>

namespace orvanta {

// The emoji a collection or tag named `name` gets when it has no icon of its own: the first entry of
// a fixed keyword table whose stem matches a word of the folded name (a stem under 4 letters only a
// whole word, a longer one any word it begins), else the card index dividers 🗂️. Table order wins
// over word order, so "Hotel by the beach" is a beach.
QString suggestedCollectionIcon(const QString& name);

// The icon to draw for a collection or tag: its own icon, or the suggestion when that is the default
// pushpin 📍 or blank. A chosen icon is returned exactly as stored.
QString collectionDisplayIcon(const QString& name, const QString& icon);

} // namespace orvanta
