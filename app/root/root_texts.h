#pragma once

#include <QString>

#include <exception>

class QObject;

namespace orvanta {

class AppLocalizations;

// The catalogue in force at `context`; English where no catalogue scope is above it.
const AppLocalizations& textsOf(const QObject* context);

// What a failed browser sign-in shows: that the browser could not be started, or that the sign-in
// was not completed, naming the provider that was used (the catalogue names Apple in that text).
QString browserSignInFailureText(const AppLocalizations& texts, bool google, bool browserUnavailable);
// The sign-in service's failure for a browser that could not be started.
bool isBrowserUnavailable(std::exception_ptr failure);

} // namespace orvanta
