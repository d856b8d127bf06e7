#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvanta {

// What the engine runs: the application library, its asset folder and the arguments for its entry
// point. The paths are relative to the folder of the executable.
struct EngineProject {
    QString assetFolder;
    QString applicationLibrary;
    // The process's arguments after the program name, as UTF-8, in order.
    QList<QByteArray> entryArguments;

    // The project kept in `dataFolder` ("data"): assets in "<data>/assets", code in "<data>/app.so".
    static EngineProject fromDataFolder(const QString& dataFolder = QStringLiteral("data"));

    // `path` (one of the fields above) resolved against the executable's folder.
    static QString resolve(const QString& path, const QString& executableFolder);
};

// One command-line argument as UTF-8: the bytes unchanged when they are valid UTF-8 of at most 32,767
// UTF-16 units, else an empty string in its place.
QByteArray utf8FromArgument(const char* argument);

// Every argument after the program name, converted with utf8FromArgument.
QList<QByteArray> commandLineArguments(int argc, const char* const* argv);

} // namespace orvanta
