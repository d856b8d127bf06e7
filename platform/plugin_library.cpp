/*
 * Loads plug-in libraries from the folder of the library that contains this code, and looks up
 * their entry points. Failure is logged and answered with null.
 */
#include "platform/plugin_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <dlfcn.h>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcPlugins, "orvanta.platform.plugins")

} // namespace

QString platformLibraryFolder()
{
    Dl_info info {};
    // The function's own address identifies the loaded file it belongs to. dladdr answers 0 on
    // failure, and the application's folder serves instead.
    if (dladdr(reinterpret_cast<void*>(&platformLibraryFolder), &info) == 0 || !info.dli_fname)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QFunctionPointer loadPlatformPlugin(const QString& fileName, const char* symbol)
{
    QLibrary library(QDir(platformLibraryFolder()).filePath(fileName));
    // Must precede load(), which is when the hints take effect.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        qCWarning(lcPlugins) << "Plug-in not loaded:" << library.errorString();
        return nullptr;
    }
    QFunctionPointer entry = library.resolve(symbol);
    if (!entry)
        qCWarning(lcPlugins) << "Plug-in has no entry point" << symbol << "in" << library.fileName();
    return entry;
}

} // namespace orvanta
