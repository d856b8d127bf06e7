#pragma once

// The real program's start against the shared stand-in backend: device settings and the vault in
// memory (kept across starts when the same environment is used again), English, no deep links.
#include "core/app_lifecycle.h"
#include "platform/deep_links.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "root/application_start.h"
#include "shared_backend.h"

namespace orvanta::test {

inline StartEnvironment standInStart(AppLifecycle& lifecycle)
{
    orvanta::testing::TestBackend* server = orvanta::testing::sharedBackend();
    StartEnvironment start;
    start.settings.backendUrl = server->baseUrl();
    start.settings.publishableKey = server->publishableKey();
    start.settings.linkScheme = QStringLiteral("orvanta");
    start.preferences = std::make_shared<MemoryPreferences>();
    start.secureStore = std::make_shared<MemorySecureStore>();
    start.deepLinks = std::make_shared<FakeDeepLinks>();
    start.extraCaCertificates = supabase::loadCaCertificates(server->authorityCertificatePath());
    start.lifecycle = &lifecycle;
    start.deviceLocales = [] { return QList<LocaleTag> { LocaleTag { QStringLiteral("en") } }; };
    return start;
}

} // namespace orvanta::test
