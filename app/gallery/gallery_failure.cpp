/*
 * Sorts a caught exception into a failure kind, from which the activity detail and the localised
 * user text are then chosen. fromError() rethrows the exception so that the catch clauses can
 * select by type. detail() and message() depend on the kind alone, so nothing from the original
 * error reaches the user.
 */
#include "gallery/gallery_failure.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "supabase/http.h"

namespace orvanta {

GalleryFailure GalleryFailure::fromError(const std::exception_ptr& error)
{
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const TimeoutError&) {
        return GalleryFailure(timeout);
    } catch (const supabase::NetworkError&) {
        // The sign-in client lets a missing answer through as a network failure: worth a retry.
        return GalleryFailure(unavailable);
    } catch (const AuthError&) {
        return GalleryFailure(session);
    } catch (const BackendError& failure) {
        // The message is tested before the code, so a start limit wins whatever code comes with
        // it.
        if (failure.message() == QLatin1String("GALLERY_CREATE_RATE_LIMIT"))
            return GalleryFailure(startLimit);
        if (failure.code() == QLatin1String("PGRST301") || failure.code() == QLatin1String("PGRST303"))
            return GalleryFailure(session);
        return GalleryFailure(unavailable);
    } catch (const FunctionError& failure) {
        if (failure.status() == 401)
            return GalleryFailure(session);
        if (failure.status() == 429)
            return GalleryFailure(quota);
        return GalleryFailure(unavailable);
    } catch (...) {
        return GalleryFailure(unavailable);
    }
}

QString GalleryFailure::detail() const
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. `unavailable` breaks out to the return below, which also covers a value outside the
    // enum.
    switch (kind) {
    case timeout:
        return QStringLiteral("gallery_timeout");
    case quota:
        return QStringLiteral("gallery_quota");
    case session:
        return QStringLiteral("gallery_session");
    case startLimit:
        return QStringLiteral("gallery_start_limit");
    case unavailable:
        break;
    }
    return QStringLiteral("gallery_analysis");
}

QString GalleryFailure::message(const AppLocalizations& texts) const
{
    switch (kind) {
    case timeout:
        return texts.galleryAnalysisTimeout();
    case quota:
        return texts.galleryAnalysisQuota();
    case session:
        return texts.galleryAnalysisSession();
    case startLimit:
        return texts.galleryStartLimit();
    case unavailable:
        break;
    }
    return texts.galleryAnalysisFailed();
}

} // namespace orvanta
