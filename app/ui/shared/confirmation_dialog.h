#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace orvanta {

// A yes-or-no question before an action that cannot be taken back: cancel and the confirming
// action side by side, both outlined, stacked when the dialog is narrow.
struct ConfirmationQuestion {
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel; // empty: the catalogue's "Cancel"
    // Object names of the dialog and its two buttons.
    QString dialogName;
    QString cancelName;
    QString confirmName;
};

// Answers true only when the confirming action was pressed; cancel or dismissing answers false.
QCoro::Task<bool> askConfirmation(QWidget* context, ConfirmationQuestion question);

// The question every editor asks before unsaved edits are thrown away: true when the user chose
// to discard them.
QCoro::Task<bool> askToDiscardChanges(QWidget* context);

} // namespace orvanta
