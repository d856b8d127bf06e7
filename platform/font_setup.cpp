#include "platform/font_setup.h"

#include "core/async.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>
#include <future>
#include <mutex>

namespace orvanta {

namespace {

std::shared_future<void>& preparedFonts()
{
    static std::shared_future<void> prepared;
    return prepared;
}

std::shared_future<void>& appliedRules()
{
    static std::shared_future<void> applied;
    return applied;
}

} // namespace

void applyFontRules()
{
    static std::once_flag applied;
    std::call_once(applied, [] {
        FcConfig* config = FcInitLoadConfig();
        if (!config)
            return;
        static const char rule[] = R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><selectfont><rejectfont><glob>*.woff</glob><glob>*.woff2</glob></rejectfont></selectfont></fontconfig>)";
        if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule), FcFalse)
            && FcConfigBuildFonts(config))
            FcConfigSetCurrent(config);
        FcConfigDestroy(config);
    });
}

void applyFontRulesInBackground()
{
    std::shared_future<void>& applied = appliedRules();
    if (!applied.valid())
        applied = runOnWorkerThread(&applyFontRules);
}

void prepareFontsInBackground()
{
    std::shared_future<void>& prepared = preparedFonts();
    if (prepared.valid())
        return;
    prepared = runOnWorkerThread([] {
        // Waits here while the rules' own worker applies them.
        applyFontRules();
        // Lists the fonts once (the database is shared by every thread and locks itself).
        QFontDatabase::families();
    });
}

void awaitPreparedFonts()
{
    for (const std::shared_future<void>& work : { appliedRules(), preparedFonts() })
        if (work.valid())
            work.wait();
}

} // namespace orvanta
