#include "platform/font_match.h"

#include <cstring>

namespace orvanta {

namespace {

FcPattern* faceInSet(FcFontSet* set, const char* file, int index)
{
    if (!set)
        return nullptr;
    // The file first: one lookup per face, where most differ.
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* face = set->fonts[i];
        FcChar8* faceFile = nullptr;
        if (FcPatternGetString(face, FC_FILE, 0, &faceFile) != FcResultMatch
            || std::strcmp(reinterpret_cast<const char*>(faceFile), file) != 0)
            continue;
        int faceIndex = -1;
        FcBool variable = FcFalse;
        if (FcPatternGetInteger(face, FC_INDEX, 0, &faceIndex) == FcResultMatch && faceIndex == index
            && !(FcPatternGetBool(face, FC_VARIABLE, 0, &variable) == FcResultMatch && variable))
            return face;
    }
    return nullptr;
}

} // namespace

FcPattern* prepareFaceNamedByFile(FcConfig* config, FcPattern* pattern)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch
        || FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch)
        return nullptr;
    const char* path = reinterpret_cast<const char*>(file);
    for (FcSetName setName : {FcSetSystem, FcSetApplication})
        if (FcPattern* face = faceInSet(FcConfigGetFonts(config, setName), path, index))
            return FcFontRenderPrepare(config, pattern, face);
    return nullptr;
}

} // namespace orvanta
