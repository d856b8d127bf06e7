// Qt 6.4 makes each font engine ask fontconfig for its face's render settings through FcFontMatch,
// with a pattern naming the face's file and index that the configuration has given dozens of
// fallback families: fontconfig scores every installed face against it, a few tenths of a
// millisecond each, and the first page makes about seven engines on the thread that draws it. This
// executable defines the function, so the libraries it loads call this one: a pattern naming a
// listed face gets that face's settings prepared directly, the same answer the match would give,
// and every other pattern goes on to fontconfig.
#include "platform/font_match.h"

#include <dlfcn.h>

extern "C" FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result)
{
    if (FcPattern* prepared = orvanta::prepareFaceNamedByFile(config, pattern)) {
        if (result)
            *result = FcResultMatch;
        return prepared;
    }
    using Match = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
    static const Match fontconfigMatch = reinterpret_cast<Match>(dlsym(RTLD_NEXT, "FcFontMatch"));
    return fontconfigMatch(config, pattern, result);
}
