#include "toolkit/text_direction.h"

#include <QGuiApplication>
#include <QWidget>

namespace orvanta {

Qt::LayoutDirection layoutDirectionFor(const QString& languageCode)
{
    const QString language
        = languageCode.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    static const QStringList rightToLeft { QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("iw"),
        QStringLiteral("fa"), QStringLiteral("ur"), QStringLiteral("ps"), QStringLiteral("yi"),
        QStringLiteral("dv"), QStringLiteral("ckb") };
    return rightToLeft.contains(language) ? Qt::RightToLeft : Qt::LeftToRight;
}

void applyLayoutDirection(const QString& languageCode, QWidget* subtree)
{
    const Qt::LayoutDirection direction = layoutDirectionFor(languageCode);
    if (subtree)
        subtree->setLayoutDirection(direction);
    else
        QGuiApplication::setLayoutDirection(direction);
}

namespace {

enum class Strong { none, left, right };

Strong strongOf(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return Strong::left;
    case QChar::DirR:
    case QChar::DirAL:
        return Strong::right;
    default:
        return Strong::none;
    }
}

} // namespace

QString isolateEmbeddedRuns(const QString& text, Qt::LayoutDirection paragraph)
{
    const Strong own = paragraph == Qt::RightToLeft ? Strong::right : Strong::left;
    const Strong other = own == Strong::right ? Strong::left : Strong::right;
    const QList<uint> units = text.toUcs4();
    const qsizetype count = units.size();
    QList<uint> out;
    out.reserve(count + 8);
    qsizetype i = 0;
    while (i < count) {
        if (strongOf(units[i]) != other) {
            out.append(units[i++]);
            continue;
        }
        // The run ends at its last strong character before the paragraph's own direction returns,
        // and keeps the symbols written right after it (®, ™).
        qsizetype end = i;
        for (qsizetype j = i + 1; j < count && strongOf(units[j]) != own; ++j) {
            if (strongOf(units[j]) == other)
                end = j;
        }
        while (end + 1 < count && QChar::category(char32_t(units[end + 1])) == QChar::Symbol_Other)
            ++end;
        out.append(other == Strong::left ? 0x2066 : 0x2067); // LEFT-TO-RIGHT / RIGHT-TO-LEFT ISOLATE
        for (qsizetype j = i; j <= end; ++j)
            out.append(units[j]);
        out.append(0x2069); // POP DIRECTIONAL ISOLATE
        i = end + 1;
    }
    if (out.size() == count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

} // namespace orvanta
