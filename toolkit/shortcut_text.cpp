/*
 * Finds the keys for standard actions, writes them into help texts, and converts between plain
 * text and labels in which "&" marks a mnemonic. The two bindFindShortcut overloads hang a
 * window-wide Find key on a field or a button; the shortcut is that widget's child and goes away
 * with it.
 */
#include "toolkit/shortcut_text.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QShortcut>

namespace orvanta {

QKeySequence standardShortcut(QKeySequence::StandardKey key, const QKeySequence& fallback)
{
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? fallback : bindings.first();
}

QKeySequence preferencesShortcut()
{
    return standardShortcut(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

QString withShortcut(const QString& text, const QKeySequence& shortcut)
{
    if (shortcut.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, shortcut.toString(QKeySequence::NativeText));
}

QString mnemonicSafe(const QString& text)
{
    QString safe = text;
    safe.replace(QLatin1Char('&'), QLatin1String("&&"));
    return safe;
}

QString mnemonicShown(const QString& label)
{
    QString shown;
    shown.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        // Steps past the "&" and copies whatever follows, even a second "&": "&File" gives "File",
        // "A && B" gives "A & B". A "&" at the very end has nothing after it, so the loop stops
        // before reading past the label.
        if (label[i] == QLatin1Char('&') && ++i == label.size())
            break;
        shown.append(label[i]);
    }
    return shown;
}

void bindFindShortcut(QLineEdit* field)
{
    auto* shortcut = new QShortcut(QKeySequence::Find, field);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, field, [field] {
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    });
}

void bindFindShortcut(QAbstractButton* button)
{
    auto* shortcut = new QShortcut(QKeySequence::Find, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->click();
    });
}

} // namespace orvanta
