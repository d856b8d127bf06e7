/*
 * Upper-cases the first non-blank character of an edited text and moves the selection to match any
 * change in length.
 */
#include "ui/shared/initial_capitalization.h"

#include "core/text.h"

#include <QTextBoundaryFinder>

namespace orvanta {

TextEditingValue InitialCapitalization::formatEditUpdate(
    const TextEditingValue&, const TextEditingValue& newValue) const
{
    if (newValue.isComposing())
        return newValue;
    const QString& text = newValue.text;
    // The first character that is not white space (by code point, so astral letters count).
    qsizetype start = 0;
    while (start < text.size()) {
        char32_t codePoint = text[start].unicode();
        qsizetype width = 1;
        // A surrogate pair is tested as one code point and skipped as two units; a lone surrogate
        // is tested by itself.
        if (text[start].isHighSurrogate() && start + 1 < text.size() && text[start + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[start], text[start + 1]);
            width = 2;
        }
        if (!isWhiteSpace(codePoint))
            break;
        start += width;
    }
    if (start >= text.size())
        return newValue;

    // Working on a whole grapheme keeps a letter and its combining marks together.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = text.size();
    const QString cluster = text.mid(start, end - start);
    const QString upper = upperCase(cluster);
    if (upper == cluster)
        return newValue;

    TextEditingValue result;
    result.text = text.left(start) + upper + text.mid(end);
    // Upper-casing can change the length: if "ß" at the start becomes "SS", delta is 1 and a caret
    // at 1 moves to 2. Offsets before the cluster's end, including a negative one, stay as they
    // are.
    const int delta = int(upper.size() - cluster.size());
    auto shift = [&](int offset) { return offset >= int(end) ? offset + delta : offset; };
    result.selection
        = TextSelection { shift(newValue.selection.baseOffset), shift(newValue.selection.extentOffset) };
    result.composing = TextRange {};
    return result;
}

} // namespace orvanta
