/*
 * Asks for consent in a dialog, waits for the answer and, after a yes, has the push service
 * refresh before it reports back.
 */
#include "sharing/ui/nearby_consent.h"

#include "app_localizations.h"
#include "services/sharing_push.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "ui/shared/action_group.h"
#include "ui/shared/texts_of.h"

#include <QPointer>
#include <QWidget>

namespace orvanta {

QCoro::Task<bool> confirmNearbyVisibility(QWidget* context)
{
    // The calling widget can be deleted while the dialog or the refresh is awaited. The guarded
    // pointer then turns null, where `context` would dangle.
    const QPointer<QWidget> page(context);
    const AppLocalizations& texts = textsOf(context);
    auto* dialog = new AppDialog(texts.nearbyVisibilityTitle());
    dialog->setObjectName(QStringLiteral("nearby-consent"));
    dialog->setText(texts.nearbyCloudConsent());
    auto* cancel = new AppButton(ButtonVariant::outlined, texts.cancel());
    cancel->setObjectName(QStringLiteral("nearby-consent-cancel"));
    auto* confirm = new AppButton(ButtonVariant::filled, texts.confirm());
    confirm->setObjectName(QStringLiteral("nearby-consent-confirm"));
    dialog->setActionsWidget(new DialogActions({ cancel, confirm }));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { closeRoute(dialog, false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { closeRoute(dialog, true); });
    const QVariant answer = co_await showAppDialog(context, dialog);
    // Dismissing the dialog any other way counts as no.
    const bool confirmed = answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
    if (!confirmed || !page || !page->isVisible())
        co_return false;
    if (SharingPush* push = SharingPushScope::maybeOf(page))
        co_await push->refresh(true);
    // The refresh suspends as well, so the page is checked a second time: one closed or hidden
    // meanwhile gives false even though the user confirmed.
    co_return page && page->isVisible();
}

} // namespace orvanta
