#include "platform/font_setup.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>
#include <future>
#include <mutex>
#include <thread>

namespace orvanta {

namespace {

std::shared_future<void>& preparedFonts()
{
    static std::shared_future<void> prepared;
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
        static const char rule[] = R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><selectfont><rejectfont><glob>*.woff</glob><glob>*.woff2</glob></rejectfont></selectfont></fontconfig>)";
        if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule), FcFalse)
            && FcConfigBuildFonts(config))
            FcConfigSetCurrent(config);
        FcConfigDestroy(config);
    });
}

void prepareFontsInBackground()
{
    std::shared_future<void>& prepared = preparedFonts();
    if (prepared.valid())
        return;
    std::packaged_task<void()> work([] {
        applyFontRules();
        // Lists the fonts once (the database is shared by every thread and locks itself).
        QFontDatabase::families();
    });
    prepared = work.get_future().share();
    std::thread(std::move(work)).detach();
}

void awaitPreparedFonts()
{
    const std::shared_future<void> prepared = preparedFonts();
    if (prepared.valid())
        prepared.wait();
}

} // namespace orvanta
