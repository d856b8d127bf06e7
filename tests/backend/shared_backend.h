#pragma once

#include "test_backend.h"

#include <gtest/gtest.h>
#include <memory>

namespace orvanta::testing {

// One stand-in backend for a whole test program: started before the first test, stopped after the
// last. A test program includes this header once and reaches the server through `sharedBackend()`.
inline TestBackend*& sharedBackend()
{
    static TestBackend* server = nullptr;
    return server;
}

class SharedBackendEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        QString error;
        // Every account of the program signs up from this one address: the per-address limit on
        // mailed codes, meant for one person's attempts, and the limit on sign-ups over all
        // addresses would refuse a long program's accounts.
        TestBackend::Options options;
        options.extraArguments = { QStringLiteral("--set"), QStringLiteral("auth_email_limit=100000"),
            QStringLiteral("--set"), QStringLiteral("auth_signup_limit=100000") };
        m_backend = TestBackend::start(options, &error);
        ASSERT_TRUE(m_backend) << error.toStdString();
        sharedBackend() = m_backend.get();
    }
    void TearDown() override
    {
        sharedBackend() = nullptr;
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

inline const ::testing::Environment* const sharedBackendEnvironment
    = ::testing::AddGlobalTestEnvironment(new SharedBackendEnvironment);

} // namespace orvanta::testing
