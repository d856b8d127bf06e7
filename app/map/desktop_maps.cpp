/*
 * Keeps one hidden browser page that answers map requests such as search, geography and routes for
 * the rest of the program, and serves that page's files from the program's own resources. A call
 * to `request` goes to `requestImpl`, which begins the page's start on first need, waits for it
 * together with other callers, then runs a script function in the page. The page calls back
 * through the handlers set in `bind`, where it gets its map token. The page, the start and the
 * token belong to the user in `m_owner`: another user drops them, and `requestImpl`, `start` and
 * `fetchToken` compare the owner again after they wait. `initialize` has to run before `request`
 * or `instance`.
 */
#include "map/desktop_maps.h"

#include "core/clock.h"
#include "core/errors.h"
#include "map/windows_home_photo.h"
#include "services/map_page_protocol.h"
#include "services/place_search_service.h"
#include "supabase/client.h"
#include "supabase/functions.h"
#include "ui/theme/typefaces.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

namespace orvanta {

namespace {

// Returns a reference to the slot itself, so that `initialize` can fill it and `release` can empty
// it.
std::unique_ptr<DesktopMaps>& processMaps()
{
    static std::unique_ptr<DesktopMaps> maps;
    return maps;
}

// The instance's settings win while there is one. Before `initialize` and after `release` the
// compiled-in ones stand in, so `mapUri`, `ownPage` and `resource(url)` work without an instance.
const MapSettings& processMapSettings()
{
    static const MapSettings compiled = MapSettings::compiledIn();
    return processMaps() ? processMaps()->mapSettings() : compiled;
}

// An empty id counts as no user, just as the constructor reads it. Otherwise `userChanged` would
// take "no user" and "empty user" for two different owners.
std::optional<QString> userOf(const supabase::AuthState& state)
{
    if (!state.session || state.session->user.id.isEmpty())
        return std::nullopt;
    return state.session->user.id;
}

// Scheme and host decide; the path plays no part. An unknown path on the origin's host therefore
// still counts as our own, and `resource` answers it with a 404.
bool mapsOwnPage(const QUrl& url, const MapSettings& settings)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QUrl origin(settings.webAppOrigin);
    return url.scheme() == origin.scheme() && url.host() == origin.host();
}

// The page's own files, each under one exact path.
struct MapAsset {
    const char* path;
    const char* asset;
};
// The path the page asks for and the file that holds it may differ: "/map.html" is read from
// "index.html". `resource` compares paths exactly, so "/sub/map.js" is not found.
constexpr MapAsset kMapAssets[] = {
    { "/map.html", "index.html" },
    { "/map.js", "map.js" },
    { "/map.css", "map.css" },
};

// Whatever is neither HTML nor CSS is called JavaScript, so another kind of file in `kMapAssets`
// needs its own case here.
QString mapAssetType(const QString& asset)
{
    if (asset.endsWith(QLatin1String(".html")))
        return QStringLiteral("text/html");
    if (asset.endsWith(QLatin1String(".css")))
        return QStringLiteral("text/css");
    return QStringLiteral("application/javascript");
}

// "https://*.example.com" for a domain; nothing when the setting is empty.
QStringList subdomainsOf(const QString& domain)
{
    return domain.isEmpty() ? QStringList() : QStringList { QStringLiteral("https://*.") + domain };
}

QString tileHostOf(const QString& tileUrl)
{
    if (tileUrl.isEmpty())
        return {};
    QString address = tileUrl;
    // Placeholders such as "{s}" are not valid in a host; the policy names every subdomain instead.
    address.replace(QStringLiteral("{s}."), QString());
    const QUrl url(address);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    // The address differs from `tileUrl` only when a "{s}." was taken out, which is what calls for
    // the wildcard.
    return (address == tileUrl ? QStringLiteral("https://") : QStringLiteral("https://*.")) + url.host();
}

// The ampersand goes first: done later, it would escape the entities just written, and a quote
// would end up as "&amp;quot;". Single quotes stay as they are, and the policy contains them
// ('self'), so the text fits only an attribute written in double quotes.
QString htmlAttribute(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// Page handlers answer with an optional value while `token` yields a plain one; this converts
// between the two. A failed fetch passes through to the handler's caller.
QCoro::Task<std::optional<Json>> answerToken(QCoro::Task<Json> fetching)
{
    Json record = co_await std::move(fetching);
    co_return record;
}

// Takes the handler and the event by value, so the coroutine still owns them while the handling
// waits. The page gets no value back, whether or not there is a handler.
QCoro::Task<std::optional<Json>> answerEvent(DesktopMaps::EventHandler onEvent, Json event)
{
    if (onEvent) {
        QCoro::Task<void> handling = onEvent(std::move(event));
        co_await std::move(handling);
    }
    co_return std::nullopt;
}

// Wraps a completion in a task, the form in which `start` hands it to `withTimeout`.
QCoro::Task<void> awaitCompletion(Completion<void> completion)
{
    co_await completion;
}

} // namespace

// One start of the hidden page: its page, once made, and whether it booted.
struct DesktopMaps::Start {
    // Settled by the boot's result, a failed load, a change of user or the removal of the page,
    // whichever applies; `start` waits on it.
    Completion<void> booted;
    // Set when the first load of our page begins the boot, so that a further load event does not
    // boot again.
    bool bootBegun = false;
    // Null until the page has been created. The page itself is owned by `m_hiddenView`.
    WebController* controller = nullptr;
};

DesktopMaps::DesktopMaps(supabase::Client& client, DesktopMapsOptions options)
    : m_client(client)
    , m_options(std::move(options))
{
    const QString current = m_client.auth().currentUserId();
    if (!current.isEmpty())
        m_owner = current;
    // The stream hands its current state to a new listener first: the same user, so nothing happens.
    // Failures of the stream concern sign-in flows, not the bridge.
    m_auth = m_client.auth().onAuthStateChange(
        [this](const supabase::AuthState& state) { userChanged(userOf(state)); }, [](std::exception_ptr) {});
}

DesktopMaps::~DesktopMaps()
{
    // The subscription ends before the page goes, so that no change of user arrives in the middle
    // of the teardown.
    m_auth.cancel();
    m_hiddenView.reset();
}

// A second call keeps the existing instance with its client and ignores the new options; only the
// request channel is installed again.
void DesktopMaps::initialize(supabase::Client& client, DesktopMapsOptions options)
{
    if (!processMaps())
        processMaps() = std::make_unique<DesktopMaps>(client, std::move(options));
    // The place search and geography services reach the page through this channel.
    installDesktopMapRequest(
        [](QString method, Json args) { return DesktopMaps::request(std::move(method), std::move(args)); });
}

// Ends the instance only for the client it was built with, so releasing another client leaves it
// running. The installed channel stays, and a request made afterwards fails in `instance`.
void DesktopMaps::release(supabase::Client& client)
{
    if (processMaps() && &processMaps()->m_client == &client)
        processMaps().reset();
}

DesktopMaps& DesktopMaps::instance()
{
    if (!processMaps())
        throw StateError(QStringLiteral("Desktop maps unavailable"));
    return *processMaps();
}

QCoro::Task<std::optional<Json>> DesktopMaps::request(QString method, Json args)
{
    // A coroutine, so that even "not initialised" reaches the caller through the task it awaits.
    DesktopMaps& maps = instance();
    QCoro::Task<std::optional<Json>> running = maps.requestImpl(std::move(method), std::move(args));
    std::optional<Json> answer = co_await std::move(running);
    co_return answer;
}

// Lies under the web app's origin, so `ownPage` accepts it, and its path is the entry of
// `kMapAssets` that leads to "index.html".
QUrl DesktopMaps::mapUri()
{
    return QUrl(processMapSettings().webAppOrigin + QStringLiteral("/map.html"));
}

bool DesktopMaps::ownPage(const QUrl& url)
{
    return mapsOwnPage(url, processMapSettings());
}

std::optional<WebResponse> DesktopMaps::resource(const QUrl& url)
{
    return resource(url, processMapSettings());
}

WebSettings DesktopMaps::settings()
{
    WebSettings settings;
    // Both the boot and the requests are script calls into the page, so nothing works without
    // this.
    settings.scriptEnabled = true;
    settings.contextMenu = false;
    settings.zoom = false;
    settings.transparentBackground = false;
    settings.multipleWindows = false;
    settings.playbackRequiresUserGesture = true;
    return settings;
}

// Builds the policy from the settings, leaving out the sources whose setting is empty. With no
// provider and no tiles set, script-src is just 'self', connect-src becomes 'none' and img-src
// keeps data: and blob:. Since default-src is 'none', a kind of resource without a directive of
// its own is blocked, so a new need of the page has to be added here.
QString DesktopMaps::contentSecurityPolicy(const MapSettings& settings)
{
    const QStringList web = subdomainsOf(settings.providerWebDomain);
    const QStringList kit = subdomainsOf(settings.providerMapKitDomain);
    const QString tiles = tileHostOf(settings.tileUrl);
    QStringList script { QStringLiteral("'self'") };
    if (!settings.providerScriptHost.isEmpty())
        script << QStringLiteral("https://") + settings.providerScriptHost;
    QStringList connect = web + kit;
    QStringList images = web + kit;
    // Tiles are allowed as images only; the tile host is not added to connect-src, which governs
    // fetches by script.
    if (!tiles.isEmpty())
        images << tiles;
    images << QStringLiteral("data:") << QStringLiteral("blob:");
    QStringList fonts = web + kit;
    fonts << QStringLiteral("data:");
    QStringList workers { QStringLiteral("blob:") };
    workers += kit;
    const auto directive = [](const char* name, const QStringList& sources) {
        return QString::fromLatin1(name) + u' '
            + (sources.isEmpty() ? QStringLiteral("'none'") : sources.join(u' '));
    };
    return QStringList {
        directive("default-src", {}),
        directive("script-src", script),
        directive("style-src", { QStringLiteral("'self'"), QStringLiteral("'unsafe-inline'") }),
        directive("connect-src", connect),
        directive("img-src", images),
        directive("font-src", fonts),
        directive("worker-src", workers),
        directive("frame-src", {}),
        directive("object-src", {}),
        directive("base-uri", {}),
    }
        .join(QStringLiteral("; "));
}

// Has three outcomes: nothing for an address that is not ours, a 404 for an unknown path or an
// unreadable file, and otherwise the file with its policy. Within our own origin the answer is
// never empty.
std::optional<WebResponse> DesktopMaps::resource(const QUrl& url, const MapSettings& settings)
{
    if (!mapsOwnPage(url, settings))
        return std::nullopt;
    const QString path = url.path();
    WebResponse missing;
    missing.status = 404;
    missing.reason = QStringLiteral("Not Found");
    missing.contentType = QString();
    const MapAsset* found = nullptr;
    for (const MapAsset& asset : kMapAssets) {
        if (path == QLatin1String(asset.path))
            found = &asset;
    }
    if (!found)
        return missing;
    const QString asset = QString::fromLatin1(found->asset);
    QFile file(QStringLiteral(":/desktop_maps/") + asset);
    if (!file.open(QIODevice::ReadOnly)) {
        // Answered from inside the browser's request handling, where nothing may be thrown.
        qWarning("Map page file missing from the program: %s", qPrintable(asset));
        return missing;
    }
    const QString policy = contentSecurityPolicy(settings);
    WebResponse response;
    response.contentType = mapAssetType(asset);
    // The environment runs with its cache on, and the page has the build's policy and tile address
    // written into it. "no-store" keeps a copy with older values from being used again.
    response.headers = { { QStringLiteral("Cache-Control"), QStringLiteral("no-store") },
        { QStringLiteral("Content-Security-Policy"), policy } };
    response.body = file.readAll();
    // Compares the file's name, not the path asked for, which is "/map.html".
    if (asset == QLatin1String("index.html")) {
        // This browser cannot send response headers for the program's own pages: the page carries
        // its policy, and the tile address of the build, in its head.
        response.body.replace("{{content-security-policy}}", htmlAttribute(policy).toUtf8());
        response.body.replace("{{tile-url}}", htmlAttribute(settings.tileUrl).toUtf8());
    }
    return response;
}

Clock& DesktopMaps::clock() const
{
    return m_options.clock ? *m_options.clock : Clock::system();
}

// Asks for agreement of three: the user a caller noted earlier, `m_owner`, and the auth client's
// current user. The last one catches a change that the listener has not delivered yet. Without a
// user the answer is false, even when both sides are empty.
bool DesktopMaps::sameOwner(const std::optional<QString>& userId) const
{
    return userId && m_owner && *userId == *m_owner && m_client.auth().currentUserId() == *userId;
}

// A new state of the same user returns early and keeps the page and the token. For another user
// the owner is replaced before anything is dropped, so code resumed by the drop already sees the
// new one. A token fetch begun for the earlier user then fails its check in `fetchToken` and
// stores nothing.
void DesktopMaps::userChanged(std::optional<QString> userId)
{
    if (userId == m_owner)
        return;
    m_owner = std::move(userId);
    m_tokenRecord.reset();
    m_tokenRequest.reset();
    // Cleared before the page is dropped, so that a request arriving afterwards begins a start of
    // its own rather than joining the one about to fail.
    m_start.reset();
    dropHiddenPage();
}

void DesktopMaps::dropHiddenPage()
{
    // The members are emptied before the error is set: setting it can resume waiting code, which
    // may come back into this function or begin a new start, and must not find the old page there.
    std::shared_ptr<Start> starting = std::exchange(m_starting, nullptr);
    std::unique_ptr<WebController> view = std::move(m_hiddenView);
    m_controller = nullptr;
    // A start still waiting for this page learns at once that it is gone.
    if (starting)
        starting->booted.setError(std::make_exception_ptr(AuthError(QStringLiteral("Account changed"))));
    // Let go on the next turn of the event loop: this may run inside one of the page's own
    // callbacks, which must not see their page deleted under them.
    if (view) {
        // Held by a shared pointer so that the timer's callback, which carries the page, can be
        // copied.
        std::shared_ptr<WebController> leaving(std::move(view));
        QTimer::singleShot(0, [leaving]() mutable { leaving.reset(); });
    }
}

// The completion is stored before the creation begins, so callers that arrive meanwhile wait for
// the same environment instead of creating a second one.
QCoro::Task<std::shared_ptr<WebEnvironment>> DesktopMaps::environment()
{
    if (!m_environment) {
        Completion<std::shared_ptr<WebEnvironment>> created;
        m_environment = created;
        settleInto<std::shared_ptr<WebEnvironment>>(createEnvironment(), created);
    }
    Completion<std::shared_ptr<WebEnvironment>> shared = *m_environment;
    std::shared_ptr<WebEnvironment> environment = co_await shared;
    co_return environment;
}

QCoro::Task<std::shared_ptr<WebEnvironment>> DesktopMaps::createEnvironment()
{
    // The browser's own diagnostics stay off: this engine logs nothing unless asked to.
    if (!m_options.webView || !m_options.webView->availableVersion())
        throw StateError(QStringLiteral("WEBVIEW2_REQUIRED"));
    WebEnvironmentOptions options;
    options.userDataFolder = m_options.userDataFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/MapBrowser")
        : m_options.userDataFolder;
    if (m_options.resources) {
        options.resources = m_options.resources;
    } else {
        // Copied into the provider, which therefore needs nothing from this object when the
        // browser calls it.
        const MapSettings settings = m_options.settings;
        // One provider for every page of the environment, chosen by host: the map pages, or the
        // place photo card's page.
        options.resources = [settings](const QUrl& url) {
            // The test for an empty setting is needed because an address without a host would
            // otherwise equal an unset photo host.
            if (!settings.photoPageHost.isEmpty() && url.host() == settings.photoPageHost)
                return WindowsHomePhoto::pageResource(url, settings);
            return DesktopMaps::resource(url, settings);
        };
    }
    options.incognito = false;
    options.cacheEnabled = true;
    options.clock = m_options.clock;
    // The engine reads fontconfig's font set from its own threads: every face the program will ever
    // register is registered before it starts.
    awaitCarriedTypefaces();
    co_return m_options.webView->createEnvironment(std::move(options));
}

QCoro::Task<std::optional<Json>> DesktopMaps::requestImpl(QString method, Json args)
{
    static const QStringList methods { QStringLiteral("search"), QStringLiteral("suggest"),
        QStringLiteral("nearby"), QStringLiteral("resolve"), QStringLiteral("cancelResolve"),
        QStringLiteral("geography"), QStringLiteral("route") };
    // Checked before anything is started, so an unsupported name never costs a page start.
    if (!methods.contains(method))
        throw ArgumentError(QStringLiteral("Unsupported map request"));
    // The user at the time of the call. An answer that arrives after another user has signed in is
    // refused below rather than handed over.
    const std::optional<QString> owner = m_owner;
    const AliveToken alive = m_alive.token();

    if (!m_start) {
        Completion<void> starting;
        // Stored before `start` runs, so requests made meanwhile wait for this one start.
        m_start = starting;
        settleInto<void>(start(), starting);
    }
    Completion<void> started = *m_start;
    std::exception_ptr startFailure;
    try {
        co_await started;
    } catch (...) {
        // Kept rather than rethrown at once, because the clean-up below touches members and may
        // run only after `alive` has been checked.
        startFailure = std::current_exception();
    }
    if (!alive)
        throw StateError(QStringLiteral("Desktop maps unavailable"));
    if (startFailure) {
        // The first request to see a failed start clears it, so the next request starts anew.
        if (m_start && m_start->sameAs(started)) {
            // Reached only if `m_start` is still the start this request waited for. Say two
            // requests wait for start A and it fails: the first clears it, and a new request may
            // begin start B before the second resumes. The second must then leave B and its page
            // alone.
            m_start.reset();
            dropHiddenPage();
        }
        std::rethrow_exception(startFailure);
    }
    // `m_controller` can be null although the start succeeded, when the page was dropped since
    // then.
    if (!sameOwner(owner) || !m_controller)
        throw AuthError(QStringLiteral("Account changed"));

    // Method and arguments travel as named values, not as part of the script's text, so their
    // contents need no quoting.
    const Json named { { "method", toJson(method) }, { "args", std::move(args) } };
    QCoro::Task<ScriptResult> calling = m_controller->callAsync(
        QStringLiteral("return await window.orvanta.request(method,args);"), named, kRequestTimeoutMs);
    // The limit is also kept here, on `clock()`, so a clock given in the options governs how long
    // the caller waits.
    QCoro::Task<ScriptResult> limited = withTimeout<ScriptResult>(
        std::move(calling), kRequestTimeoutMs, {}, clock(), QStringLiteral("Map request timed out"));
    const ScriptResult result = co_await std::move(limited);
    // `alive` has to come first: once the object is gone, `sameOwner` would read members that no
    // longer exist. The same order holds in the other checks of this kind.
    if (!alive || !sameOwner(owner))
        throw AuthError(QStringLiteral("Account changed"));
    if (!result.ok())
        throw StateError(QStringLiteral("Map request unavailable"));
    co_return result.value;
}

// Makes the hidden page and returns once it has booted. It cleans up nothing on failure: the error
// travels through `m_start` to `requestImpl`, which clears the start and drops the page.
QCoro::Task<void> DesktopMaps::start()
{
    const std::optional<QString> owner = m_owner;
    if (!sameOwner(owner))
        throw AuthError(QStringLiteral("Sign in required"));
    const AliveToken alive = m_alive.token();
    QCoro::Task<std::shared_ptr<WebEnvironment>> preparing = environment();
    std::shared_ptr<WebEnvironment> browser = co_await std::move(preparing);
    auto starting = std::make_shared<Start>();
    if (!alive || !sameOwner(owner))
        throw AuthError(QStringLiteral("Account changed"));

    // The callbacks live in the page and may come late. Once the start has been let go, they lock
    // nothing and return.
    const std::weak_ptr<Start> weak = starting;
    WebCallbacks callbacks;
    callbacks.loadStopped = [this, alive, owner, weak](const QUrl& url) {
        const std::shared_ptr<Start> start = weak.lock();
        if (!alive || !start)
            return;
        if (!sameOwner(owner)) {
            start->booted.setError(std::make_exception_ptr(AuthError(QStringLiteral("Account changed"))));
            return;
        }
        // Only the first finished load of our own page begins the boot. Other addresses and later
        // loads are ignored, as is a load reported before the controller is known.
        if (start->bootBegun || !start->controller || !ownPage(url))
            return;
        start->bootBegun = true;
        settleInto<void>(boot(*start->controller, false), start->booted);
    };
    // Only a failed load of our own origin ends the start; trouble with any other address is
    // ignored.
    callbacks.loadFailed = [weak](const QUrl& url, const QString&) {
        const std::shared_ptr<Start> start = weak.lock();
        if (start && ownPage(url))
            start->booted.setError(
                std::make_exception_ptr(StateError(QStringLiteral("Map browser unavailable"))));
    };
    callbacks.navigation = [](const NavigationAction& action) {
        return ownPage(action.url) ? NavigationDecision::allow : NavigationDecision::cancel;
    };
    std::unique_ptr<WebController> view = browser->createHeadless(settings(), mapUri(), std::move(callbacks));
    // Has to come before `m_starting` is set: called later, it would fail this very start with
    // "Account changed" and remove the page just made.
    dropHiddenPage(); // a page left by an earlier start never serves this one
    starting->controller = view.get();
    m_controller = view.get();
    m_hiddenView = std::move(view);
    m_starting = starting;
    // There is no wait between creating the page and this call, so the token handler is in place
    // before `start` begins to wait for the boot.
    bind(*m_controller);

    // One limit covers loading and booting together; creating the environment above is not
    // counted.
    QCoro::Task<void> booting = withTimeout<void>(awaitCompletion(starting->booted), kStartTimeoutMs, {},
        clock(), QStringLiteral("Map page did not start"));
    co_await std::move(booting);
    if (!alive || !sameOwner(owner))
        throw AuthError(QStringLiteral("Account changed"));
}

// Hands the page its configuration and waits for its verdict. Only a plain `true` counts as
// success: a missing value, a number or a string fails like a script error. The hidden page passes
// `render` as false.
QCoro::Task<void> DesktopMaps::boot(
    WebController& controller, bool render, QString language, std::optional<Json> scene)
{
    MapBootConfig config;
    config.render = render;
    config.language = language;
    config.scene = std::move(scene);
    const Json named { { "config", config.toJson() } };
    QCoro::Task<ScriptResult> calling
        = controller.callAsync(QStringLiteral("return await window.orvanta.boot(config);"), named, 0);
    const ScriptResult result = co_await std::move(calling);
    if (!result.ok() || !result.value || !result.value->is_boolean() || !result.value->get<bool>())
        throw StateError(QStringLiteral("Map initialization failed"));
}

// Ties the page to the user signed in now. After a change of user its handlers refuse, even if the
// page itself is still around, so a page for the new user has to be bound anew.
void DesktopMaps::bind(WebController& controller, EventHandler onEvent)
{
    const std::optional<QString> bound = m_owner;
    const AliveToken alive = m_alive.token();
    WebController* page = &controller;
    // The handlers live in the page; they answer only while it shows our own page to the user it
    // was bound for.
    controller.addHandler(
        QStringLiteral("mapsToken"), [this, alive, bound, page](Json) -> QCoro::Task<std::optional<Json>> {
            if (!alive || !sameOwner(bound) || !ownPage(page->url()))
                throw AuthError(QStringLiteral("Account changed"));
            return answerToken(token());
        });
    controller.addHandler(QStringLiteral("mapEvent"),
        [this, alive, bound, page, onEvent](Json arguments) -> QCoro::Task<std::optional<Json>> {
            // The page sends an event as a list holding exactly one object, `[{...}]`. Anything
            // else, or an event for another user, is answered without calling the handler; unlike
            // a token request it raises no error.
            const bool accepted = alive && sameOwner(bound) && ownPage(page->url()) && arguments.is_array()
                && arguments.size() == 1 && arguments[0].is_object();
            if (!accepted)
                return answerEvent({}, Json());
            return answerEvent(onEvent, arguments[0]);
        });
}

// Returns the stored record while it is valid for longer than the margin, else fetches a new one.
// If the margin were 60,000 ms, a record with `expires_at` 1,000 (1,000,000 ms) would be reused
// until just before 940,000 ms.
QCoro::Task<Json> DesktopMaps::token()
{
    const std::optional<QString> owner = m_owner;
    if (!sameOwner(owner))
        throw AuthError(QStringLiteral("Sign in required"));
    if (m_tokenRecord) {
        // In doubles: an expiry far in the future must not overflow when turned into milliseconds.
        const double expiresMs = (*m_tokenRecord)["expires_at"].get<double>() * 1000.0;
        if (double(clock().now().toMSecsSinceEpoch() + kTokenMarginMs) < expiresMs) {
            Json cached = *m_tokenRecord;
            co_return cached;
        }
    }
    std::function<QCoro::Task<Json>()> fetch = [this, owner] { return fetchToken(owner); };
    QCoro::Task<Json> shared = m_tokenRequest.run(std::move(fetch));
    Json record = co_await std::move(shared);
    co_return record;
}

// Takes the owner from `token`, so that a reply is kept only if the user who asked is still signed
// in when it arrives.
QCoro::Task<Json> DesktopMaps::fetchToken(std::optional<QString> owner)
{
    const AliveToken alive = m_alive.token();
    const QString origin = m_options.settings.webAppOrigin;
    // No limit of its own: the backend client's own handling of the call decides.
    QCoro::Task<supabase::FunctionResponse> calling
        = m_client.functions().invoke(QStringLiteral("desktop-maps"), Json { { "action", "token" } });
    const supabase::FunctionResponse reply = co_await std::move(calling);
    if (!alive || !sameOwner(owner))
        throw AuthError(QStringLiteral("Account changed"));
    const Json& body = reply.data;
    const auto text = [&body](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string();
    };
    // The order of the tests matters: a key is read only after it is known to exist, because
    // reading a missing key of a constant Json is undefined. The origin has to equal the web
    // app's, so a token issued for another origin is refused.
    if (!body.is_object() || !text("token") || !body.contains("expires_at")
        || !body["expires_at"].is_number_integer() || !text("origin") || toQString(body["origin"]) != origin)
        throw FormatError(QStringLiteral("Invalid map authorization"));
    // Stored only after the checks, which is why `token` can read `expires_at` as a number without
    // testing it.
    m_tokenRecord = body;
    Json record = body;
    co_return record;
}

} // namespace orvanta
