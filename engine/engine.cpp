/*
 * Loads the application's shared library, finds its entry point and calls it from the event loop.
 * The library may be opened early on a worker; load() waits for that before opening it itself.
 * EngineViewController::create() makes the view only after a successful load, and the host then
 * has time to register plug-ins before run() queues the call. Errors up to that point come back as
 * text, those of the entry point through startFailed.
 */
#include "engine/engine.h"

#include "core/async.h"
#include "engine/engine_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLibrary>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <dlfcn.h>
#include <optional>

namespace orvanta {

namespace {

// One future for the whole process. An empty optional means that no preload was requested, so
// load() has nothing to wait for.
std::optional<QFuture<void>>& preloadedLibrary()
{
    static std::optional<QFuture<void>> preloaded;
    return preloaded;
}

} // namespace

void preloadApplicationLibrary(const EngineProject& project, const QString& executableFolder)
{
    std::optional<QFuture<void>>& preloaded = preloadedLibrary();
    if (preloaded)
        return;
    // Resolved exactly as in load(), so both open the same file. The worker gets its own copy of
    // the path and does not depend on the project's lifetime.
    const QByteArray path
        = QFile::encodeName(EngineProject::resolve(project.applicationLibrary, executableFolder));
    preloaded = QtConcurrent::run([path] {
        // The flags QLibrary loads with, so that its own load finds this one; kept loaded, as the
        // engine keeps it. Failures are left to that load, which reports them.
        dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL);
    });
}

Engine::Engine(EngineProject project, QString executableFolder, QObject* parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_executableFolder(std::move(executableFolder))
{ }

Engine::~Engine()
{
    // Plug-ins go before the view and the library that may still refer to them. The library itself
    // stays loaded: code it left behind (static objects, queued calls) must remain callable.
    m_plugins.clear();
}

bool Engine::load(QString* error)
{
    const QString path = EngineProject::resolve(m_project.applicationLibrary, m_executableFolder);
    // Shared failure exit: fills in `error` if the caller wants it and drops the library object,
    // so load() can return its result directly.
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        m_library.reset();
        return false;
    };
    if (!QFileInfo::exists(path))
        return fail(
            QStringLiteral("The application library %1 is missing.").arg(QDir::toNativeSeparators(path)));
    // A preload that failed is not noticed here; the load below tries again and supplies the error
    // text.
    if (std::optional<QFuture<void>>& preloaded = preloadedLibrary())
        preloaded->waitForFinished();
    m_library = std::make_unique<QLibrary>(path);
    if (!m_library->load())
        return fail(QStringLiteral("The application library %1 cannot be loaded: %2")
                        .arg(QDir::toNativeSeparators(path), m_library->errorString()));
    m_entry = reinterpret_cast<OrvantaAppEntry>(m_library->resolve(ORVANTA_APP_ENTRY_SYMBOL));
    if (!m_entry)
        return fail(QStringLiteral("The application library %1 has no entry point %2.")
                        .arg(QDir::toNativeSeparators(path), QStringLiteral(ORVANTA_APP_ENTRY_SYMBOL)));
    return true;
}

void Engine::run()
{
    // Does nothing without a successful load(). m_started is never reset, so the entry point is
    // called at most once per engine.
    if (!m_entry || m_started)
        return;
    m_started = true;
    // With `this` as context, the queued call is dropped if the engine is destroyed first.
    QTimer::singleShot(0, this, &Engine::callEntry);
}

void Engine::callEntry()
{
    int result = 0;
    // Exceptions must not travel on into Qt's event loop, so they end here and become startFailed.
    try {
        result = m_entry(this, ORVANTA_ENGINE_ABI_VERSION);
    } catch (const std::exception& error) {
        emit startFailed(
            QStringLiteral("The application failed to start: %1").arg(QString::fromUtf8(error.what())));
        return;
    } catch (...) {
        emit startFailed(QStringLiteral("The application failed to start."));
        return;
    }
    // The entry macro answers 2 before any application code runs: a library built with version 1
    // does so when the engine passes 2.
    if (result == 2)
        emit startFailed(
            QStringLiteral("The application library was built for another version of the program."));
    else if (result != 0)
        emit startFailed(QStringLiteral("The application failed to start (code %1).").arg(result));
}

QStringList Engine::arguments() const
{
    QStringList texts;
    for (const QByteArray& argument : m_project.entryArguments)
        texts.append(QString::fromUtf8(argument));
    return texts;
}

QString Engine::assetPath(const QString& relativePath) const
{
    // An absolute `relativePath` comes back unchanged, and the file's existence is not checked.
    return QDir(EngineProject::resolve(m_project.assetFolder, m_executableFolder)).filePath(relativePath);
}

void Engine::setView(EngineView* view)
{
    m_view = view;
}

std::unique_ptr<EngineViewController> EngineViewController::create(
    int width, int height, const EngineProject& project, const QString& executableFolder, QString* error)
{
    auto engine = std::make_unique<Engine>(project, executableFolder);
    if (!engine->load(error))
        return nullptr;
    std::unique_ptr<EngineViewController> controller(new EngineViewController);
    // The view has no parent yet; until the host puts it into a window, the controller alone is
    // responsible for deleting it.
    auto view = new EngineView;
    view->resize(width, height);
    engine->setView(view);
    controller->m_engine = std::move(engine);
    controller->m_view = view;
    return controller;
}

EngineViewController::~EngineViewController()
{
    // The view (with the application's root) goes first, while the engine and its plug-ins still exist.
    delete m_view.data();
    m_engine.reset();
}

} // namespace orvanta
