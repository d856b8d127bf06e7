#pragma once

#include <QString>

namespace orvanta {

// Where map pages live and which outside hosts they may reach; compiled in (CMake cache variables).
// Every host is empty by default: the shipped page draws from the program's own data and reaches
// nothing outside it.
struct MapSettings {
    // Scheme and host of the map pages ("orvanta-app://maps.orvanta.invalid"); the backend's map
    // authorisation names the same origin.
    QString webAppOrigin;
    // An online map provider, when the build chooses one.
    QString providerScriptHost; // e.g. "cdn.provider.example": allowed as a script source (https)
    QString providerWebDomain; // its subdomains may be reached, and serve images and fonts
    QString providerMapKitDomain; // likewise, and may run workers
    // A tile layer address ("https://tiles.example/{z}/{x}/{y}.png"); empty: no tiles.
    QString tileUrl;
    // The place photo card: the host its page is served under, the provider key it is handed (empty:
    // none) and the hosts its credit links may open.
    QString photoPageHost;
    QString photoKey;
    QString photoDomain;
    QString photoShortLinkHost;

    static MapSettings compiledIn();
    // Development builds may take the tile address from ORVANTA_MAP_TILE_URL.
    static MapSettings forThisRun(bool developmentBuild);
};

} // namespace orvanta
