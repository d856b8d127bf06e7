#include "root/root_texts.h"

#include "app_localizations.h"
#include "core/errors.h"

namespace orvanta {

QString browserSignInFailureText(const AppLocalizations& texts, bool google, bool browserUnavailable)
{
    if (browserUnavailable)
        return texts.browserUnavailable();
    QString text = texts.browserSignInFailed();
    // The provider's name is the same word in every language, as in the device button's label.
    if (google)
        text.replace(QStringLiteral("Apple"), QStringLiteral("Google"));
    return text;
}

bool isBrowserUnavailable(std::exception_ptr failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError& error) {
        return error.message() == QLatin1String("Browser unavailable");
    } catch (...) {
        return false;
    }
}

} // namespace orvanta
