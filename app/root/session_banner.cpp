/*
 * Stacks a coloured text band above a child widget and shows it while a flag is set. Construction,
 * changes of the flag, and theme or language events lead to refresh(), which derives visibility,
 * colours and text anew, so no other state has to be kept in step.
 */
#include "root/session_banner.h"

#include "app_localizations.h"
#include "root/root_texts.h"
#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

SessionBanner::SessionBanner(ValueNotifier<bool>* persistenceUnavailable, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_flag(persistenceUnavailable)
    , m_band(new WrappedLabel(this))
{
    setObjectName(QStringLiteral("session-banner-layer"));
    m_band->setObjectName(QStringLiteral("session-banner"));
    m_band->setWordWrap(true);
    m_band->setContentsMargins(12, 12, 12, 12);
    m_band->setAutoFillBackground(true);
    m_band->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_band);
    column->addWidget(child, 1);
    listenWhileAlive(m_flag, this, [this] { refresh(); });
    // The listener reports later changes, so the flag's present value has to be applied once here.
    refresh();
}

bool SessionBanner::bandShown() const
{
    // isVisible() would be false while a parent is not shown yet; isHidden() tells the band's own
    // setting.
    return !m_band->isHidden();
}

void SessionBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeEvent(event->type()) || event->type() == QEvent::LanguageChange)
        refresh();
}

void SessionBanner::refresh()
{
    const bool shown = m_flag && m_flag->value();
    m_band->setVisible(shown);
    if (!shown)
        return;
    const ThemeData& theme = Theme::of(this);
    // Fill and text colour test the same condition, so they come from one pair.
    const QColor fill
        = theme.colors.errorContainer.isValid() ? theme.colors.errorContainer : theme.colors.error;
    const QColor text
        = theme.colors.errorContainer.isValid() ? theme.colors.onErrorContainer : theme.colors.onError;
    QPalette palette = m_band->palette();
    palette.setColor(QPalette::Window, fill);
    palette.setColor(QPalette::WindowText, text);
    m_band->setPalette(palette);
    m_band->setText(textsOf(this).deviceSessionTemporary());
}

} // namespace orvanta
