/*
 * Shows a waiting line once a session write to the keyring has outlasted the delay. The first show
 * event that finds a storage in scope subscribes to its writing flag; a write starts the one-shot
 * timer and its end stops it. refresh() then decides from the flag and the timer together whether
 * the line is visible.
 */
#include "account/ui/keyring_wait_note.h"

#include "account/ui/auth_horizon.h"
#include "app_localizations.h"
#include "core/scope.h"
#include "services/device_session_storage.h"
#include "toolkit/visibility.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

KeyringWaitNote::KeyringWaitNote(QWidget* parent, int delayMs)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("keyring-wait-note"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyMedium; },
        [](const ThemeData& t) { return t.colors.onSurfaceVariant; }, this);
    m_text->setObjectName(QStringLiteral("keyring-wait-text"));
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_text->hide();
    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(delayMs);
    connect(m_delay, &QTimer::timeout, this, [this] { refresh(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

bool KeyringWaitNote::noteShown() const
{
    return !m_text->isHidden();
}

void KeyringWaitNote::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
}

void KeyringWaitNote::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

void KeyringWaitNote::follow()
{
    if (m_listening)
        return;
    m_storage = Scope<DeviceSessionStorage>::maybeOf(this);
    // Without a storage in scope m_listening stays false, so the next show event looks again.
    if (!m_storage)
        return;
    m_listening = true;
    listenWhileAlive(&m_storage->writingToKeyring(), this, [this] {
        if (m_storage->writingToKeyring().value())
            m_delay->start();
        else
            m_delay->stop();
        refresh();
    });
    // A write may already be running when listening begins; the delay then counts from here.
    if (m_storage->writingToKeyring().value())
        m_delay->start();
}

void KeyringWaitNote::refresh()
{
    // An active timer means the delay is not over: at 600 ms, a write of 200 ms stays hidden and
    // one of 900 ms shows for about its last 300 ms.
    const bool waiting = m_storage && m_storage->writingToKeyring().value() && !m_delay->isActive();
    if (waiting)
        m_text->setPlainText(textsOf(this).waitingForKeyring());
    setShown(m_text, waiting);
}

} // namespace orvanta
