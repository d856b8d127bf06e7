#pragma once

#include "core/json.h"
#include "supabase/http.h"

namespace supabase {

class Client;

struct FunctionResponse {
    int status = 0;
    orvanta::Json data; // the JSON answer; text as a JSON string; null when empty
};

// Edge functions under /functions/v1. An answer with an error status raises FunctionError with
// that status and the answer as its details.
class Functions {
public:
    explicit Functions(Client* client)
        : m_client(client)
    { }

    // POST with `body` as JSON; no body at all when it is empty (std::nullopt).
    QCoro::Task<FunctionResponse> invoke(QString name, std::optional<orvanta::Json> body = std::nullopt,
        Timeout timeout = std::nullopt, Headers headers = {}) const;

private:
    Client* m_client;
};

} // namespace supabase
