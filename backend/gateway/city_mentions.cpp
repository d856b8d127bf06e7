/*
 * Finds city names in text by comparing runs of folded words. The constructor groups the
 * gazetteer's cities by folded name and files each name under its first word; citiesIn then folds
 * the text the same way and walks it once from left to right. Names and text must both go through
 * foldedWords, or they would no longer match.
 */
#include "backend/gateway/city_mentions.h"

#include "core/text.h"

#include <algorithm>
#include <map>
#include <set>

namespace orvanta::backend {

QStringList foldedWords(const QString& text)
{
    // NFKD splits an accented letter into its base letter and combining marks; the loop drops the
    // marks without ending the word, so "Zürich" gives "zurich".
    const QString decomposed = foldCase(text).normalized(QString::NormalizationForm_KD);
    QStringList words;
    QString word;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // A letter outside the basic plane arrives as two surrogates, neither a letter by itself;
        // keeping both holds it in its word.
        if (c.isLetterOrNumber() || c.isSurrogate()) {
            word.append(c);
            continue;
        }
        if (!word.isEmpty())
            words.append(std::exchange(word, QString()));
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

CityMentions::CityMentions(const Gazetteer& gazetteer)
    : m_gazetteer(gazetteer)
{
    std::map<QStringList, std::vector<int>> byName;
    const std::vector<GazetteerCity>& cities = gazetteer.cities();
    for (int i = 0; i < int(cities.size()); ++i) {
        QStringList words = foldedWords(cities[size_t(i)].name);
        if (!words.isEmpty())
            byName[std::move(words)].push_back(i);
    }
    m_names.reserve(byName.size());
    for (auto& [words, indexes] : byName) {
        // Stable, so cities of one name with equal population stay in the gazetteer's order.
        std::stable_sort(indexes.begin(), indexes.end(),
            [&cities](int a, int b) { return cities[size_t(a)].population > cities[size_t(b)].population; });
        m_byFirstWord[words.first()].push_back(int(m_names.size()));
        m_names.push_back(Name { words, indexes });
    }
    // citiesIn stops at the first name that fits, so this order is what lets the longest one win.
    for (auto& [word, names] : m_byFirstWord)
        std::stable_sort(names.begin(), names.end(), [this](int a, int b) {
            return m_names[size_t(a)].words.size() > m_names[size_t(b)].words.size();
        });
}

const CityMentions& CityMentions::geonames()
{
    static const CityMentions index(Gazetteer::geonames());
    return index;
}

std::vector<int> CityMentions::citiesIn(const QString& text, int limit) const
{
    const QStringList words = foldedWords(text);
    std::vector<int> found;
    std::set<int> seen;
    qsizetype at = 0;
    while (at < words.size() && int(found.size()) < limit) {
        const auto candidates = m_byFirstWord.find(words[at]);
        const Name* match = nullptr;
        if (candidates != m_byFirstWord.end()) {
            for (const int index : candidates->second) {
                const Name& name = m_names[size_t(index)];
                // The length test has to come first: std::equal reads as many words from `at` on
                // as the name has.
                if (at + name.words.size() <= words.size()
                    && std::equal(name.words.cbegin(), name.words.cend(), words.cbegin() + at)) {
                    match = &name;
                    break;
                }
            }
        }
        if (!match) {
            ++at;
            continue;
        }
        for (const int city : match->cities)
            if (int(found.size()) < limit && seen.insert(city).second)
                found.push_back(city);
        at += match->words.size();
    }
    return found;
}

} // namespace orvanta::backend
