#pragma once

#include <QString>

namespace orvanta {

// Strips Unicode white space at both ends, U+FEFF (a byte-order mark pasted from files) included.
QString trimText(const QString& text);

// Lengths: UTF-16 units (QString::size), code points, and user-perceived characters.
qsizetype utf16Length(const QString& text);
qsizetype codePointCount(const QString& text);
qsizetype graphemeCount(const QString& text);
// The first user-perceived character (extended grapheme cluster, by ICU's character breaks): a flag,
// a keycap or a joined emoji sequence stays whole. Empty for an empty text.
QString firstGrapheme(const QString& text);
// The first `count` code points (never splitting a surrogate pair).
QString leftCodePoints(const QString& text, qsizetype count);

// Unicode case folding (ẞ and ß fold to "ss") for comparisons that ignore case.
QString foldCase(const QString& text);
// Locale-independent Unicode lower-casing ("İ" becomes "i̇").
QString lowerCase(const QString& text);
QString upperCase(const QString& text);

bool isLetter(char32_t codePoint);
bool isDigit(char32_t codePoint);
bool isLetterOrDigit(char32_t codePoint);
bool isWhiteSpace(char32_t codePoint);

} // namespace orvanta
