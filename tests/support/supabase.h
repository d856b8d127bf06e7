/*
 * Lets an ordinary synchronous test run coroutine tasks and drive a real client over fake HTTP,
 * sockets, clock and storage. A test queues an answer on the fake transport, starts a client call
 * and blocks on it in a local event loop until it has a value or an exception. The fixture owns
 * the fakes and builds the client from them before each test. Printers for Qt strings make failed
 * comparisons readable.
 */
#pragma once

#include "core/clock.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"
#include "supabase/fake_web_socket.h"

#include <QCoroTask>
#include <QEventLoop>
#include <functional>
#include <gtest/gtest.h>

// GoogleTest finds these printers by argument-dependent lookup, so they must sit in the namespace
// of the Qt types, which a Qt build may have renamed.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace supabase::test {

namespace detail {

// Takes the task by value so the coroutine frame owns it across suspensions. The other parameters
// refer to locals of the waiting caller, which must not return before `done` is set. A void task
// stores `true`, as an optional cannot hold void.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task,
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& value, std::exception_ptr& error,
    bool& done, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace(true);
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

// Waits for a task in a nested event loop and hands back its value or rethrows its error.
template <typename T> T await(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    detail::settle<T>(std::move(task), value, error, done, loop);
    // A task that finished without suspending has already called quit, which has no effect on a
    // loop not yet running; entering it then would block forever. There is no time limit here, so
    // a task that waits for an unqueued event hangs the test.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    // Without an error the value is set, since settling stores one or the other.
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

inline orvanta::Json J(const char* text)
{
    return orvanta::Json::parse(text);
}

inline QString header(const HttpRequest& request, const char* name)
{
    return QString::fromUtf8(request.header(name));
}

// A user and session as the authentication service answers them.
inline orvanta::Json sessionJson(const QString& userId, const QString& access, const QString& refresh,
    qint64 expiresAt, qint64 expiresIn = 3600)
{
    orvanta::Json user = { { "id", userId.toStdString() }, { "email", "ada@example.com" },
        { "user_metadata", { { "locale", "en" } } },
        { "identities", orvanta::Json::array({ { { "provider", "email" } } }) } };
    return { { "access_token", access.toStdString() }, { "token_type", "bearer" },
        { "expires_in", expiresIn }, { "expires_at", expiresAt }, { "refresh_token", refresh.toStdString() },
        { "user", user } };
}

struct ClientFixture : ::testing::Test {
    orvanta::FakeClock clock { QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC) };
    std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
    std::shared_ptr<MemorySessionStorage> sessions = std::make_shared<MemorySessionStorage>();
    std::shared_ptr<MemoryLocalStorage> local = std::make_shared<MemoryLocalStorage>();
    FakeWebSocketHub sockets;
    // Declared after the clock so that it is destroyed first: its options hold a plain pointer to
    // that clock.
    std::unique_ptr<Client> client;
    // Changes of the options a fixture makes its client with, applied last.
    std::function<void(ClientOptions&)> adjustOptions;

    qint64 now() const { return clock.now().toSecsSinceEpoch(); }

    // Calling this again replaces the client but keeps the same transport and storages, so what
    // the earlier one stored is still there.
    void makeClient(bool autoRefresh = true)
    {
        ClientOptions options;
        options.url = QUrl(QStringLiteral("https://abcdefgh.example.co"));
        options.publishableKey = QStringLiteral("pk-test");
        options.transport = http;
        options.clock = &clock;
        options.webSocketFactory = sockets.factory();
        options.auth.sessionStorage = sessions;
        options.auth.localStorage = local;
        options.auth.autoRefreshToken = autoRefresh;
        options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
        if (adjustOptions)
            adjustOptions(options);
        client = std::make_unique<Client>(std::move(options));
    }

    void SetUp() override { makeClient(); }

    // Signs in with a password against a queued answer and forgets that request.
    void signIn(const QString& userId = QStringLiteral("user-1"),
        const QString& access = QStringLiteral("access-1"),
        const QString& refresh = QStringLiteral("refresh-1"))
    {
        // Queued before the call because the wait below blocks. With the clock still at noon, the
        // session expires at 13:00, matching the default `expires_in` of 3600.
        http->enqueueJson(200, sessionJson(userId, access, refresh, now() + 3600));
        await(client->auth().signInWithPassword(
            QStringLiteral("ada@example.com"), QStringLiteral("secret-password")));
    }
};

} // namespace supabase::test
