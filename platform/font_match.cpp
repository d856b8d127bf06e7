/*
 * Saves fontconfig work in two ways: a full font listing made ahead and handed out once, and a
 * direct lookup for patterns that already name a file and index. prepareFontListing fills a
 * mutex-guarded store, and takePreparedFontListing empties it if the request and the configuration
 * still match. A null result from either lookup means it has no answer to give.
 */
#include "platform/font_match.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

namespace orvanta {

namespace {

// Returns a face still owned by the set. Entries marked variable are passed over even when file
// and index match; one without that property counts as not variable.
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

// What Qt 6.4's font database lists each face with when it fills itself.
constexpr const char* kListedProperties[] = { FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE,
    FC_INDEX, FC_LANG, FC_CHARSET, FC_FOUNDRY, FC_SCALABLE, FC_PIXEL_SIZE, FC_WIDTH, FC_FAMILYLANG, FC_CAPABILITY };

struct PreparedListing {
    std::mutex mutex;
    FcConfig* config = nullptr; // referenced while the listing is kept
    // Borrowed from the configuration and used only to compare addresses.
    FcFontSet* systemFaces = nullptr;
    int applicationFaces = 0;
    FcFontSet* faces = nullptr;
};

PreparedListing& preparedListing()
{
    static PreparedListing listing;
    return listing;
}

int faceCount(FcConfig* config, FcSetName setName)
{
    FcFontSet* set = FcConfigGetFonts(config, setName);
    return set ? set->nfont : 0;
}

// Order does not matter: equal counts plus every listed name found means the same set, since an
// object set holds no name twice.
bool listsQtProperties(const FcObjectSet* properties)
{
    if (!properties || properties->nobject != int(std::size(kListedProperties)))
        return false;
    for (const char* listed : kListedProperties) {
        bool found = false;
        for (int i = 0; i < properties->nobject && !found; ++i)
            found = std::strcmp(properties->objects[i], listed) == 0;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

void prepareFontListing()
{
    PreparedListing& listing = preparedListing();
    // Held during the whole listing, so a concurrent take waits for the result instead of finding
    // nothing.
    std::lock_guard lock(listing.mutex);
    if (listing.faces)
        return;
    FcObjectSet* properties = FcObjectSetCreate();
    for (const char* property : kListedProperties)
        FcObjectSetAdd(properties, property);
    FcPattern* everyFace = FcPatternCreate();
    // The configuration named rather than null: the executable's FcFontList then hands this call on
    // to fontconfig at once, instead of waiting for the lock held here.
    FcConfig* config = FcConfigReference(nullptr);
    listing.faces = config ? FcFontList(config, everyFace, properties) : nullptr;
    if (listing.faces) {
        // The reference taken above passes to the store; without a listing it is given back below.
        listing.config = config;
        listing.systemFaces = FcConfigGetFonts(config, FcSetSystem);
        listing.applicationFaces = faceCount(config, FcSetApplication);
    } else if (config) {
        FcConfigDestroy(config);
    }
    FcPatternDestroy(everyFace);
    FcObjectSetDestroy(properties);
}

FcFontSet* takePreparedFontListing(FcConfig* config, FcPattern* pattern, FcObjectSet* properties)
{
    // Only a request for every face of the current configuration with exactly these properties can
    // be answered from the store.
    if (config || !pattern || FcPatternObjectCount(pattern) != 0 || !listsQtProperties(properties))
        return nullptr;
    PreparedListing& listing = preparedListing();
    std::lock_guard lock(listing.mutex);
    if (!listing.faces)
        return nullptr;
    // Emptied before the check, so a listing is handed out at most once and a stale one is not
    // offered again.
    FcFontSet* faces = std::exchange(listing.faces, nullptr);
    FcConfig* madeWith = std::exchange(listing.config, nullptr);
    // A listing without a named configuration first brings the current one up to date.
    const bool stillCurrent = FcInitBringUptoDate() && FcConfigGetCurrent() == madeWith
        && FcConfigGetFonts(madeWith, FcSetSystem) == listing.systemFaces
        && faceCount(madeWith, FcSetApplication) == listing.applicationFaces;
    FcConfigDestroy(madeWith);
    // The caller now owns the set and must destroy it.
    if (stillCurrent)
        return faces;
    FcFontSetDestroy(faces);
    return nullptr;
}

FcPattern* prepareFaceNamedByFile(FcConfig* config, FcPattern* pattern)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch
        || FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch)
        return nullptr;
    const char* path = reinterpret_cast<const char*>(file);
    // System fonts are searched first, so they win over an application font with the same file and
    // index. The prepared pattern is a new one that the caller owns.
    for (FcSetName setName : {FcSetSystem, FcSetApplication})
        if (FcPattern* face = faceInSet(FcConfigGetFonts(config, setName), path, index))
            return FcFontRenderPrepare(config, pattern, face);
    return nullptr;
}

} // namespace orvanta
