#pragma once

#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QLineEdit;

namespace orvanta {

// The platform's first key for `key`, as the desktop writes it ("Ctrl+N"); `fallback` where the
// platform binds none (Preferences on some desktops).
QKeySequence standardShortcut(QKeySequence::StandardKey key, const QKeySequence& fallback = {});

// Preferences: Ctrl+, where the desktop names no key of its own.
QKeySequence preferencesShortcut();

// A control's help text followed by the key that also triggers it: "New place (Ctrl+N)".
QString withShortcut(const QString& text, const QKeySequence& shortcut);

// `text` written so that a button, check box, radio button, menu entry or tab shows each "&" in it: those
// read a single "&" as the mark of a keyboard shortcut, drop it and underline the next letter. The
// program marks no shortcuts that way, so every text shown in one goes through here once.
QString mnemonicSafe(const QString& text);
// What such a control shows of its label: "&&" as one "&", a lone "&" dropped.
QString mnemonicShown(const QString& label);

// The desktop's Find key puts the keyboard in `field` with its text selected, while the field is in
// view (a hidden page's field does not answer).
void bindFindShortcut(QLineEdit* field);
// The same key presses `button`, for a page whose search opens from a button; its help text shows
// the key.
void bindFindShortcut(QAbstractButton* button);

} // namespace orvanta
