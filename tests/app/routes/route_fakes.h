#pragma once

// A scripted map page and edge function for the routing tests: each request waits until the test
// answers it, so tests decide what runs when.
#include "core/async.h"
#include "core/errors.h"
#include "core/json.h"
#include "routes/travel_distance.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta::test {

struct PendingCall {
    QString name; // map method or function name
    Json body;
    Completion<Json> answer;
};

class ScriptedRouting {
public:
    std::vector<PendingCall> pageCalls;
    std::vector<PendingCall> functionCalls;
    std::optional<QString> user = QStringLiteral("user-1");
    // Runs while a function call waits (the session changing under it).
    std::function<void()> duringFunctionCall;

    TravelServices services(Clock* clock = nullptr)
    {
        TravelServices services;
        services.mapRequest
            = [this](QString method, Json args) { return page(std::move(method), std::move(args)); };
        services.currentUserId = [this] { return user; };
        services.callFunction
            = [this](QString name, Json body, qint64) { return function(std::move(name), std::move(body)); };
        services.clock = clock;
        return services;
    }

    void answerPage(size_t index, Json answer) { pageCalls.at(index).answer.setValue(std::move(answer)); }
    template <typename E> void failPage(size_t index, E error)
    {
        pageCalls.at(index).answer.setError(std::make_exception_ptr(std::move(error)));
    }

private:
    QCoro::Task<std::optional<Json>> page(QString method, Json args)
    {
        Completion<Json> answer;
        pageCalls.push_back({ method, args, answer });
        co_return std::optional<Json>(co_await answer);
    }

    QCoro::Task<Json> function(QString name, Json body)
    {
        Completion<Json> answer;
        functionCalls.push_back({ name, body, answer });
        if (duringFunctionCall)
            duringFunctionCall();
        co_return co_await answer;
    }
};

inline Json pathJson(const std::vector<std::pair<double, double>>& points)
{
    Json path = Json::array();
    for (const auto& point : points)
        path.push_back(Json { { "latitude", point.first }, { "longitude", point.second } });
    return path;
}

// The map page's answer to "route" for `mode`.
inline Json pageRoute(const char* mode, double meters = 1200, double seconds = 860)
{
    return Json { { "meters", meters }, { "seconds", seconds }, { "mode", mode },
        { "path", pathJson({ { 45.0, 9.0 }, { 45.01, 9.01 } }) } };
}

template <typename T> QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const T& failure) {
        return failure.message();
    } catch (...) {
        return QStringLiteral("<other failure>");
    }
}

} // namespace orvanta::test
