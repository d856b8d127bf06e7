/*
 * Fills the map settings from build macros; a development build may then take another tile address
 * from the environment, and forThisRun() changes nothing else.
 */
#include "shell/map_settings.h"

#include <QProcessEnvironment>

#ifndef ORVANTA_MAP_WEB_ORIGIN
#error "ORVANTA_MAP_WEB_ORIGIN must be set by the build"
#endif

namespace orvanta {

MapSettings MapSettings::compiledIn()
{
    MapSettings settings;
    settings.webAppOrigin = QStringLiteral(ORVANTA_MAP_WEB_ORIGIN);
    settings.providerScriptHost = QStringLiteral(ORVANTA_MAP_SCRIPT_HOST);
    settings.providerWebDomain = QStringLiteral(ORVANTA_MAP_WEB_DOMAIN);
    settings.providerMapKitDomain = QStringLiteral(ORVANTA_MAP_KIT_DOMAIN);
    settings.tileUrl = QStringLiteral(ORVANTA_MAP_TILE_URL);
    settings.photoPageHost = QStringLiteral(ORVANTA_PHOTO_PAGE_HOST);
    settings.photoKey = QStringLiteral(ORVANTA_PHOTO_KEY);
    settings.photoDomain = QStringLiteral(ORVANTA_PHOTO_DOMAIN);
    settings.photoShortLinkHost = QStringLiteral(ORVANTA_PHOTO_SHORT_LINK_HOST);
    return settings;
}

MapSettings MapSettings::forThisRun(bool developmentBuild)
{
    MapSettings settings = compiledIn();
    // Outside development builds the variable is not even read, so the tiles come from the
    // compiled-in address.
    if (developmentBuild) {
        const QString tiles
            = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORVANTA_MAP_TILE_URL"));
        // Unset and empty look the same here, so the variable can replace a tile layer but not
        // switch it off.
        if (!tiles.isEmpty())
            settings.tileUrl = tiles;
    }
    return settings;
}

} // namespace orvanta
