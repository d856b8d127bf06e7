/*
 * Shows a centred title, the account and a sign-out button, and hands the press to a callback
 * given at construction. The constructor places empty widgets; refreshTexts() fills them, and runs
 * again after a new account, a language change or a theme change.
 */
#include "root/signed_in_page.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/theme.h"
#include "root/root_texts.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

SignedInPage::SignedInPage(QString account, Action onSignOut, QWidget* parent)
    : QWidget(parent)
    , m_account(std::move(account))
    , m_onSignOut(std::move(onSignOut))
    , m_title(new QLabel(this))
    , m_accountLabel(new QLabel(this))
    , m_signOut(new AppButton(ButtonVariant::outlined, QString(), this))
{
    setObjectName(QStringLiteral("signed-in-page"));
    m_title->setObjectName(QStringLiteral("signed-in-title"));
    m_accountLabel->setObjectName(QStringLiteral("signed-in-account"));
    m_signOut->setObjectName(QStringLiteral("sign-out"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // The stretches of 1 and 2 leave one third of the spare height above the content and two
    // thirds below it.
    column->addStretch(1);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addWidget(m_accountLabel, 0, Qt::AlignHCenter);
    column->addWidget(m_signOut, 0, Qt::AlignHCenter);
    column->addStretch(2);

    connect(m_signOut, &QPushButton::clicked, this, [this] {
        // An empty std::function would throw when called. The page passes itself, so the action
        // can work from this widget.
        if (m_onSignOut)
            m_onSignOut(this);
    });
    refreshTexts();
}

void SignedInPage::setAccount(const QString& account)
{
    m_account = account;
    refreshTexts();
}

void SignedInPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || isThemeEvent(event->type()))
        refreshTexts();
}

void SignedInPage::refreshTexts()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    m_title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    m_title->setText(QStringLiteral("Orvanta"));
    // With an empty account the label stands alone, without the colon that would otherwise lead to
    // nothing.
    m_accountLabel->setText(m_account.isEmpty() ? texts.signedInAccount()
                                                : texts.signedInAccount() + QStringLiteral(": ") + m_account);
    m_signOut->setText(texts.signOut());
}

} // namespace orvanta
