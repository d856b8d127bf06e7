#pragma once

class QObject;

namespace orvanta {

class AppLocalizations;

// The catalogue in force at `context`; English where no catalogue scope is above it.
const AppLocalizations& textsOf(const QObject* context);

} // namespace orvanta
