/*
 * Runs one sign-in attempt and answers by asking again whether someone is signed in, so a sign-in
 * that throws and one that was cancelled are treated alike.
 */
#include "home/home_sign_in_gate.h"

namespace orvanta {

HomeSignInGate::HomeSignInGate(Options options)
    : m_options(std::move(options))
{ }

void HomeSignInGate::start(Method method)
{
    // Never reset: the gate closes after an Apple attempt whatever its outcome.
    if (method == Method::apple)
        m_busy = true;
}

QCoro::Task<std::optional<bool>> HomeSignInGate::attempt(Method method)
{
    start(method);
    // A copy, so the callable lives in this coroutine's frame while it is awaited.
    const std::function<QCoro::Task<void>()> run
        = method == Method::apple ? m_options.apple : m_options.email;
    try {
        if (run)
            co_await run();
    } catch (...) { }
    const bool inside = !needed();
    if (method == Method::apple)
        co_return inside;
    co_return inside ? std::optional<bool>(true) : std::nullopt;
}

} // namespace orvanta
