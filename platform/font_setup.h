#pragma once

namespace orvanta {

// The process's font configuration: a fontconfig rule that skips the web packagings of faces
// (WOFF, WOFF2), which FreeType would otherwise inflate at every start. Applied once per process,
// before anything lists the fonts; later calls return at once.
void applyFontRules();

// The host starts the rules on a worker at the top of `main`: fontconfig reads its configuration
// and caches, and lists the faces for the font database (prepareFontListing), while the application
// object is made, which uses no font.
void applyFontRulesInBackground();

// The host starts this right after the application object exists: on a worker thread it applies
// the rules (or waits for the worker above) and has the font database list the fonts, while the
// window and the application library are loaded. awaitPreparedFonts() returns once both are done
// (at once when neither was started).
void prepareFontsInBackground();
void awaitPreparedFonts();

} // namespace orvanta
