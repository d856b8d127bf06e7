/*
 * Turns a country text into a two-letter file code, looks for a matching image in the folders and
 * paints it with rounded corners. The lookup and decoding happen once, in the constructor;
 * painting uses only the stored pixmap, and a null one selects the globe. Decoded flags are shared
 * between widgets through a cache.
 */
#include "ui/shared/country_flag.h"

#include "services/country_reference.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace orvanta {

namespace {

// Returned by reference, so the setter and the lookup work on the same string; it is empty until
// set.
QString& assetFolder()
{
    static QString folder;
    return folder;
}

// Flags are drawn often (list rows): decode each file once, at the size it is shown.
QPixmap loadFlag(const QString& path, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    // The pixel ratio is part of the key because the decoded size depends on it: at ratio 2 the
    // image is 72 by 54 pixels.
    const QString key = path + QLatin1Char('@') + QString::number(dpr);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    QImageReader reader(path);
    reader.setScaledSize(QSize(36, 27) * dpr);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    pixmap.setDevicePixelRatio(dpr);
    // A file that cannot be decoded is stored as a null pixmap too, so it is not read again and
    // its flag shows the globe.
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

void CountryFlag::setAssetFolder(const QString& folder)
{
    assetFolder() = folder;
}

QString CountryFlag::systemFlagFolder()
{
    return QStringLiteral("/usr/share/iso-flags-png-320x240");
}

QString CountryFlag::flagCode(const QString& country)
{
    const QString code = countryCode(country);
    // isLetter also accepts letters such as "é", hence the additional ASCII bound.
    if (code.size() != 2 || !code[0].isLetter() || !code[1].isLetter() || code[0].unicode() > 127
        || code[1].unicode() > 127)
        return {};
    return code.toLower();
}

QString CountryFlag::flagPath(const QString& country)
{
    const QString code = flagCode(country);
    if (code.isEmpty())
        return {};
    QStringList candidates;
    if (!assetFolder().isEmpty())
        candidates << assetFolder() + QStringLiteral("/countries/") + code + QStringLiteral(".png");
    candidates << systemFlagFolder() + QLatin1Char('/') + code + QStringLiteral(".png");
    for (const QString& path : candidates)
        if (QFile::exists(path))
            return path;
    return {};
}

CountryFlag::CountryFlag(const QString& countryCode, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("country-flag"));
    setFixedSize(36, 27);
    const QString path = flagPath(countryCode);
    if (!path.isEmpty())
        m_flag = loadFlag(path, devicePixelRatioF());
    // Decorative: the country's name is next to it wherever it shows.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void CountryFlag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_flag.isNull()) {
        const QPixmap globe = materialIconPixmap(
            MaterialIcons::publicGlobe, Theme::of(this).colors.onSurfaceVariant, 24, devicePixelRatioF());
        // In the 36 by 27 box this places the globe at (6, 1), as integer division drops the half.
        painter.drawPixmap((width() - 24) / 2, (height() - 24) / 2, globe);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    painter.setClipPath(clip);
    painter.drawPixmap(rect(), m_flag);
}

} // namespace orvanta
