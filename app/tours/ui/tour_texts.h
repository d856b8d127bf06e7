#pragma once

class QObject;

namespace orvanta {

class AppLocalizations;

// The catalogue in force at `context`; English where the editor's pieces stand outside every
// catalogue scope (built on their own).
const AppLocalizations& tourTextsOf(const QObject* context);

} // namespace orvanta
