/*
 * Builds the root's two questions and turns their outcome into typed answers. Each builder takes
 * its texts from the catalogue of the calling widget and returns a dialog that has not been shown
 * yet. The matching coroutine shows it, waits, and checks the type of the returned QVariant before
 * its value.
 */
#include "root/root_dialogs.h"

#include "app_localizations.h"
#include "root/root_texts.h"
#include "toolkit/dialogs.h"
#include "toolkit/theme.h"

#include <QPointer>
#include <QPushButton>

namespace orvanta {

AppDialog* biometricSetupDialog(QWidget* context, const QString& methodName)
{
    const AppLocalizations& texts = textsOf(context);
    auto* dialog = new AppDialog(methodName);
    dialog->setObjectName(QStringLiteral("biometric-setup-dialog"));
    dialog->setText(texts.biometricFirstSignIn(methodName));
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("biometric-setup-cancel"));
    dialog->addAction(texts.signIn(), true, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("biometric-setup-sign-in"));
    return dialog;
}

QCoro::Task<std::optional<bool>> askBiometricSetup(QWidget* context, QString methodName)
{
    const QString name = methodName;
    const QVariant answer = co_await showAppDialog(context, biometricSetupDialog(context, name), true, false);
    // The type is tested first because toBool() on an empty QVariant gives false, which would make
    // a dismissal look like "Cancel".
    if (answer.metaType() != QMetaType::fromType<bool>())
        co_return std::nullopt;
    co_return answer.toBool();
}

AppDialog* aiConsentDialog(QWidget* context)
{
    const AppLocalizations& texts = textsOf(context);
    auto* dialog = new AppDialog(texts.aiPrivacyTitle());
    dialog->setObjectName(QStringLiteral("ai-consent-dialog"));
    dialog->setText(texts.aiPrivacyBody());
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("ai-consent-cancel"));
    dialog->addAction(texts.aiPrivacyAllow(), true, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("ai-consent-allow"));
    return dialog;
}

QCoro::Task<bool> askAiDataConsent(QWidget* context)
{
    const QVariant answer = co_await showAppDialog(context, aiConsentDialog(context), true, false);
    // Here "Cancel" and a dismissal may fall together: both give false, so consent needs a bool
    // that is true.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

} // namespace orvanta
