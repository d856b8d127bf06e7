#pragma once

#include <QString>

namespace orvanta {

// The one rule by which place names are compared: trimmed, lower-cased with the language-independent
// Unicode mapping, ß/œ/æ spelt out, and the common Western accents (à…å, è…ë, ì…ï, ò…õ, ù…ü, ý ÿ ç ñ)
// stripped. Nothing else changes: ø, ł, ő and separate combining marks stay, so do inner blanks.
// Folded names compare as plain UTF-16 texts.
QString foldedName(const QString& name);

} // namespace orvanta
