#pragma once

#include "models/appearance.h"

#include <QString>

namespace orvanta {

// Makes every family the theme may request resolve to an installed face: "OrvantaRoboto" is our own
// name for Roboto; families with no installed face (and the Windows names of the fallback list) are
// substituted by Noto, which also covers Arabic, Hebrew, Devanagari, Thai and CJK. Safe to call again.
void installTypefaces();

// The installed family that `typeface` is drawn with after substitution; empty for system.
QString resolvedFontFamily(AppTypeface typeface);

// Whether the typeface's own face is installed (false: it is drawn with its substitute).
bool isTypefaceBundled(AppTypeface typeface);

// The licence text of the typeface's font: the asset under `assetFolder` when present, else the
// licence the system's font package ships. Empty for system or when neither is found.
QString typefaceLicenseText(AppTypeface typeface, const QString& assetFolder = {});

} // namespace orvanta
