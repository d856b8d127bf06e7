#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace orvanta {

// Country names by language code ("en", "it") and then by upper-case ISO 3166-1 alpha-2 code.
using CountryLabels = QHash<QString, QHash<QString, QString>>;

// The shipped table of country names.
inline const QString kCountryLabelsAsset = QStringLiteral(":/assets/icons/country_names.json");

// Reads the country label table once and shares it: callers that ask while the read runs wait for the
// same read, and a failed read is answered to every later caller too (lists show the codes instead of
// retrying on every row). The reader is a seam for tests; the program reads the compiled-in asset.
class CountryLabelsLoader {
public:
    using Reader = std::function<QCoro::Task<QByteArray>()>;

    explicit CountryLabelsLoader(Reader reader);
    ~CountryLabelsLoader();

    // FormatError "Invalid country labels" when the text is not JSON or its "labels" is not an object;
    // the reader's own failure as it came.
    QCoro::Task<CountryLabels> load();
    // The table once loaded, else null (not yet read, reading, or failed).
    const CountryLabels* loaded() const;

    // The decoding on its own: the "labels" object; language entries that are not objects and names
    // that are not texts are left out.
    static CountryLabels decode(const QByteArray& document);
    // Reads a Qt resource or file; StateError "Country labels unavailable" when it cannot be read.
    static Reader fileReader(QString path);

    struct State; // shared with the running read, which may outlive a test's loader

private:
    std::shared_ptr<State> m_state;
};

// The process's table, from the compiled-in asset.
QCoro::Task<CountryLabels> loadCountryLabels();
CountryLabelsLoader& countryLabels();

// The name of `countryCode` in `language`, or the code as given when the table, the language or the
// country is missing.
QString countryLabel(const CountryLabels* labels, const QString& language, const QString& countryCode);

} // namespace orvanta
