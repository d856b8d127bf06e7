#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace orvanta {

class AppDialog;

// The question before the device lock can be set up: it needs one sign-in first. Answers true for
// "Sign in", false for "Cancel", none when dismissed.
AppDialog* biometricSetupDialog(QWidget* context, const QString& methodName);
QCoro::Task<std::optional<bool>> askBiometricSetup(QWidget* context, QString methodName);

// The AI data consent question. Answers true only for "Allow"; a dismissed dialog answers false.
AppDialog* aiConsentDialog(QWidget* context);
QCoro::Task<bool> askAiDataConsent(QWidget* context);

} // namespace orvanta
