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

// The font database's first listing of every face, made on a worker while the application object
// was made, is handed over here; every other listing goes to fontconfig.
extern "C" FcFontSet* FcFontList(FcConfig* config, FcPattern* pattern, FcObjectSet* properties)
{
    if (FcFontSet* prepared = orvanta::takePreparedFontListing(config, pattern, properties))
        return prepared;
    using List = FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*);
    static const List fontconfigList = reinterpret_cast<List>(dlsym(RTLD_NEXT, "FcFontList"));
    return fontconfigList(config, pattern, properties);
}
