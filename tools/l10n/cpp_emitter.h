#pragma once

// Writes the C++ catalogue: the interface with one member per message, a key index for tests and
// tools, and per language a small class, a pool of its texts as UTF-16 literals and tables of places
// in that pool. The texts are written as the message files give them; app/l10n interprets them when
// a message is asked for.

#include "message_catalogue.h"

#include <string>

namespace l10ngen {

// "ar" -> "Ar", "fil" -> "Fil", "zh_Hans" -> "ZhHans".
std::string classSuffix(const std::string& code);

// A UTF-16 string literal (u"...") of UTF-8 text; everything outside printable ASCII escaped, so
// the generated sources do not depend on the compiler's source character set.
std::string utf16Literal(const std::string& utf8);

std::string interfaceHeader(const EnglishCatalogue& english);
// The members of the interface: each hands its table position and its arguments to the shared code.
std::string interfaceSource(const EnglishCatalogue& english);
std::string indexSource(const EnglishCatalogue& english);

// `variant` (may be null) is a catalogue that derives from this one and replaces some of its
// texts; it is written into the same files, its table falling back to this one's.
std::string languageHeader(const LanguageCatalogue& lang, const LanguageCatalogue* variant);
std::string languageSource(
    const EnglishCatalogue& english, const LanguageCatalogue& lang, const LanguageCatalogue* variant);

} // namespace l10ngen
