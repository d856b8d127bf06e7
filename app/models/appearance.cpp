/*
 * Maps the appearance choices to the names, labels and asset paths derived from them, and to and
 * from their stored JSON. Typefaces all go through one table, so the stored name and font family
 * of a face stay together, and the folder and licence path are derived from the family. Reading is
 * forgiving: an unusable value becomes a default instead of an error. Wallpaper photos share one
 * acceptance test between `read` and `fitWallpaperPhoto`, so a photo that was fitted first is not
 * dropped for its size or format when it is read back.
 */
#include "models/appearance.h"

#include "app_localizations.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <algorithm>

namespace orvanta {

namespace {

// `name` is what gets stored, so changing one makes earlier saved choices unreadable; `family` is
// null where the platform's own face is meant.
struct TypefaceRow {
    AppTypeface value;
    const char* name;
    const char* family;
};

// The `system` row must stay first, because `rowOf` falls back to index 0. Every other row needs a
// family, since `typefaceLabel` and `typefaceFolder` dereference it without a check.
constexpr TypefaceRow kTypefaceRows[] = {
    { AppTypeface::system, "system", nullptr },
    { AppTypeface::inter, "inter", "Inter" },
    { AppTypeface::manrope, "manrope", "Manrope" },
    { AppTypeface::lato, "lato", "Lato" },
    { AppTypeface::roboto, "roboto", "OrvantaRoboto" },
    { AppTypeface::openSans, "openSans", "Open Sans" },
    { AppTypeface::montserrat, "montserrat", "Montserrat" },
    { AppTypeface::poppins, "poppins", "Poppins" },
    { AppTypeface::nunito, "nunito", "Nunito" },
    { AppTypeface::sourceSans3, "sourceSans3", "Source Sans 3" },
    { AppTypeface::dmSans, "dmSans", "DM Sans" },
};

const TypefaceRow& rowOf(AppTypeface typeface)
{
    for (const auto& row : kTypefaceRows)
        if (row.value == typeface)
            return row;
    return kTypefaceRows[0];
}

bool isJpegStart(const QByteArray& bytes)
{
    // The size test must come first so that an empty array is never indexed. The casts matter
    // where `char` is signed: the byte 0xFF would otherwise compare as -1.
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xD8;
}

QByteArray encodeJpeg(const QImage& image, int quality)
{
    QByteArray out;
    // The buffer writes straight into `out`, which is declared first and so outlives it.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return out;
}

} // namespace

QString storedName(AppLayout layout)
{
    switch (layout) {
    case AppLayout::classic:
        return QStringLiteral("classic");
    case AppLayout::blue:
        return QStringLiteral("blue");
    case AppLayout::sage:
        return QStringLiteral("sage");
    case AppLayout::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enum; the switch has no default case, so compilers can
    // warn when a new layout is not handled.
    return QStringLiteral("classic");
}

std::optional<AppLayout> appLayoutNamed(const QString& name)
{
    // Searches by calling `storedName`, so both directions share one set of strings. A layout left
    // out of `kAppLayouts` could be saved but not read back.
    for (AppLayout layout : kAppLayouts)
        if (storedName(layout) == name)
            return layout;
    return std::nullopt;
}

QString layoutLabel(AppLayout layout, const AppLocalizations& l10n)
{
    switch (layout) {
    case AppLayout::classic:
        return l10n.layoutClassic();
    case AppLayout::blue:
        return l10n.layoutBlue();
    case AppLayout::sage:
        return l10n.layoutSage();
    case AppLayout::dark:
        return l10n.layoutDark();
    }
    return l10n.layoutClassic();
}

QString storedName(AppTypeface typeface)
{
    return QString::fromLatin1(rowOf(typeface).name);
}

std::optional<AppTypeface> appTypefaceNamed(const QString& name)
{
    for (const auto& row : kTypefaceRows)
        if (name == QLatin1String(row.name))
            return row.value;
    return std::nullopt;
}

std::optional<QString> fontFamily(AppTypeface typeface)
{
    const char* family = rowOf(typeface).family;
    if (!family)
        return std::nullopt;
    return QString::fromLatin1(family);
}

QString typefaceLabel(AppTypeface typeface, const AppLocalizations& l10n)
{
    if (typeface == AppTypeface::system)
        return l10n.typefaceSystem();
    // The table's family for roboto is "OrvantaRoboto", an internal name that users should not
    // see.
    if (typeface == AppTypeface::roboto)
        return QStringLiteral("Roboto");
    return *fontFamily(typeface);
}

std::optional<QString> typefaceFolder(AppTypeface typeface)
{
    if (typeface == AppTypeface::system)
        return std::nullopt;
    if (typeface == AppTypeface::roboto)
        return QStringLiteral("roboto");
    // For example, "Source Sans 3" becomes "sourcesans3". Roboto is handled above because its
    // family would give "orvantaroboto".
    return fontFamily(typeface)->remove(QLatin1Char(' ')).toLower();
}

std::optional<QString> licenseAsset(AppTypeface typeface)
{
    const auto folder = typefaceFolder(typeface);
    if (!folder)
        return std::nullopt;
    const QString file
        = typeface == AppTypeface::roboto ? QStringLiteral("LICENSE.txt") : QStringLiteral("OFL.txt");
    return QStringLiteral("assets/fonts/") + *folder + QLatin1Char('/') + file;
}

Json Appearance::toJson() const
{
    Json json = Json::object();
    // The qualification is needed: inside this method a plain `toJson` finds the member, which
    // hides the free function.
    json["layout"] = orvanta::toJson(storedName(layout));
    json["typeface"] = orvanta::toJson(storedName(typeface));
    return json;
}

Appearance Appearance::fromJson(const Json& value)
{
    // Damaged stored choices fall back to the defaults and never stop the start; the log says which.
    static const QLoggingCategory lcAppearance("orvanta.appearance");
    Appearance appearance;
    if (!value.is_object())
        return appearance;
    // A missing or non-string key leaves the default without a log line; only a string that names
    // no layout is logged.
    if (auto it = value.find("layout"); it != value.end() && it->is_string()) {
        const auto layout = appLayoutNamed(toQString(*it));
        if (!layout)
            qCWarning(lcAppearance) << "Stored layout" << toQString(*it) << "is unknown; using the default";
        appearance.layout = layout.value_or(AppLayout::classic);
    }
    if (auto it = value.find("typeface"); it != value.end() && it->is_string()) {
        const auto typeface = appTypefaceNamed(toQString(*it));
        if (!typeface)
            qCWarning(lcAppearance) << "Stored typeface" << toQString(*it) << "is unknown; using the default";
        appearance.typeface = typeface.value_or(AppTypeface::system);
    }
    return appearance;
}

QString AppearanceWallpaper::encode() const
{
    Json json = Json::object();
    // Without a photo the key is left out altogether, which `read` takes as no photo.
    if (photo)
        json["photo"] = photo->toBase64().toStdString();
    json["enabled"] = enabled;
    json["intensity"] = intensity;
    return dumpJson(json);
}

AppearanceWallpaper AppearanceWallpaper::read(const std::optional<QVariant>& stored)
{
    AppearanceWallpaper fallback;
    // The type must be exactly QString; nothing is converted, so the same text held as a byte
    // array gives the defaults.
    if (!stored || stored->typeId() != QMetaType::QString)
        return fallback;
    Json json;
    try {
        json = parseJson(stored->toString().toUtf8());
    } catch (...) {
        return fallback;
    }
    if (!json.is_object())
        return fallback;

    AppearanceWallpaper result;
    if (auto it = json.find("photo"); it != json.end() && it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        // Checked before decoding, so oversized text costs no decoding work. The limit is the
        // padded base64 length of 512,000 bytes: 170,667 groups of three, times 4, is 682,668.
        if (text.size() <= size_t(kPhotoTextLimit)) {
            auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
            // Broken base64 discards the whole record, intensity included, whereas text that is
            // too long or bytes that are not a JPEG lose only the photo.
            if (!decoded)
                return fallback;
            if (isStorableWallpaperPhoto(*decoded))
                result.photo = *decoded;
        }
    }
    // Must run after the photo step: a stored true counts only if the photo was kept.
    if (auto it = json.find("enabled"); it != json.end() && it->is_boolean())
        result.enabled = result.photo.has_value() && it->get<bool>();
    if (auto it = json.find("intensity");
        it != json.end() && (it->is_number_integer() || it->is_number_unsigned())) {
        // Bounded while still 64 bits wide, because narrowing first could wrap a huge number into
        // the valid range: 4294967306 would become 10, but here gives 40.
        if (it->is_number_unsigned())
            result.intensity = int(std::min<quint64>(it->get<quint64>(), kMaxIntensity));
        else
            result.intensity = int(std::clamp<qint64>(it->get<qint64>(), kMinIntensity, kMaxIntensity));
        // Supplies the lower bound that the unsigned branch lacks: a stored 2 becomes 5.
        result.intensity = std::clamp(result.intensity, int(kMinIntensity), int(kMaxIntensity));
    }
    return result;
}

bool isStorableWallpaperPhoto(const QByteArray& bytes)
{
    // Looks only at the length and the first two bytes; the picture is not decoded.
    return bytes.size() >= 2 && bytes.size() <= AppearanceWallpaper::kPhotoLimit && isJpegStart(bytes);
}

std::optional<QByteArray> fitWallpaperPhoto(const QByteArray& bytes)
{
    if (isStorableWallpaperPhoto(bytes))
        return bytes;
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: lay the photo on white as a viewer would show it.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        // The temporary painter is destroyed at the end of this statement, so painting has
        // finished before `opaque` is assigned.
        QPainter(&opaque).drawImage(0, 0, image);
        image = opaque;
    }
    constexpr int kLongestSide = 1600;
    // The longer side becomes 1600 and the shape is kept: 4000x3000 turns into 1600x1200. Smaller
    // images are not enlarged.
    if (std::max(image.width(), image.height()) > kLongestSide)
        image = image.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Tries all five qualities at one size before shrinking both sides by a fifth, for example
    // 1600x1200 to 1280x960. The bound on the shorter side ends the loop, and it also means that
    // an image already under 16 pixels there is never encoded and gives none.
    while (std::min(image.width(), image.height()) >= 16) {
        for (int quality : { 85, 75, 65, 55, 45 }) {
            QByteArray encoded = encodeJpeg(image, quality);
            if (isStorableWallpaperPhoto(encoded))
                return encoded;
        }
        image = image.scaled(
            image.width() * 4 / 5, image.height() * 4 / 5, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return std::nullopt;
}

} // namespace orvanta
