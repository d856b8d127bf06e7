/*
 * Picks a tour's icon out of its name: tourTitleIcon() skips leading white space, takes the first
 * grapheme and keeps it if its first code point is an accepted one or it contains a keycap mark.
 * Otherwise, as with an empty or blank name, the fallback comes back.
 */
#include "tours/tour_title_icon.h"

#include "core/text.h"

namespace orvanta {

namespace {

char32_t leadingCodePoint(const QString& text)
{
    if (text.isEmpty())
        return 0;
    if (text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

bool isTourIconCodePoint(char32_t c)
{
    if ((c >= 0x1F000 && c <= 0x1FFFF) || (c >= 0x2190 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27FF)
        || (c >= 0x2B00 && c <= 0x2BFF))
        return true;
    switch (c) {
    case 0x00A9:
    case 0x00AE:
    case 0x203C:
    case 0x2049:
    case 0x2122:
    case 0x2139:
    case 0x3030:
    case 0x303D:
    case 0x3297:
    case 0x3299:
        return true;
    default:
        return false;
    }
}

QString withoutLeadingSpace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        const QString rest = text.mid(start, 2);
        const char32_t c = leadingCodePoint(rest);
        if (!isWhiteSpace(c))
            break;
        // A code point above 0xFFFF fills two UTF-16 units.
        start += c > 0xFFFF ? 2 : 1;
    }
    return text.mid(start);
}

} // namespace

QString tourTitleIcon(const QString& name, const QString& fallback)
{
    const QString rest = withoutLeadingSpace(name);
    if (rest.isEmpty())
        return fallback;
    const QString character = firstGrapheme(rest);
    // A keycap starts with a plain digit, # or *, which the code point test refuses, so it is
    // known by the U+20E3 inside it.
    if (isTourIconCodePoint(leadingCodePoint(character)) || character.contains(QChar(0x20E3)))
        return character;
    return fallback;
}

} // namespace orvanta
