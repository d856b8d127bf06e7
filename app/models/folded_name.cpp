#include "models/folded_name.h"

#include "core/text.h"

namespace orvanta {

namespace {

// The language-independent lower case of a text whose every unit is Latin-1: A-Z and À-Þ (but not
// ×) move down by 0x20, as the full Unicode mapping does for that block. Names are mostly Latin-1,
// and lists fold every name on each sort, so they skip the general mapping.
bool lowerLatin1(QString& text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u > 0xFF)
            return false;
        if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            c = QChar(char16_t(u + 0x20));
    }
    return true;
}

} // namespace

QString foldedName(const QString& name)
{
    QString lower = trimText(name);
    if (!lowerLatin1(lower))
        lower = lowerCase(lower);
    // At most two units out for each unit in (ß, œ, æ), written straight into the buffer.
    QString folded(lower.size() * 2, Qt::Uninitialized);
    QChar* out = folded.data();
    const auto put = [&out](char first, char second = 0) {
        *out++ = QLatin1Char(first);
        if (second)
            *out++ = QLatin1Char(second);
    };
    for (const QChar c : std::as_const(lower)) {
        switch (c.unicode()) {
        case 0x00DF:
            put('s', 's');
            break;
        case 0x0153:
            put('o', 'e');
            break;
        case 0x00E6:
            put('a', 'e');
            break;
        case 0x00E0:
        case 0x00E1:
        case 0x00E2:
        case 0x00E4:
        case 0x00E3:
        case 0x00E5:
            put('a');
            break;
        case 0x00E8:
        case 0x00E9:
        case 0x00EA:
        case 0x00EB:
            put('e');
            break;
        case 0x00EC:
        case 0x00ED:
        case 0x00EE:
        case 0x00EF:
            put('i');
            break;
        case 0x00F2:
        case 0x00F3:
        case 0x00F4:
        case 0x00F6:
        case 0x00F5:
            put('o');
            break;
        case 0x00F9:
        case 0x00FA:
        case 0x00FB:
        case 0x00FC:
            put('u');
            break;
        case 0x00FD:
        case 0x00FF:
            put('y');
            break;
        case 0x00E7:
            put('c');
            break;
        case 0x00F1:
            put('n');
            break;
        default:
            *out++ = c;
            break;
        }
    }
    folded.truncate(out - folded.constData());
    return folded;
}

} // namespace orvanta
