#include "sharing/ui/nearby_consent.h"

#include "app_localizations.h"
#include "services/sharing_push.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/texts_of.h"

#include <QPointer>
#include <QWidget>

namespace orvanta {

QCoro::Task<bool> confirmNearbyVisibility(QWidget* context)
{
    const QPointer<QWidget> page(context);
    const AppLocalizations& texts = textsOf(context);
    ConfirmationQuestion question;
    question.title = texts.nearbyVisibilityTitle();
    question.text = texts.nearbyCloudConsent();
    question.confirmLabel = texts.confirm();
    question.cancelLabel = texts.cancel();
    question.dialogName = QStringLiteral("nearby-consent");
    question.cancelName = QStringLiteral("nearby-consent-cancel");
    question.confirmName = QStringLiteral("nearby-consent-confirm");
    const bool confirmed = co_await askConfirmation(context, question);
    if (!confirmed || !page || !page->isVisible())
        co_return false;
    if (SharingPush* push = SharingPushScope::maybeOf(page))
        co_await push->refresh(true);
    co_return page && page->isVisible();
}

} // namespace orvanta
