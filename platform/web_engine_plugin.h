#pragma once

// What the web view service and its Qt WebEngine plug-in library agree on.

namespace orvanta {
class WebViewService;
}

// The plug-in's one exported function: a new service of its own (the caller owns it).
#define ORVANTA_WEB_ENGINE_ENTRY orvanta_web_engine_service
#define ORVANTA_WEB_ENGINE_ENTRY_SYMBOL "orvanta_web_engine_service"
// The plug-in library's file name; it lies next to the platform library.
#define ORVANTA_WEB_ENGINE_LIBRARY "orvanta_web_engine.so"

extern "C" {
using OrvantaWebEngineEntry = orvanta::WebViewService* (*)();
}
