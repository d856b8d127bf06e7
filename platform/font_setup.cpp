/*
 * Builds a fontconfig configuration that rejects WOFF files, makes it current, then has Qt's font
 * database list the fonts on a pool thread. The rules go first because the listing works from
 * whichever configuration is current by then. The future of that pool task links the function that
 * starts it with the one that waits.
 */
#include "platform/font_setup.h"

#include <QFontDatabase>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <optional>

namespace orvanta {

namespace {

std::optional<QFuture<void>>& preparedFonts()
{
    static std::optional<QFuture<void>> prepared;
    return prepared;
}

} // namespace

void applyFontRules()
{
    static std::once_flag applied;
    std::call_once(applied, [] {
        FcConfig* config = FcInitLoadConfig();
        if (!config)
            return;
        static const char rule[]
            = R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><selectfont><rejectfont><glob>*.woff</glob><glob>*.woff2</glob></rejectfont></selectfont></fontconfig>)";
        if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule), FcFalse)
            && FcConfigBuildFonts(config))
            FcConfigSetCurrent(config);
        // Drops the reference taken at loading. Once set as current, the configuration is kept
        // alive by fontconfig's own reference; after a failure it is freed here.
        FcConfigDestroy(config);
    });
}

void prepareFontsInBackground()
{
    std::optional<QFuture<void>>& prepared = preparedFonts();
    if (prepared)
        return;
    prepared = QtConcurrent::run([] {
        applyFontRules();
        // Lists the fonts once; the database is shared by every thread and locks itself.
        QFontDatabase::families();
    });
}

void awaitPreparedFonts()
{
    if (const std::optional<QFuture<void>>& prepared = preparedFonts())
        QFuture<void>(*prepared).waitForFinished();
}

} // namespace orvanta
