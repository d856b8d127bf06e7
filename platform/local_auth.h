#pragma once

#include "core/async.h"
#include "platform/platform_service.h"

#include <QCoroTask>
#include <QString>
#include <deque>
#include <optional>

namespace orvanta {

struct LocalAuthOptions {
    // Accept only biometrics, not the device password.
    bool biometricOnly = false;
    // Let the system show its own error dialogs.
    bool useErrorDialogs = false;
    bool sensitiveTransaction = true;
    // Keep the prompt when the program goes to the background.
    bool stickyAuth = false;
};

// The system's own user verification (the device lock).
class LocalAuthentication : public PlatformService {
public:
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Whether the user passed. Fails with UnsupportedError where the system has no such verification.
    virtual QCoro::Task<bool> authenticate(QString reason, LocalAuthOptions options = {}) = 0;
    // Closes a running prompt (which then answers false); true when one was running.
    virtual QCoro::Task<bool> stopAuthentication() = 0;
};

// The Linux desktop has no counterpart of the device lock that a program can ask for.
class UnsupportedLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason, LocalAuthOptions options = {}) override;
    QCoro::Task<bool> stopAuthentication() override;
};

// Drives the prompt by hand: `authenticate` waits until the test calls `finish` (or `fail`), or
// until `stopAuthentication` closes it.
class FakeLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason, LocalAuthOptions options = {}) override;
    QCoro::Task<bool> stopAuthentication() override;

    void setSupported(bool supported) { m_supported = supported; }
    bool prompting() const { return m_prompt.has_value(); }
    QString lastReason() const { return m_lastReason; }
    LocalAuthOptions lastOptions() const { return m_lastOptions; }
    int prompts() const { return m_prompts; }
    void finish(bool passed);
    void fail(std::exception_ptr error);

private:
    bool m_supported = true;
    std::optional<Completion<bool>> m_prompt;
    QString m_lastReason;
    LocalAuthOptions m_lastOptions;
    int m_prompts = 0;
};

void registerLocalAuthenticationPlugin(PluginRegistrar& registrar);

} // namespace orvanta
