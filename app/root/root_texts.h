#pragma once

#include "ui/shared/texts_of.h"

#include <QString>
#include <exception>

namespace orvanta {

// What a failed browser sign-in shows: that the browser could not be started, or that the sign-in
// was not completed, naming the provider that was used (the catalogue names Apple in that text).
QString browserSignInFailureText(const AppLocalizations& texts, bool google, bool browserUnavailable);
// The sign-in service's failure for a browser that could not be started.
bool isBrowserUnavailable(std::exception_ptr failure);

} // namespace orvanta
