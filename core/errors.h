#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orvanta {

// Every failure carries a fixed English code message ("Sign in required", "Account changed");
// screens map that message to a catalogue text and never show it raw.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Missing or changed sign-in.
class AuthError : public Error {
public:
    using Error::Error;
};

// An operation that the current state does not allow.
class StateError : public Error {
public:
    using Error::Error;
};

// A caller passed a value outside what an operation accepts.
class ArgumentError : public Error {
public:
    using Error::Error;
};

// Outside input that does not have the expected shape.
class FormatError : public Error {
public:
    using Error::Error;
};

// A value of the wrong type inside otherwise well-formed data.
class TypeError : public Error {
public:
    using Error::Error;
};

class UnsupportedError : public Error {
public:
    using Error::Error;
};

class TimeoutError : public Error {
public:
    explicit TimeoutError(const QString& message = QStringLiteral("Timed out"))
        : Error(message)
    { }
};

// An answer of the backend's REST, auth or RPC endpoints that reports a failure.
class BackendError : public Error {
public:
    BackendError(int status, const QString& code, const QString& message, const QString& details = {},
        const QString& hint = {});
    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString details() const { return m_details; }
    QString hint() const { return m_hint; }

private:
    int m_status;
    QString m_code;
    QString m_details;
    QString m_hint;
};

// A failure of object storage; the status code is kept as text ("409") as the protocol reports it.
class StorageError : public Error {
public:
    StorageError(const QString& message, const QString& statusCode);
    QString statusCode() const { return m_statusCode; }

private:
    QString m_statusCode;
};

// An edge function answered with an error status.
class FunctionError : public Error {
public:
    FunctionError(int status, const nlohmann::ordered_json& details, const QString& reason = {});
    int status() const { return m_status; }
    const nlohmann::ordered_json& details() const { return m_details; }

private:
    int m_status;
    nlohmann::ordered_json m_details;
};

// The code message of any exception, for logs and for mapping to catalogue texts.
QString errorMessage(const std::exception_ptr& error);

} // namespace orvanta
