#pragma once

#include "shell/map_settings.h"

#include <QString>
#include <QUrl>

namespace orvanta {

// The settings compiled into the program: where its backend is, the one key it holds, and its
// link scheme.
struct BuildSettings {
    QUrl backendUrl;
    QString publishableKey;
    QString linkScheme;
    // The program's client id with Apple for web sign-in, and the phrase that every account
    // deletion request carries; the backend is built with the same two values.
    QString appleWebClientId;
    QString accountDeletionPhrase;
    // Development builds trust the local stand-in backend's certificate authority, and let the
    // environment point them at another stand-in (ORVANTA_BACKEND_URL, ORVANTA_PUBLISHABLE_KEY).
    bool developmentBuild = false;
    MapSettings map;

    static BuildSettings compiledIn();
    // The compiled-in settings, with a development build's overrides from the environment applied.
    static BuildSettings forThisRun();

    QString signInCallback() const { return linkScheme + QStringLiteral("://login-callback"); }
};

} // namespace orvanta
