/*
 * Gives the account tests a browser launcher with scripted answers, a ready-made sign-in answer
 * and a client that needs neither network nor real time. Tests queue answers on `http`, often
 * built by sessionAnswer from the fixture's now(), before they make the call that consumes them.
 * The client and the test share the transport and the clock, so the test steers both from outside.
 */
#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "platform/url_launcher.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"
#include "support/spin_until.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QUrl>
#include <deque>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// googletest finds PrintTo by argument-dependent lookup, so it must stand in QString's own
// namespace, which these macros open if Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace orvanta::test {

// A browser launcher whose answers the test scripts: at once (`answerNow`) or later (`finish`).
class ScriptedLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override
    {
        opened.append(url);
        if (answerNow)
            co_return *answerNow;
        // The coroutine waits on this object while finish sets the queued copy, so the two must
        // share one state.
        Completion<bool> pending;
        m_pending.push_back(pending);
        co_return co_await pending;
    }
    // Answers the oldest waiting call; pending() must be above zero. The entry leaves the queue
    // before its value is set, as that may resume a caller who opens another address.
    void finish(bool result)
    {
        auto next = m_pending.front();
        m_pending.pop_front();
        next.setValue(result);
    }
    int pending() const { return int(m_pending.size()); }

    std::optional<bool> answerNow = true;
    QList<QUrl> opened;

private:
    std::deque<Completion<bool>> m_pending;
};

// Tokens derive from the id: "user-1" gets "access-user-1" at every sign-in. Both expiry fields
// mean one hour after `now`.
inline Json sessionAnswer(
    const QString& userId, qint64 now, const QString& email = QStringLiteral("ada@example.com"))
{
    Json user = { { "id", userId.toStdString() }, { "email", email.toStdString() },
        { "user_metadata", Json::object() }, { "identities", Json::array() } };
    return { { "access_token", "access-" + userId.toStdString() }, { "token_type", "bearer" },
        { "expires_in", 3600 }, { "expires_at", now + 3600 },
        { "refresh_token", "refresh-" + userId.toStdString() }, { "user", user } };
}

// A backend client on a scripted transport and a fake clock.
struct ClientFixture : ::testing::Test {
    // Declared before the client, which holds its address, so it is destroyed later.
    FakeClock clock;
    std::shared_ptr<supabase::FakeHttpTransport> http = std::make_shared<supabase::FakeHttpTransport>();
    std::unique_ptr<supabase::Client> client;

    qint64 now() const { return clock.now().toSecsSinceEpoch(); }

    // Fixtures that override SetUp must call this first, since it creates the client.
    void SetUp() override
    {
        supabase::ClientOptions options;
        options.url = QUrl(QStringLiteral("https://project.example.co"));
        options.publishableKey = QStringLiteral("pk-test");
        options.transport = http;
        options.clock = &clock;
        options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
        options.auth.localStorage = std::make_shared<supabase::MemoryLocalStorage>();
        // Off, so that no refresh of its own takes an answer queued for another call.
        options.auth.autoRefreshToken = false;
        options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
        client = std::make_unique<supabase::Client>(std::move(options));
    }
};

} // namespace orvanta::test
