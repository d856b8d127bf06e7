/*
 * Turns the build's macros into a settings value and, in development builds only, lets two
 * environment variables replace the backend address and key. forThisRun() starts from
 * compiledIn(), so a value that is not overridden keeps what the build gave it.
 */
#include "shell/build_settings.h"

#include <QProcessEnvironment>

#ifndef ORVANTA_BACKEND_URL
#error "ORVANTA_BACKEND_URL must be set by the build"
#endif

namespace orvanta {

BuildSettings BuildSettings::compiledIn()
{
    BuildSettings settings;
    settings.backendUrl = QUrl(QStringLiteral(ORVANTA_BACKEND_URL));
    settings.publishableKey = QStringLiteral(ORVANTA_PUBLISHABLE_KEY);
    settings.linkScheme = QStringLiteral(ORVANTA_LINK_SCHEME);
    settings.appleWebClientId = QStringLiteral(ORVANTA_APPLE_WEB_CLIENT_ID);
    settings.accountDeletionPhrase = QStringLiteral(ORVANTA_ACCOUNT_DELETION_PHRASE);
    settings.developmentBuild = ORVANTA_DEVELOPMENT_BUILD != 0;
    settings.map = MapSettings::compiledIn();
    return settings;
}

BuildSettings BuildSettings::forThisRun()
{
    BuildSettings settings = compiledIn();
    // Stands before the early return because MapSettings applies its own development check.
    settings.map = MapSettings::forThisRun(settings.developmentBuild);
    if (!settings.developmentBuild)
        return settings;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString url = environment.value(QStringLiteral("ORVANTA_BACKEND_URL"));
    // Unset and empty read the same here, so neither can blank the compiled-in address.
    if (!url.isEmpty())
        settings.backendUrl = QUrl(url);
    const QString key = environment.value(QStringLiteral("ORVANTA_PUBLISHABLE_KEY"));
    if (!key.isEmpty())
        settings.publishableKey = key;
    return settings;
}

} // namespace orvanta
