#pragma once

// Pages on Qt WebEngine, in the process that hosts the program's web pages.

#include "platform/web_view.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// Answers a request for the resource scheme through `reply`, at once or later; none means "not
// found".
using AsyncResourceProvider
    = std::function<void(const QUrl& url, std::function<void(std::optional<WebResponse>)> reply)>;

// Before the application object exists: pages drawn in software, the program's scheme registered.
void prepareEngine();

QString engineVersion();

// `options.resources` is not used (`resources` answers instead), nor `options.clock`: the program
// keeps the time limits of its script calls.
std::shared_ptr<WebEnvironment> createEngineEnvironment(WebEnvironmentOptions options,
                                                        AsyncResourceProvider resources);

} // namespace orvanta
