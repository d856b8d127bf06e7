#pragma once

#include "core/errors.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "supabase.h"

#include <QUrl>
#include <map>
#include <optional>

namespace orvanta::test {

using supabase::FakeHttpTransport;
using supabase::HttpRequest;
using supabase::test::await;
using supabase::test::J;

inline const QString kUser = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString kOtherUser = QStringLiteral("22222222-2222-4222-8222-222222222222");

// "METHOD /path?decoded query" of a recorded request.
inline QString describe(const HttpRequest& request)
{
    QString text = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path();
    const QString query = QUrl::fromPercentEncoding(request.url.query(QUrl::FullyEncoded).toUtf8());
    if (!query.isEmpty())
        text += QLatin1Char('?') + query;
    return text;
}

// The message of the error a task ends with, or "" when it succeeds; `Type` must match.
template <typename Type, typename T> QString failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const Type& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("unexpected error: ") + QString::fromUtf8(error.what());
    }
    return {};
}

// A signed-in store over the scripted transport. Replies come from `replies` by "METHOD /path"
// (first match wins, the rest of the queue of that key is kept for later calls); journal entries are
// answered and collected apart, so the requests of an operation can be read without them.
struct TravelFixture : supabase::test::ClientFixture {
    std::unique_ptr<SupabasePlacesStore> store;
    std::map<QString, std::vector<FakeHttpTransport::Reply>> replies;
    std::vector<Json> journal; // p_kind, p_verb, p_detail, p_subject, p_succeeded of each entry
    std::vector<HttpRequest> sent; // every other request, in order

    void SetUp() override
    {
        ClientFixture::SetUp();
        http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            if (request.url.path().endsWith(QLatin1String("/rpc/record_app_activity"))) {
                journal.push_back(supabase::requestJson(request));
                return FakeHttpTransport::json(200, nullptr);
            }
            if (request.url.path().startsWith(QLatin1String("/auth/v1/token")))
                return std::nullopt; // sign-in answers come from the queue
            sent.push_back(request);
            const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path();
            auto it = replies.find(key);
            if (it != replies.end() && !it->second.empty()) {
                FakeHttpTransport::Reply reply = it->second.front();
                if (it->second.size() > 1)
                    it->second.erase(it->second.begin());
                return reply;
            }
            return std::nullopt; // left pending: the test answers it or it never completes
        });
        signIn(kUser);
        store = std::make_unique<SupabasePlacesStore>(client.get(), client->url());
    }

    void reply(const QString& key, FakeHttpTransport::Reply answer) { replies[key] = { std::move(answer) }; }
    void replyJson(const QString& key, const Json& body, int status = 200)
    {
        reply(key, FakeHttpTransport::json(status, body));
    }
    void replySequence(const QString& key, std::vector<FakeHttpTransport::Reply> answers)
    {
        replies[key] = std::move(answers);
    }

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {})
    {
        return store->travel(operation, std::move(arguments), std::move(callbacks));
    }

    // The journal entries as "kind/verb/detail", with "!" for an entry that did not succeed.
    QStringList entries() const
    {
        QStringList list;
        for (const Json& entry : journal)
            list << toQString(entry["p_kind"]) + QLatin1Char('/') + toQString(entry["p_verb"])
                    + QLatin1Char('/') + toQString(entry["p_detail"])
                    + (entry["p_succeeded"] == Json(false) ? QStringLiteral("!") : QString());
        return list;
    }

    void signInAs(const QString& user)
    {
        http->enqueueJson(200,
            supabase::test::sessionJson(
                user, QStringLiteral("access-") + user, QStringLiteral("refresh-") + user, now() + 3600));
        await(client->auth().signInWithPassword(
            QStringLiteral("ada@example.com"), QStringLiteral("secret-password")));
    }

    void signOut()
    {
        http->enqueue(FakeHttpTransport::empty(204));
        await(client->auth().signOut());
    }
};

} // namespace orvanta::test
