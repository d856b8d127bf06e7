#pragma once

#include "core/async.h"
#include "core/json.h"
#include "supabase/http.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace supabase {

// A scripted transport for tests: answers come from a queue (first in, first out) or from a
// handler; every request is recorded. A request without a queued answer stays pending until the
// test answers it (respond) or the caller aborts it, which is how deadlines are tested.
class FakeHttpTransport : public HttpTransport {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        Headers headers;
        std::optional<QString> networkError; // set: no HTTP answer, the send fails
    };

    static Reply json(int status, const orvanta::Json& body, Headers headers = {});
    static Reply text(int status, const QByteArray& body, Headers headers = {});
    static Reply empty(int status = 204);
    static Reply failure(const QString& message = QStringLiteral("Connection refused"));

    void enqueue(Reply reply) { m_queue.push_back(std::move(reply)); }
    void enqueueJson(int status, const orvanta::Json& body) { enqueue(json(status, body)); }
    // Answers instead of the queue while it returns a value.
    void setHandler(std::function<std::optional<Reply>(const HttpRequest&)> handler)
    {
        m_handler = std::move(handler);
    }

    const std::vector<HttpRequest>& requests() const { return m_requests; }
    const HttpRequest& last() const { return m_requests.back(); }
    int queued() const { return int(m_queue.size()); }
    int pending() const;
    int aborted() const { return m_aborted; }
    // Answers the oldest pending request.
    void respond(Reply reply);

    QCoro::Task<HttpResponse> send(HttpRequest request, std::shared_ptr<AbortSignal> abort) override;

private:
    std::deque<Reply> m_queue;
    std::function<std::optional<Reply>(const HttpRequest&)> m_handler;
    std::vector<HttpRequest> m_requests;
    std::deque<orvanta::Completion<Reply>> m_pending;
    int m_aborted = 0;
};

// Path and decoded query items of a recorded request, for compact expectations.
QString requestPath(const HttpRequest& request);
// The raw (still percent-encoded) query text.
QString requestQuery(const HttpRequest& request);
orvanta::Json requestJson(const HttpRequest& request);

} // namespace supabase
