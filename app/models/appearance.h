#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

namespace orvanta {

class AppLocalizations;

// The colour layouts, in the order the appearance page offers them.
enum class AppLayout { classic, blue, sage, dark };

inline constexpr std::array<AppLayout, 4> kAppLayouts { AppLayout::classic, AppLayout::blue, AppLayout::sage,
    AppLayout::dark };

QString storedName(AppLayout layout);
std::optional<AppLayout> appLayoutNamed(const QString& name);
// The layout's name on screen.
QString layoutLabel(AppLayout layout, const AppLocalizations& l10n);

// The typefaces, in the order the appearance page offers them.
enum class AppTypeface {
    system,
    inter,
    manrope,
    lato,
    roboto,
    openSans,
    montserrat,
    poppins,
    nunito,
    sourceSans3,
    dmSans
};

inline constexpr std::array<AppTypeface, 11> kAppTypefaces { AppTypeface::system, AppTypeface::inter,
    AppTypeface::manrope, AppTypeface::lato, AppTypeface::roboto, AppTypeface::openSans,
    AppTypeface::montserrat, AppTypeface::poppins, AppTypeface::nunito, AppTypeface::sourceSans3,
    AppTypeface::dmSans };

QString storedName(AppTypeface typeface);
std::optional<AppTypeface> appTypefaceNamed(const QString& name);
// The family the theme requests; none for `system` (the platform's default face).
std::optional<QString> fontFamily(AppTypeface typeface);
// The name shown to users: the family, "Roboto" for roboto, the catalogue's `typefaceSystem` for system.
QString typefaceLabel(AppTypeface typeface, const AppLocalizations& l10n);
// The asset folder of the font files: the family without blanks in lower case; none for system.
std::optional<QString> typefaceFolder(AppTypeface typeface);
// "assets/fonts/<folder>/OFL.txt" ("LICENSE.txt" for roboto); none for system.
std::optional<QString> licenseAsset(AppTypeface typeface);

// The account part of the user's appearance: it follows the user to every device.
struct Appearance {
    AppLayout layout = AppLayout::classic;
    AppTypeface typeface = AppTypeface::system;

    // {"layout": name, "typeface": name}, in that order.
    Json toJson() const;
    // Any value: a non-object gives the default; each field falls back on its own when its key is
    // missing, not a string, or names no value (names are case-sensitive).
    static Appearance fromJson(const Json& value);

    bool operator==(const Appearance&) const = default;
};

// The device part: an optional faded background photo.
struct AppearanceWallpaper {
    // The largest photo `read` accepts, in bytes, and its base64 length.
    static constexpr int kPhotoLimit = 512000;
    static constexpr int kPhotoTextLimit = 682668;
    static constexpr int kMinIntensity = 5;
    static constexpr int kMaxIntensity = 40;
    static constexpr int kDefaultIntensity = 18;

    std::optional<QByteArray> photo; // JPEG bytes
    bool enabled = false;
    int intensity = kDefaultIntensity; // opacity in percent, 5..40

    // The photo shows only when enabled and present.
    bool showsPhoto() const { return enabled && photo.has_value(); }

    // JSON text {"photo": base64 (only with a photo), "enabled", "intensity"}; no bounds applied.
    QString encode() const;
    // The stored value of any type (or none): anything unreadable falls back as described in the
    // record's rules; the photo is kept only when it is a JPEG of 2..512,000 bytes.
    static AppearanceWallpaper read(const std::optional<QVariant>& stored);

    bool operator==(const AppearanceWallpaper&) const = default;
};

// Whether `bytes` would survive `read`: a JPEG of 2..512,000 bytes.
bool isStorableWallpaperPhoto(const QByteArray& bytes);

// `bytes` as a photo that `read` will accept: unchanged when it already is one, otherwise decoded and
// re-encoded as JPEG, lowering the quality and then the size until it fits. None when the bytes are
// not an image or cannot be made to fit. Heavy: run it in a worker.
std::optional<QByteArray> fitWallpaperPhoto(const QByteArray& bytes);

} // namespace orvanta
