#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace orvanta {

// The base of every service the host registers for the application (deep links, dialogs, the web view,
// secure storage…). The application looks a service up by its registrar name and casts it to the
// service's own interface.
class PlatformService {
public:
    virtual ~PlatformService() = default;
};

// Handed to a plug-in's registration function: the name the plug-in is registered under, the widget
// its dialogs belong to, and where the plug-in publishes its service.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual QString name() const = 0;
    // The engine's view; dialogs use its window as their parent. May be null in tests.
    virtual QWidget* view() const = 0;
    virtual void publish(std::shared_ptr<PlatformService> service) = 0;
};

// The registrar names of the plug-ins, in the order the host registers them.
namespace plugin_names {
inline constexpr char deepLinks[] = "deep_links";
inline constexpr char fileSelector[] = "file_selector";
inline constexpr char webView[] = "web_view";
inline constexpr char secureStorage[] = "secure_storage";
inline constexpr char geolocation[] = "geolocation";
inline constexpr char localAuthentication[] = "local_auth";
inline constexpr char printing[] = "printing";
inline constexpr char share[] = "share";
inline constexpr char urlLauncher[] = "url_launcher";
} // namespace plugin_names

} // namespace orvanta
