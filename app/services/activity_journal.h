#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

namespace orvanta {

class PlacesStore;

namespace journal_detail {

// The user signed in on the backend data layer, or none; and whether `store` is that data layer.
bool isBackendStore(PlacesStore* store);
std::optional<QString> backendUser(PlacesStore* store);

template <typename T> bool isCancellation(const T& result)
{
    if constexpr (std::is_same_v<T, bool>)
        return !result;
    else if constexpr (std::is_same_v<T, Json>)
        return result.is_null() || (result.is_boolean() && !result.template get<bool>());
    else if constexpr (requires { result.has_value(); })
        return !result.has_value();
    else if constexpr (std::is_pointer_v<T>)
        return result == nullptr;
    else
        return false;
}

} // namespace journal_detail

// The longest a journal entry may take before it is given up.
inline constexpr qint64 kActivityRecordTimeoutMs = 6000;

// Writes one entry of the signed-in user's activity journal. Never fails: without a store, without a
// signed-in user or with a detail outside ^[a-z_]{0,40}$ nothing is sent; a subject that is not
// UUID-shaped is sent as none; backend errors and the 6 s limit are swallowed. Callers do not wait for
// it except where the order matters (the sign-out entry); see recordActivityDetached.
QCoro::Task<void> recordActivity(PlacesStore* store, QString kind, QString verb, QString detail = {},
    std::optional<QString> subject = std::nullopt, bool succeeded = true, Clock& clock = Clock::system());

// The same without waiting: the entry goes out in the background.
void recordActivityDetached(PlacesStore* store, QString kind, QString verb, QString detail = {},
    std::optional<QString> subject = std::nullopt, bool succeeded = true, Clock& clock = Clock::system());

// Runs `action` between a "started" entry and a closing entry: "completed", "cancelled" when the
// result is none or false, or "failed" (not succeeded) when it throws; the error then passes on
// unchanged. On the backend data layer the closing entry is written only while the user who started
// is still signed in.
template <typename T>
QCoro::Task<T> trackedActivity(PlacesStore* store, QString kind, QString detail,
    std::function<QCoro::Task<T>()> action, Clock& clock = Clock::system())
{
    const bool checkOwner = journal_detail::isBackendStore(store);
    const std::optional<QString> owner = checkOwner ? journal_detail::backendUser(store) : std::nullopt;
    recordActivityDetached(store, kind, QStringLiteral("started"), detail, std::nullopt, true, clock);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await action();
        } catch (...) {
            failure = std::current_exception();
        }
        const bool sameOwner = !checkOwner || journal_detail::backendUser(store) == owner;
        if (failure) {
            if (sameOwner)
                recordActivityDetached(
                    store, kind, QStringLiteral("failed"), detail, std::nullopt, false, clock);
            std::rethrow_exception(failure);
        }
        if (sameOwner)
            recordActivityDetached(
                store, kind, QStringLiteral("completed"), detail, std::nullopt, true, clock);
        co_return;
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await action());
        } catch (...) {
            failure = std::current_exception();
        }
        const bool sameOwner = !checkOwner || journal_detail::backendUser(store) == owner;
        if (failure) {
            if (sameOwner)
                recordActivityDetached(
                    store, kind, QStringLiteral("failed"), detail, std::nullopt, false, clock);
            std::rethrow_exception(failure);
        }
        if (sameOwner) {
            const QString verb = journal_detail::isCancellation(*result) ? QStringLiteral("cancelled")
                                                                         : QStringLiteral("completed");
            recordActivityDetached(store, kind, verb, detail, std::nullopt, true, clock);
        }
        co_return std::move(*result);
    }
}

} // namespace orvanta
