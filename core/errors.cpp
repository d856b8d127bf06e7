/*
 * Builds the program's exception types and turns a caught exception of any kind back into text.
 */
#include "core/errors.h"

namespace orvanta {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{ }

BackendError::BackendError(
    int status, const QString& code, const QString& message, const QString& details, const QString& hint)
    : Error(message)
    , m_status(status)
    , m_code(code)
    , m_details(details)
    , m_hint(hint)
{ }

StorageError::StorageError(const QString& message, const QString& statusCode)
    : Error(message)
    , m_statusCode(statusCode)
{ }

// Without a reason the status makes the message, so 500 gives "Function failed with status 500".
FunctionError::FunctionError(int status, const nlohmann::ordered_json& details, const QString& reason)
    : Error(reason.isEmpty() ? QStringLiteral("Function failed with status %1").arg(status) : reason)
    , m_status(status)
    , m_details(details)
{ }

QString errorMessage(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it must be caught here.
    if (!error)
        return {};
    try {
        // The handler for Error has to precede the one for its base std::exception, or the stored
        // QString would never be used.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace orvanta
