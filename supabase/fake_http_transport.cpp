/*
 * Answers HTTP requests from memory, without a network. A request is recorded, then offered to the
 * handler; if that gives no reply, the oldest queued one is used, and failing that the caller
 * stays suspended until respond() or an abort completes it. Replies carrying a network error are
 * thrown, while HTTP error statuses come back as ordinary responses.
 */
#include "supabase/fake_http_transport.h"

namespace supabase {

FakeHttpTransport::Reply FakeHttpTransport::json(int status, const orvanta::Json& body, Headers headers)
{
    headers.prepend({ "Content-Type", "application/json" });
    return Reply { status, QByteArray::fromStdString(body.dump()), std::move(headers), std::nullopt };
}

FakeHttpTransport::Reply FakeHttpTransport::text(int status, const QByteArray& body, Headers headers)
{
    return Reply { status, body, std::move(headers), std::nullopt };
}

FakeHttpTransport::Reply FakeHttpTransport::empty(int status)
{
    return Reply { status, {}, {}, std::nullopt };
}

FakeHttpTransport::Reply FakeHttpTransport::failure(const QString& message)
{
    return Reply { 0, {}, {}, message };
}

// Aborted requests stay in the deque until respond() reaches them, so its size would count too
// many.
int FakeHttpTransport::pending() const
{
    int count = 0;
    for (const auto& completion : m_pending)
        if (!completion.isDone())
            ++count;
    return count;
}

void FakeHttpTransport::respond(Reply reply)
{
    // Skips requests already completed by an abort: with the first of three aborted, the second
    // gets the reply. If none is waiting, the reply is dropped, not queued.
    while (!m_pending.empty()) {
        auto completion = m_pending.front();
        m_pending.pop_front();
        if (!completion.isDone()) {
            completion.setValue(std::move(reply));
            return;
        }
    }
}

QCoro::Task<HttpResponse> FakeHttpTransport::send(HttpRequest request, std::shared_ptr<AbortSignal> abort)
{
    // Checked before recording, so a request aborted beforehand never shows up in m_requests.
    if (abort && abort->aborted())
        throw NetworkError(QStringLiteral("Request aborted"));
    m_requests.push_back(request);

    std::optional<Reply> reply;
    if (m_handler)
        reply = m_handler(request);
    if (!reply && !m_queue.empty()) {
        reply = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (!reply) {
        orvanta::Completion<Reply> completion;
        m_pending.push_back(completion);
        if (abort) {
            int* counter = &m_aborted;
            abort->onAbort([completion, counter]() mutable {
                // Only an abort that actually completes the request is counted; one arriving after
                // the answer changes nothing.
                if (completion.setError(
                        std::make_exception_ptr(NetworkError(QStringLiteral("Request aborted")))))
                    ++*counter;
            });
        }
        reply = co_await completion;
    }
    if (reply->networkError)
        throw NetworkError(*reply->networkError);
    co_return HttpResponse { reply->status, reply->headers, reply->body };
}

QString requestPath(const HttpRequest& request)
{
    return request.url.path(QUrl::FullyEncoded);
}

QString requestQuery(const HttpRequest& request)
{
    return request.url.query(QUrl::FullyEncoded);
}

orvanta::Json requestJson(const HttpRequest& request)
{
    if (request.body.isEmpty())
        return nullptr;
    return orvanta::parseJson(request.body);
}

} // namespace supabase
