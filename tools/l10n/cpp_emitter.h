#pragma once

// Writes the C++ catalogue: the abstract interface, a key index for tests and tools, and one
// class per language whose plain texts are string constants and whose messages build their text
// per call.

#include "message_catalogue.h"

#include <string>

namespace l10ngen {

// "ar" -> "Ar", "fil" -> "Fil", "zh_Hans" -> "ZhHans".
std::string classSuffix(const std::string& code);

// A UTF-16 string literal (u"...") of UTF-8 text; everything outside printable ASCII escaped, so
// the generated sources do not depend on the compiler's source character set.
std::string utf16Literal(const std::string& utf8);

std::string interfaceHeader(const EnglishCatalogue& english);
std::string indexSource(const EnglishCatalogue& english);

// `variant` (may be null) is a catalogue that derives from this one and replaces some of its
// texts; it is written into the same files.
std::string languageHeader(const EnglishCatalogue& english, const LanguageCatalogue& lang,
                           const LanguageCatalogue* variant);
std::string languageSource(const EnglishCatalogue& english, const LanguageCatalogue& lang,
                           const LanguageCatalogue* variant);

} // namespace l10ngen
