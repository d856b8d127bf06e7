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
