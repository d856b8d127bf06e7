/*
 * Measures, trims and changes the case of Unicode text held in QString. Case changes go through
 * ICU's string type and back, while trimming and code point counting walk the UTF-16 units and
 * join surrogate pairs themselves. Graphemes are counted by Qt but the first one is cut by ICU, so
 * the two may divide a sequence differently.
 */
#include "core/text.h"

#include <QTextBoundaryFinder>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace orvanta {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    // Both types hold UTF-16, so the units are copied without conversion.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

bool isWhiteSpace(char32_t c)
{
    // U+FEFF lacks Unicode's White_Space property, so it needs its own test.
    return u_isUWhiteSpace(UChar32(c)) || c == 0xFEFF;
}

QString trimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        char32_t c = text.at(begin).unicode();
        if (QChar::isHighSurrogate(c) && begin + 1 < end)
            c = QChar::surrogateToUcs4(text.at(begin), text.at(begin + 1));
        if (!isWhiteSpace(c))
            break;
        begin += c > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        char32_t c = text.at(end - 1).unicode();
        qsizetype width = 1;
        // The bound at begin keeps the pair inside what the first loop left.
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && text.at(end - 2).isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1));
            width = 2;
        }
        if (!isWhiteSpace(c))
            break;
        end -= width;
    }
    return text.mid(begin, end - begin);
}

qsizetype utf16Length(const QString& text)
{
    return text.size();
}

qsizetype codePointCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a full pair counts once: "a😀" has three units but two code points, and a lone
        // surrogate counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstGrapheme(const QString& text)
{
    if (text.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the first code point stands in for the cluster.
    if (U_FAILURE(status) || !breaks)
        return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
    // The iterator refers to this string, which must stay alive and unchanged during the calls
    // below.
    const icu::UnicodeString icuText = toIcu(text);
    breaks->setText(icuText);
    breaks->first();
    const int32_t end = breaks->next();
    return text.left(end == icu::BreakIterator::DONE ? text.size() : end);
}

QString leftCodePoints(const QString& text, qsizetype count)
{
    // With "a😀b" and count 2, i goes to 1, then 3; a count past the end returns the whole text.
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            i += 2;
        else
            i += 1;
    }
    return text.left(i);
}

QString foldCase(const QString& text)
{
    auto s = toIcu(text);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(s);
}

QString lowerCase(const QString& text)
{
    auto s = toIcu(text);
    s.toLower(icu::Locale::getRoot());
    return fromIcu(s);
}

QString upperCase(const QString& text)
{
    // The length can change: "ß" becomes "SS".
    auto s = toIcu(text);
    s.toUpper(icu::Locale::getRoot());
    return fromIcu(s);
}

bool isLetter(char32_t c)
{
    return u_isalpha(UChar32(c));
}

bool isDigit(char32_t c)
{
    // Decimal digits of other scripts pass too, not just 0 to 9.
    return u_isdigit(UChar32(c));
}

bool isLetterOrDigit(char32_t c)
{
    return u_isalnum(UChar32(c));
}

} // namespace orvanta
