#pragma once

namespace orvanta {

// The process's font configuration: a fontconfig rule that skips the web packagings of faces
// (WOFF, WOFF2), which FreeType would otherwise inflate at every start. Applied once per process,
// before anything lists the fonts; later calls return at once.
void applyFontRules();

// The host starts this right after the application object exists: on the thread pool it applies
// the rules and has the font database list the fonts while the window and the application library
// load. awaitPreparedFonts() returns once that is done (at once when it was never started).
void prepareFontsInBackground();
void awaitPreparedFonts();

} // namespace orvanta
