/*
 * Stands in for the whole chain from web view service to page with in-memory objects that record
 * what is asked of them. The service makes environments, an environment makes pages, headless or
 * inside a widget, and both kinds of page end in the same controller class. Code under test uses
 * the overridden methods, while the test reads back the recorded calls, loads and settings and
 * fires the callbacks itself. A load therefore finishes or fails only when the test says so. The
 * environment keeps raw pointers to its pages, so whoever owns a page decides how long its entry
 * can be used.
 */
#pragma once

#include "platform/web_view.h"

#include <QLabel>
#include <deque>
#include <vector>

namespace orvanta {

// A page without a browser: script calls are answered by a responder the test sets, and the test plays
// the page's side (loads, navigation requests, handler calls).
class FakeWebController : public WebController {
public:
    struct Call {
        QString body;
        Json arguments;
        qint64 timeoutMs = 0;
    };
    using Responder = std::function<QCoro::Task<ScriptResult>(const QString& body, const Json& arguments)>;

    // Only stores the start address. The environment and the widget call load() as well for a
    // valid one, which is what makes it appear in loads().
    explicit FakeWebController(WebCallbacks callbacks = {}, QUrl url = {})
        : m_callbacks(std::move(callbacks))
        , m_url(std::move(url))
    { }

    QUrl url() const override { return m_url; }
    void load(const QUrl& url) override
    {
        // The address changes at once, but loadStopped waits for finishLoad(), so a test can look
        // at the state in between.
        m_url = url;
        m_loads.push_back(url);
    }
    QCoro::Task<ScriptResult> callAsync(QString functionBody, Json namedArguments, qint64 timeoutMs) override
    {
        // Recorded before the responder is checked, so a call that gets no answer still shows in
        // calls(). The timeout is noted down but not enforced here.
        m_calls.push_back({ functionBody, namedArguments, timeoutMs });
        if (!m_responder)
            co_return ScriptResult { std::nullopt, QStringLiteral("No responder") };
        co_return co_await m_responder(functionBody, namedArguments);
    }
    void addHandler(const QString& name, ScriptHandler handler) override
    {
        m_handlers[name] = std::move(handler);
    }
    void removeHandler(const QString& name) override { m_handlers.erase(name); }

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    const std::vector<Call>& calls() const { return m_calls; }
    const std::vector<QUrl>& loads() const { return m_loads; }
    bool hasHandler(const QString& name) const { return m_handlers.count(name) > 0; }

    // The page's side.
    void setUrl(const QUrl& url) { m_url = url; }
    // The address is set before the callback runs, so a callback that reads url() sees the new
    // page. Passing another address than the one loaded plays a redirect, and loads() does not
    // grow.
    void finishLoad(const QUrl& url)
    {
        m_url = url;
        if (m_callbacks.loadStopped)
            m_callbacks.loadStopped(url);
    }
    // Leaves the address alone: after load(b) and a failure, url() still gives b.
    void failLoad(const QUrl& url, const QString& error)
    {
        if (m_callbacks.loadFailed)
            m_callbacks.loadFailed(url, error);
    }
    // Returns the decision and does nothing else: even an allowed navigation changes neither url()
    // nor loads().
    NavigationDecision navigate(const NavigationAction& action)
    {
        return m_callbacks.navigation ? m_callbacks.navigation(action) : NavigationDecision::allow;
    }
    void requestNewWindow(const NewWindowAction& action)
    {
        if (m_callbacks.newWindow)
            m_callbacks.newWindow(action);
    }
    // What window.orvantaHost.callHandler(name, ...arguments) gives the page.
    QCoro::Task<std::optional<Json>> callHandler(QString name, Json arguments = Json::array())
    {
        auto it = m_handlers.find(name);
        if (it == m_handlers.end())
            throw StateError(QStringLiteral("No handler %1").arg(name));
        // Copied into the coroutine, so the handler survives if its name is removed or replaced
        // while it is suspended.
        ScriptHandler handler = it->second;
        co_return co_await handler(std::move(arguments));
    }

private:
    WebCallbacks m_callbacks;
    QUrl m_url;
    Responder m_responder;
    std::vector<Call> m_calls;
    std::vector<QUrl> m_loads;
    std::map<QString, ScriptHandler> m_handlers;
};

// The controller is a member, so the page lives exactly as long as its widget.
class FakeWebViewWidget : public WebViewWidget {
public:
    FakeWebViewWidget(WebCallbacks callbacks, QUrl url, QWidget* parent)
        : WebViewWidget(parent)
        , m_controller(std::move(callbacks), url)
    {
        setObjectName(QStringLiteral("fake-web-view"));
        if (url.isValid())
            m_controller.load(url);
    }
    WebController& controller() override { return m_controller; }
    FakeWebController& fake() { return m_controller; }

private:
    FakeWebController m_controller;
};

// Hands out fake pages; the test reaches each through `controllers` (the creator owns headless ones,
// so their entries must not be used after the creator let them go).
class FakeWebEnvironment : public WebEnvironment {
public:
    explicit FakeWebEnvironment(WebEnvironmentOptions options = {})
        : m_options(std::move(options))
    { }
    QString userDataFolder() const override { return m_options.userDataFolder; }
    std::unique_ptr<WebController> createHeadless(
        const WebSettings& settings, const QUrl& url, WebCallbacks callbacks) override
    {
        m_settings.push_back(settings);
        auto controller = std::make_unique<FakeWebController>(std::move(callbacks), url);
        if (url.isValid())
            controller->load(url);
        controllers.push_back(controller.get());
        return controller;
    }
    // Under Qt's ownership the parent deletes the widget; without a parent that falls to the
    // caller. The entry in controllers points into the widget and dangles once it is gone.
    WebViewWidget* createView(
        const WebSettings& settings, const QUrl& url, WebCallbacks callbacks, QWidget* parent) override
    {
        m_settings.push_back(settings);
        auto view = new FakeWebViewWidget(std::move(callbacks), url, parent);
        controllers.push_back(&view->fake());
        return view;
    }
    const WebEnvironmentOptions& options() const { return m_options; }
    const std::vector<WebSettings>& settings() const { return m_settings; }

    // In order of creation, headless pages and views mixed; closing a page does not take its entry
    // out.
    std::vector<FakeWebController*> controllers;

private:
    WebEnvironmentOptions m_options;
    // Each created page adds one entry here and one to controllers, so settings()[1] belongs to
    // controllers[1].
    std::vector<WebSettings> m_settings;
};

class FakeWebViewService : public WebViewService {
public:
    std::optional<QString> availableVersion() const override { return m_version; }
    std::shared_ptr<WebEnvironment> createEnvironment(WebEnvironmentOptions options) override
    {
        auto environment = std::make_shared<FakeWebEnvironment>(std::move(options));
        // This shared reference keeps the environment, and what it recorded, readable after the
        // code under test has released its own.
        environments.push_back(environment);
        return environment;
    }
    // With nullopt, availableVersion() reports that there is none; createEnvironment() works
    // regardless.
    void setAvailableVersion(std::optional<QString> version) { m_version = std::move(version); }

    std::vector<std::shared_ptr<FakeWebEnvironment>> environments;

private:
    std::optional<QString> m_version = QStringLiteral("fake");
};

} // namespace orvanta
