#include "models/folded_name.h"

#include "core/text.h"

namespace orvanta {

QString foldedName(const QString& name)
{
    QString folded = lowerCase(trimText(name));
    folded.replace(QChar(0x00DF), QLatin1String("ss"));
    folded.replace(QChar(0x0153), QLatin1String("oe"));
    folded.replace(QChar(0x00E6), QLatin1String("ae"));
    for (QChar& c : folded) {
        switch (c.unicode()) {
        case 0x00E0: case 0x00E1: case 0x00E2: case 0x00E4: case 0x00E3: case 0x00E5:
            c = QLatin1Char('a');
            break;
        case 0x00E8: case 0x00E9: case 0x00EA: case 0x00EB:
            c = QLatin1Char('e');
            break;
        case 0x00EC: case 0x00ED: case 0x00EE: case 0x00EF:
            c = QLatin1Char('i');
            break;
        case 0x00F2: case 0x00F3: case 0x00F4: case 0x00F6: case 0x00F5:
            c = QLatin1Char('o');
            break;
        case 0x00F9: case 0x00FA: case 0x00FB: case 0x00FC:
            c = QLatin1Char('u');
            break;
        case 0x00FD: case 0x00FF:
            c = QLatin1Char('y');
            break;
        case 0x00E7:
            c = QLatin1Char('c');
            break;
        case 0x00F1:
            c = QLatin1Char('n');
            break;
        default:
            break;
        }
    }
    return folded;
}

} // namespace orvanta
