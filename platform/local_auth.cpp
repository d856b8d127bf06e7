/*
 * Provides a service that refuses authentication, which is the one registered, and one driven by
 * hand. In the latter, authenticate() waits on a completion kept in m_prompt until finish(),
 * fail() or stopAuthentication() settles it; a set m_prompt means a prompt is open.
 */
#include "platform/local_auth.h"

#include "core/errors.h"

namespace orvanta {

QCoro::Task<bool> UnsupportedLocalAuthentication::isDeviceSupported()
{
    co_return false;
}

QCoro::Task<bool> UnsupportedLocalAuthentication::authenticate(QString, LocalAuthOptions)
{
    // The co_return below is not reached, but makes this a coroutine: the error travels in the
    // task and surfaces when awaited, not at the call.
    throw UnsupportedError(QStringLiteral("unsupported"));
    co_return false;
}

QCoro::Task<bool> UnsupportedLocalAuthentication::stopAuthentication()
{
    co_return false;
}

QCoro::Task<bool> FakeLocalAuthentication::isDeviceSupported()
{
    co_return m_supported;
}

QCoro::Task<bool> FakeLocalAuthentication::authenticate(QString reason, LocalAuthOptions options)
{
    if (!m_supported)
        throw UnsupportedError(QStringLiteral("unsupported"));
    m_lastReason = reason;
    m_lastOptions = options;
    // Calls refused because a prompt is already open count too.
    ++m_prompts;
    if (m_prompt)
        throw StateError(QStringLiteral("Authentication in progress"));
    Completion<bool> prompt;
    m_prompt = prompt;
    co_return co_await prompt;
}

QCoro::Task<bool> FakeLocalAuthentication::stopAuthentication()
{
    if (!m_prompt)
        co_return false;
    finish(false);
    co_return true;
}

void FakeLocalAuthentication::finish(bool passed)
{
    if (!m_prompt)
        return;
    Completion<bool> prompt = *m_prompt;
    // Cleared before settling, since the resumed caller may open the next prompt at once.
    m_prompt.reset();
    prompt.setValue(passed);
}

void FakeLocalAuthentication::fail(std::exception_ptr error)
{
    if (!m_prompt)
        return;
    Completion<bool> prompt = *m_prompt;
    m_prompt.reset();
    prompt.setError(std::move(error));
}

void registerLocalAuthenticationPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<UnsupportedLocalAuthentication>());
}

} // namespace orvanta
