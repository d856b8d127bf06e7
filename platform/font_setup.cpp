#include "platform/font_setup.h"

#include "core/async.h"
#include "platform/font_match.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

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

// A worker's allocations come from a heap of its own, which glibc makes readable one page at a
// time as it fills (an mprotect each, which waits for the process's address-space lock that the
// main thread's page faults and library loads take too). Listing the fonts allocates about a
// megabyte in small pieces: a few large blocks taken and given back first grow the heap in a
// few steps, and it keeps its size for the pieces that follow.
void growThreadHeap(std::size_t bytes)
{
    constexpr std::size_t block = 96 * 1024; // below glibc's threshold for blocks of their own
    // Called through a volatile pointer: the compiler may drop a block that is never used.
    static void* (*volatile const allocate)(std::size_t) = &std::malloc;
    std::vector<void*> blocks;
    blocks.reserve(bytes / block + 1);
    for (std::size_t grown = 0; grown < bytes; grown += block)
        blocks.push_back(allocate(block));
    for (void* taken : blocks)
        std::free(taken);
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
        applied = runOnWorkerThread([] {
            applyFontRules();
            prepareFontListing();
        });
}

void prepareFontsInBackground()
{
    std::shared_future<void>& prepared = preparedFonts();
    if (prepared.valid())
        return;
    prepared = runOnWorkerThread([] {
        growThreadHeap(2 * 1024 * 1024);
        // Waits here while the rules' own worker applies them and lists the faces, for the listing
        // below to take over.
        if (const std::shared_future<void>& applied = appliedRules(); applied.valid())
            applied.wait();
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
