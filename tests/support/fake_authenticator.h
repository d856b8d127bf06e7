/*
 * Stands in for the device's authenticator in tests. A waiting call stores a copy of its
 * Completion in a public member, and the test finishes the call through that copy.
 */
#pragma once

#include "core/async.h"
#include "state/biometric_access.h"

#include <deque>

namespace orvanta::test {

// A device authenticator driven by hand: prompts wait until the test answers them or cancel()
// closes them; probes can be held to answer out of order.
class FakeAuthenticator : public DeviceAuthenticator {
public:
    bool isSupported = true;
    std::optional<QString> methodName = QStringLiteral("Face unlock");
    bool holdProbes = false;
    std::deque<Completion<bool>> probes;
    std::optional<Completion<bool>> prompt;
    int prompts = 0;
    int cancels = 0;
    QString lastReason;

    QCoro::Task<bool> supported() override
    {
        if (holdProbes) {
            Completion<bool> answer;
            probes.push_back(answer);
            co_return co_await answer;
        }
        co_return isSupported;
    }
    QCoro::Task<std::optional<QString>> method() override { co_return std::optional<QString>(methodName); }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        lastReason = reason;
        ++prompts;
        Completion<bool> answer;
        prompt = answer;
        const bool passed = co_await answer;
        co_return passed;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancels;
        // A prompt already answered is left alone, so a late cancel() is counted but cannot change
        // its result.
        if (prompt && !prompt->isDone())
            prompt->setValue(false);
        co_return;
    }

    bool prompting() const { return prompt && !prompt->isDone(); }
    void answer(bool passed)
    {
        // Needs an earlier authenticate(). Works on a copy, because the resumed caller may start
        // another prompt and replace the member.
        Completion<bool> current = *prompt;
        current.setValue(passed);
    }
};

} // namespace orvanta::test
