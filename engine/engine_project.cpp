/*
 * Names the files of a data folder, resolves such paths against the executable's folder, and turns
 * raw arguments into valid UTF-8. An argument that is not valid becomes an empty entry instead of
 * being dropped, so argv[3] is still found at index 2.
 */
#include "engine/engine_project.h"

#include <QDir>
#include <QStringDecoder>

namespace orvanta {

namespace {
// The longest argument a command line can carry.
constexpr qsizetype kMaxArgumentUnits = 32767;
} // namespace

EngineProject EngineProject::fromDataFolder(const QString& dataFolder)
{
    EngineProject project;
    project.assetFolder = dataFolder + QStringLiteral("/assets");
    project.applicationLibrary = dataFolder + QStringLiteral("/app.so");
    return project;
}

QString EngineProject::resolve(const QString& path, const QString& executableFolder)
{
    return QDir::cleanPath(QDir(executableFolder).filePath(path));
}

QByteArray utf8FromArgument(const char* argument)
{
    if (!argument)
        return {};
    const QByteArray bytes(argument);
    // Stateless, so a sequence cut short at the end counts as an error instead of waiting for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        return {};
    // Counted in UTF-16 units, not bytes: a text of 32,768 units loses its last one and is encoded
    // again.
    if (text.size() > kMaxArgumentUnits) {
        // Cutting through a surrogate pair leaves an invalid text, which counts as no text.
        text.truncate(kMaxArgumentUnits);
        if (text.back().isHighSurrogate())
            return {};
        return text.toUtf8();
    }
    return bytes;
}

QList<QByteArray> commandLineArguments(int argc, const char* const* argv)
{
    QList<QByteArray> arguments;
    if (!argv)
        return arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(utf8FromArgument(argv[i]));
    return arguments;
}

} // namespace orvanta
