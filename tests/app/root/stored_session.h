#pragma once

// What an earlier run of the program leaves on a desktop: an account's session in an unlocked
// keyring. The program's end-to-end test and the start-up benchmark both start from there.

#include "supabase/auth.h"
#include "support/desktop_keyring.h"

#include <QString>

namespace orvanta::testing {

class TestBackend;

// Registers a new account on `server` and returns its session, as the backend client keeps it.
supabase::Session registeredSession(const TestBackend& server);

// Writes `session` where the program looks for the stored session of `server`; false when the
// keyring refused it or gave back something else.
bool storeSession(const TestBackend& server, const supabase::Session& session, QString* error);

} // namespace orvanta::testing
