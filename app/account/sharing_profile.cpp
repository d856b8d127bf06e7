/*
 * Decides whether a sharing profile is complete and leads the user through completing it.
 * ensureSharingProfile fetches the row and, when sharingProfileComplete rejects it, asks in a
 * dialog, opens the sharing profile page and fetches the row again, so its answer rests on the
 * store and not on what the page returned. sharingProfileRow applies the same user name pattern to
 * typed input. After each await the caller is checked again, because its screen may have closed
 * meanwhile.
 */
#include "account/sharing_profile.h"

#include "account/ui/sharing_profile_page.h"
#include "app_localizations.h"
#include "core/errors.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

namespace orvanta {

namespace {

const QRegularExpression& usernamePattern()
{
    // Compiled on first use and then shared. Capitals do not match: "anna_1" passes, while
    // "Anna_1" and the too short "an" fail.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{3,30}$"));
    return pattern;
}

// Absent and null read as empty text; any other non-text value is a broken row.
QString profileText(const Json& profile, const char* key)
{
    const auto it = profile.find(key);
    if (it == profile.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw TypeError(QStringLiteral("Invalid sharing profile"));
    return toQString(*it);
}

bool validUsername(const QString& username)
{
    return usernamePattern().match(username).hasMatch();
}

AppDialog* sharingProfileDialog(const AppLocalizations& texts)
{
    auto* dialog = new AppDialog(texts.sharingProfileRequiredTitle());
    dialog->setObjectName(QStringLiteral("sharing-profile-required"));
    dialog->setText(texts.sharingProfileRequired());
    // The false and true given to the two actions come back as the dialog's result, which
    // ensureSharingProfile reads as the user's answer.
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("sharing-profile-cancel"));
    dialog->addAction(texts.completeSharingProfile(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("sharing-profile-complete"));
    return dialog;
}

// The calling screen is still shown: it exists and, when it is a navigator's page, that page is still
// in the stack (a closed page lingers until its deferred deletion).
bool stillShown(const QPointer<QWidget>& caller)
{
    if (!caller)
        return false;
    // A widget without a route is not a navigator's page, so its existence alone counts as shown.
    const Route* route = Navigator::routeOf(caller);
    return !route || route->isActive();
}

} // namespace

bool sharingProfileComplete(const Json& profile)
{
    if (!profile.is_object())
        return false;
    // All three values are read before any is judged, so a broken value throws even when another
    // field is blank.
    const QString first = profileText(profile, "first_name");
    const QString last = profileText(profile, "last_name");
    const QString username = profileText(profile, "username");
    return !first.trimmed().isEmpty() && !last.trimmed().isEmpty() && validUsername(username);
}

std::optional<Json> sharingProfileRow(
    const QString& firstName, const QString& lastName, const QString& username, bool discoverable)
{
    const QString first = firstName.trimmed();
    const QString last = lastName.trimmed();
    // Normalised before the check, so " Anna_1 " is accepted and saved as "anna_1", a form that
    // sharingProfileComplete accepts when the row is read back.
    const QString name = username.trimmed().toLower();
    if (first.isEmpty() || last.isEmpty() || !validUsername(name))
        return std::nullopt;
    Json row = Json::object();
    row["first_name"] = toJson(first);
    row["last_name"] = toJson(last);
    row["display_name"] = toJson(first + QLatin1Char(' ') + last);
    row["username"] = toJson(name);
    row["discoverable"] = discoverable;
    return row;
}

QCoro::Task<bool> ensureSharingProfile(QWidget* context, PlacesStore* store)
{
    // The coroutine can outlive the widget; this pointer turns null when the widget is destroyed,
    // where `context` would dangle.
    const QPointer<QWidget> caller(context);
    try {
        if (!store)
            throw StateError(QStringLiteral("Sign in required"));
        const Json profile = co_await store->travel(TravelOperation::profile);
        if (sharingProfileComplete(profile))
            co_return stillShown(caller);
        if (!stillShown(caller))
            co_return false;
        const AppLocalizations* texts = AppLocalizations::of(caller);
        if (!texts)
            throw StateError(QStringLiteral("No texts"));
        const QVariant answer = co_await showAppDialog(caller, sharingProfileDialog(*texts));
        // A result that is not a bool, such as an empty QVariant, counts as declining.
        if (!stillShown(caller) || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
            co_return false;
        Navigator* navigator = Navigator::of(caller);
        if (!navigator)
            throw StateError(QStringLiteral("No navigator"));
        co_await navigator->pushPage(new SharingProfilePage(store), QStringLiteral("sharing-profile"));
        if (!stillShown(caller))
            co_return false;
        const Json again = co_await store->travel(TravelOperation::profile);
        co_return sharingProfileComplete(again) && stillShown(caller);
    } catch (...) { }
    // Reached only after an exception, since each path through the try block returns.
    if (stillShown(caller))
        if (const AppLocalizations* texts = AppLocalizations::of(caller))
            showSnackBar(caller, texts->operationFailed());
    co_return false;
}

} // namespace orvanta
