/*
 * Builds a two-button dialog, suspends until its route closes and turns the route's result into a
 * plain bool. The discard question only fills in its texts and object names and goes through the
 * same path, so both share one rule for what counts as a yes.
 */
#include "ui/shared/confirmation_dialog.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "ui/shared/action_group.h"
#include "ui/shared/texts_of.h"

namespace orvanta {

QCoro::Task<bool> askConfirmation(QWidget* context, ConfirmationQuestion question)
{
    auto* dialog = new AppDialog(question.title);
    dialog->setObjectName(question.dialogName);
    // A question without an explanation shows none: an empty line would read as a body gone missing.
    if (!question.text.trimmed().isEmpty())
        dialog->setText(question.text);
    auto* cancel = new AppButton(ButtonVariant::outlined,
        question.cancelLabel.isEmpty() ? textsOf(context).cancel() : question.cancelLabel);
    cancel->setObjectName(question.cancelName);
    auto* confirm = new AppButton(ButtonVariant::outlined, question.confirmLabel);
    confirm->setObjectName(question.confirmName);
    dialog->setActionsWidget(new DialogActions({ cancel, confirm }));
    // With the dialog as context object the connection ends when the dialog is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { closeRoute(dialog, false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { closeRoute(dialog, true); });
    const QVariant answer = co_await showAppDialog(context, dialog);
    // Only a real bool counts: QVariant would also convert a non-zero int to true, while an empty
    // result, which holds no bool, gives false.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

QCoro::Task<bool> askToDiscardChanges(QWidget* context)
{
    const AppLocalizations& texts = textsOf(context);
    ConfirmationQuestion question;
    question.title = texts.discardChangesQuestion();
    question.text = texts.discardChangesText();
    question.confirmLabel = texts.discardChangesAction();
    question.cancelLabel = texts.keepEditing();
    question.dialogName = QStringLiteral("discard-changes-dialog");
    question.cancelName = QStringLiteral("discard-changes-keep");
    question.confirmName = QStringLiteral("discard-changes-discard");
    co_return co_await askConfirmation(context, std::move(question));
}

} // namespace orvanta
