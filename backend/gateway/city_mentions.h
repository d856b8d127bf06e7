#pragma once

#include "backend/gateway/gazetteer.h"

#include <QString>
#include <QStringList>
#include <unordered_map>
#include <vector>

namespace orvanta::backend {

// The words of a text as compared with city names: case folded, accents dropped, split at every
// character that is neither a letter nor a digit ("L'Aquila" is "l", "aquila").
QStringList foldedWords(const QString& text);

// Finds the gazetteer's cities named in a text, by whole folded words. At each word the longest name
// that starts there wins and its words are passed over, so "New York" does not also name York.
// Immutable once built.
class CityMentions {
public:
    explicit CityMentions(const Gazetteer& gazetteer);

    // The index shared by the AI function, built from the GeoNames cities on first use.
    static const CityMentions& geonames();

    // Indexes into the gazetteer's cities, in the order the text names them; cities of the same name
    // by population, largest first; each city once; at most `limit`.
    std::vector<int> citiesIn(const QString& text, int limit) const;

private:
    struct Name {
        QStringList words;
        std::vector<int> cities; // by population, largest first
    };

    const Gazetteer& m_gazetteer;
    std::vector<Name> m_names;
    std::unordered_map<QString, std::vector<int>> m_byFirstWord; // into m_names, longest first
};

} // namespace orvanta::backend
