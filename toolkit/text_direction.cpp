#include "toolkit/text_direction.h"

#include <QGuiApplication>
#include <QWidget>

namespace orvanta {

Qt::LayoutDirection layoutDirectionFor(const QString& languageCode)
{
    const QString language = languageCode.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    static const QStringList rightToLeft{QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("iw"),
                                         QStringLiteral("fa"), QStringLiteral("ur"), QStringLiteral("ps"),
                                         QStringLiteral("yi"), QStringLiteral("dv"), QStringLiteral("ckb")};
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

} // namespace orvanta
