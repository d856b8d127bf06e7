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

// The font database fills itself once, listing every installed face with fontconfig (a millisecond
// or two), and only once the application object exists, which everything on the way to the first
// page waits for. The same listing can be made earlier, while the application object is made: this
// makes it with the process's current configuration and keeps it.
void prepareFontListing();

// Hands the listing made above to the call it was made for: the font database's, listing every face
// (no configuration named, an empty pattern) with the properties Qt 6.4 reads, while the
// configuration and its faces are still those it was made with. Once; null for any other call, or
// when nothing was prepared, and the caller then lists as usual. Waits while the listing is made.
FcFontSet* takePreparedFontListing(FcConfig* config, FcPattern* pattern, FcObjectSet* properties);

} // namespace orvanta
