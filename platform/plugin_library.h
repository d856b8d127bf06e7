#pragma once

#include <QFunctionPointer>
#include <QString>

namespace orvanta {

// The folder the platform library was loaded from: its plug-in libraries are installed beside it.
QString platformLibraryFolder();

// Loads the plug-in library `fileName` from beside the platform library and answers its entry point
// `symbol`; none (with a warning) when the library is missing, broken or has no such entry. The
// library stays loaded: what it makes may outlive any one caller.
QFunctionPointer loadPlatformPlugin(const QString& fileName, const char* symbol);

} // namespace orvanta
