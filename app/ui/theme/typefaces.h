#pragma once

#include "models/appearance.h"

#include <QString>

namespace orvanta {

// Makes every family the theme may request resolve to a face: "OrvantaRoboto" is our own name for
// Roboto; the Windows names of the fallback list are substituted by Noto, which also covers Arabic,
// Hebrew, Devanagari, Thai and CJK. The faces compiled into the program are not loaded here (see
// awaitCarriedTypefaces), so the first page does not wait for them. Safe to call again.
void installTypefaces();

// The same on a worker thread, for the start: reading the font configuration and listing the fonts
// takes a while, and the start's first frame (a plain background) draws no text. Everything that
// lays out text afterwards calls awaitTypefaces() first; the font database itself is safe to use
// from any thread, the substitution table only once this is done.
void installTypefacesInBackground();
// Returns once the background installation (if one was started) has made its substitutions.
void awaitTypefaces();

// Registers every face the program carries, once per process (on the start's worker when
// installTypefacesInBackground ran, else here). The browser engine must not start before this:
// registering a face changes fontconfig's font set, which the engine's own threads read without
// Qt's lock, and a registration under them crashed the program.
void awaitCarriedTypefaces();

// Whether the faces the program carries for `typeface` are in place (see awaitCarriedTypefaces);
// cheap when already done or when the system provides the family. True when the typeface's own
// family can now be drawn.
bool loadTypeface(AppTypeface typeface);

// The installed family that `typeface` is drawn with after loading and substitution; empty for system.
QString resolvedFontFamily(AppTypeface typeface);

// Whether the typeface's own face is available (false: it is drawn with its substitute).
bool isTypefaceBundled(AppTypeface typeface);

// The licence text of the typeface's font: the compiled-in asset, else the asset under
// `assetFolder`, else the licence the system's font package ships. Empty for system or when none
// is found.
QString typefaceLicenseText(AppTypeface typeface, const QString& assetFolder = {});

// Adds one licence entry per typeface that has a font family to the program's licence register,
// named by its label; once per process however often the root is built.
void registerTypefaceLicenses();

} // namespace orvanta
