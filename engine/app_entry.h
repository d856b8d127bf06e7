#pragma once

// The one symbol the engine looks up in the application library (data/app.so):
//
//     ORVANTA_APP_ENTRY(engine) { ... return 0; }
//
// It runs once, on the user-interface thread, after the host registered the plug-ins. The application
// reads its arguments, plug-ins, lifecycle and view from `engine` (which outlives every use the
// application makes of it until the window closes), mounts its root into engine->view() — now or
// after awaiting its start-up — and answers 0. Any other answer ends the program with exit code 1;
// 2 is kept for an application built against another version of the engine.

namespace orvanta {
class Engine;
}

// Raised whenever the engine's C++ interface changes in a way an older application cannot use.
#define ORVANTA_ENGINE_ABI_VERSION 1

extern "C" {
using OrvantaAppEntry = int (*)(orvanta::Engine* engine, int engineAbiVersion);
}

#define ORVANTA_APP_ENTRY_SYMBOL "orvanta_app_main"

#define ORVANTA_APP_ENTRY(engine)                                                                            \
    static int orvantaAppMain(orvanta::Engine* engine);                                                      \
    extern "C" __attribute__((visibility("default"))) int orvanta_app_main(                                  \
        orvanta::Engine* engine, int engineAbiVersion)                                                       \
    {                                                                                                        \
        if (engineAbiVersion != ORVANTA_ENGINE_ABI_VERSION)                                                  \
            return 2;                                                                                        \
        return orvantaAppMain(engine);                                                                       \
    }                                                                                                        \
    static int orvantaAppMain(orvanta::Engine* engine)
