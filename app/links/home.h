#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace orvanta {

class AppearanceState;
class Clock;
class IncomingShareService;
class MapSceneWidget;
class PlacesState;
class PreferencesStore;
class SharingPush;
struct MapScene;

// What the root hands the signed-in home: the app-wide states and the root's own actions.
struct HomeShellArgs {
    // Where the home goes: while it is built, it finds its links, texts and theme from there.
    QWidget* parent = nullptr;
    PlacesState* places = nullptr;
    PreferencesStore* preferences = nullptr;
    IncomingShareService* incoming = nullptr; // none without a link intake
    SharingPush* sharingPush = nullptr; // none while the sharing feature has no push intake
    std::function<void(QWidget* context)> signOut;
    // The browser sign-in with Apple; completes when the attempt is over, whatever its outcome.
    std::function<QCoro::Task<void>(QWidget* context)> appleSignIn;
    // Opens the e-mail sign-in and completes when it closes; none without a sign-in service.
    std::function<QCoro::Task<void>(QWidget* context)> emailSignIn;
    // Whether a browser sign-in runs now.
    std::function<bool()> signingIn;
    Clock* clock = nullptr; // none: the system clock
    std::function<void(QWidget* context, const QString& languageTag)> changeLanguage;
    // Builds the map a screen shows for a scene (map/places_map.h); screens keep the widget and hand
    // it each new scene.
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
};

// The appearance settings over `state`, the appearance in force.
struct AppearancePageArgs {
    AppearanceState* state = nullptr;
    QWidget* parent = nullptr;
};

// The legal notices: image credits, typeface licences and the privacy policy.
struct ImageCreditsPageArgs {
    QWidget* parent = nullptr;
};

} // namespace orvanta
