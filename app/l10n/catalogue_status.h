#pragma once

// What each language's message file still lacks, as the generator found it at build time.

#include <QString>
#include <QStringList>

namespace orvanta::l10n {

struct CatalogueGaps {
    bool fileFound = false;
    QStringList missing; // keys the file does not give; their English texts are used
    QStringList rejected; // "key: reason" for texts the file gives but the generator could not use
};

// For a language code of supportedLanguageCodes() or "zh_Hans" (whose file only replaces some
// Chinese texts, so it never lacks any); an unknown code gives an empty result.
CatalogueGaps catalogueGaps(const QString& code);

} // namespace orvanta::l10n
