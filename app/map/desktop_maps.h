#pragma once

#include "core/async.h"
#include "core/json.h"
#include "platform/web_view.h"
#include "shell/map_settings.h"
#include "supabase/auth.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class Client;
}

namespace orvanta {

class Clock;

struct DesktopMapsOptions {
    // The embedded browser (from the plug-in registry); none behaves as a browser that is not installed.
    std::shared_ptr<WebViewService> webView;
    MapSettings settings = MapSettings::compiledIn();
    Clock* clock = nullptr; // none: the system clock
    // The browser's data folder; empty: the application data folder followed by "/MapBrowser".
    QString userDataFolder;
    // What the map pages are served from; none: `resource`.
    ResourceProvider resources;
};

// The one bridge between the program and its map pages. It owns the browser environment every map
// and photo page shares, a hidden map page that answers the map requests of other features, the map
// authorisation that pages ask for, and the serving of the pages' own files. It follows the signed-in
// user: a change of user drops the authorisation and the hidden page, and work that waited across
// the change ends with "Account changed".
class DesktopMaps {
public:
    using EventHandler = std::function<QCoro::Task<void>(Json event)>;

    static constexpr qint64 kRequestTimeoutMs = 20000;
    static constexpr qint64 kStartTimeoutMs = 30000;
    static constexpr qint64 kTokenMarginMs = 60000;

    DesktopMaps(supabase::Client& client, DesktopMapsOptions options);
    ~DesktopMaps();
    DesktopMaps(const DesktopMaps&) = delete;
    DesktopMaps& operator=(const DesktopMaps&) = delete;

    // Makes the process's bridge over `client` unless one exists.
    static void initialize(supabase::Client& client, DesktopMapsOptions options = {});
    // Ends the bridge made over `client` when that client ends (at exit, or in tests that start the
    // program more than once); the bridge must not outlive the client it asks.
    static void release(supabase::Client& client);
    // StateError "Desktop maps unavailable" before initialize.
    static DesktopMaps& instance();
    // A map request of another feature, answered by the hidden page: the page's JSON answer, none for
    // no value. Methods and answers: map_page_protocol.h.
    static QCoro::Task<std::optional<Json>> request(QString method, Json args = Json::object());

    // Where the pages live and how they are served (the process's settings once initialised).
    static QUrl mapUri();
    static bool ownPage(const QUrl& url);
    static std::optional<WebResponse> resource(const QUrl& url);
    static WebSettings settings();
    // The page's content security policy under `settings`.
    static QString contentSecurityPolicy(const MapSettings& settings);
    static std::optional<WebResponse> resource(const QUrl& url, const MapSettings& settings);

    // The shared browser environment; a failure (no browser) stays for the life of the process.
    QCoro::Task<std::shared_ptr<WebEnvironment>> environment();
    // True when `userId` is present, is the bridge's owner and is the client's signed-in user.
    bool sameOwner(const std::optional<QString>& userId) const;
    std::optional<QString> owner() const { return m_owner; }
    // Starts a page loaded from mapUri: StateError "Map initialization failed" unless it answers true.
    QCoro::Task<void> boot(WebController& controller, bool render, QString language = QStringLiteral("en"),
        std::optional<Json> scene = std::nullopt);
    // Gives a page its two handlers, "mapsToken" and "mapEvent", for the user signed in now.
    void bind(WebController& controller, EventHandler onEvent = {});
    // The map authorisation, from the cache while it holds for more than another minute.
    QCoro::Task<Json> token();

    const MapSettings& mapSettings() const { return m_options.settings; }

private:
    struct Start;

    QCoro::Task<std::optional<Json>> requestImpl(QString method, Json args);
    QCoro::Task<void> start();
    QCoro::Task<std::shared_ptr<WebEnvironment>> createEnvironment();
    QCoro::Task<Json> fetchToken(std::optional<QString> owner);
    void userChanged(std::optional<QString> userId);
    void dropHiddenPage();
    Clock& clock() const;

    supabase::Client& m_client;
    DesktopMapsOptions m_options;
    supabase::AuthSubscription m_auth;
    std::optional<QString> m_owner;
    std::optional<Json> m_tokenRecord;
    SharedTask<Json> m_tokenRequest;
    std::optional<Completion<std::shared_ptr<WebEnvironment>>> m_environment;
    std::optional<Completion<void>> m_start;
    std::shared_ptr<Start> m_starting; // the start whose page is loading or loaded
    std::unique_ptr<WebController> m_hiddenView;
    WebController* m_controller = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
