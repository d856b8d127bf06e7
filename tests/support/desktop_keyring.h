#pragma once

#include <QString>

namespace orvanta::testing {

// Starts an unlocked desktop keyring of our own on the session bus the caller runs in.
bool startKeyring(const QString& home, const QString& runtime, QString* error);

} // namespace orvanta::testing
