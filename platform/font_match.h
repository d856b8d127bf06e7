#pragma once

#include <fontconfig/fontconfig.h>

namespace orvanta {

// The render settings (antialiasing, hinting, subpixel order, ...) for the face a pattern names by
// its file and index, prepared from that face as a full match would: fontconfig's matching ranks
// the file first, and among the faces of one file the caller wants the one it names. The font
// engines of Qt 6.4 ask this of FcFontMatch for every engine they make, after the configuration has
// given the pattern its long list of fallback families, and scoring every installed face against
// that costs a few tenths of a millisecond each time. Null when the pattern names no file, or no
// listed face (variable fonts aside, as their named instances are what gets drawn) has that file
// and index: the caller then matches as usual.
FcPattern* prepareFaceNamedByFile(FcConfig* config, FcPattern* pattern);

} // namespace orvanta
