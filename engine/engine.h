#pragma once

#include "engine/app_entry.h"
#include "engine/engine_project.h"
#include "engine/engine_view.h"
#include "engine/lifecycle.h"
#include "engine/plugin_registry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QLibrary;

namespace orvanta {

class EngineView;

// Starts loading the application library on a worker thread (its code, its libraries and its
// relocations), while the main thread goes on making the window; Engine::load waits for it and
// then finds the library loaded. Call it once the application object exists: before, the worker
// and the application object would take turns at the dynamic loader.
void preloadApplicationLibrary(const EngineProject& project, const QString& executableFolder);

// Runs the application code: loads its library, holds the plug-ins and the lifecycle, and calls the
// entry point once the host has registered the plug-ins.
class Engine : public QObject {
    Q_OBJECT
public:
    Engine(EngineProject project, QString executableFolder, QObject* parent = nullptr);
    ~Engine() override;

    // Loads the application library and finds its entry point; on failure `error` tells why.
    bool load(QString* error);

    // Calls the entry point on the next turn of the event loop. A failing entry point is reported
    // through startFailed.
    void run();

    const EngineProject& project() const { return m_project; }
    // The entry-point arguments as text.
    QStringList arguments() const;
    // A file of the asset folder.
    QString assetPath(const QString& relativePath) const;

    PluginRegistry& plugins() { return m_plugins; }
    Lifecycle& lifecycle() { return m_lifecycle; }
    EngineView* view() const { return m_view; }
    void setView(EngineView* view);

signals:
    void startFailed(const QString& message);

private:
    void callEntry();

    EngineProject m_project;
    QString m_executableFolder;
    std::unique_ptr<QLibrary> m_library;
    OrvantaAppEntry m_entry = nullptr;
    bool m_started = false;
    PluginRegistry m_plugins;
    Lifecycle m_lifecycle;
    QPointer<EngineView> m_view;
};

// Owns an engine and the view it draws into; destroying the controller destroys both.
class EngineViewController {
public:
    // Null when the engine cannot run the project (`error` tells why).
    static std::unique_ptr<EngineViewController> create(
        int width, int height, const EngineProject& project, const QString& executableFolder, QString* error);
    ~EngineViewController();

    Engine* engine() const { return m_engine.get(); }
    EngineView* view() const { return m_view; }

private:
    EngineViewController() = default;
    std::unique_ptr<Engine> m_engine;
    QPointer<EngineView> m_view;
};

} // namespace orvanta
