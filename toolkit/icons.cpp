#include "toolkit/icons.h"

#include "toolkit/color_scheme.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace orvanta {

QString materialIconFamily()
{
    return QStringLiteral("Material Icons");
}

QPixmap materialIconPixmap(char32_t codePoint, const QColor& color, int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(materialIconFamily());
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return pixmap;
}

QIcon materialIcon(char32_t codePoint, const QColor& color, int size)
{
    QIcon icon;
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    for (qreal ratio : {1.0, 2.0, dpr}) {
        icon.addPixmap(materialIconPixmap(codePoint, color, size, ratio), QIcon::Normal);
        icon.addPixmap(materialIconPixmap(codePoint, withOpacity(color, 0.38), size, ratio), QIcon::Disabled);
    }
    return icon;
}

} // namespace orvanta
