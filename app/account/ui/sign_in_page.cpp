#include "account/ui/sign_in_page.h"

#include "account/ui/access_button.h"
#include "account/ui/auth_horizon.h"
#include "account/ui/email_auth_page.h"
#include "account/ui/keyring_wait_note.h"
#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/progress.h"
#include "toolkit/visibility.h"

#include <QBoxLayout>
#include <QEvent>

namespace orvanta {

namespace {

constexpr char32_t faceIcon = 0xe87c;
constexpr char32_t fingerprintIcon = 0xe90d;

QColor mutedText(const ThemeData& theme)
{
    return theme.colors.onSurfaceVariant;
}

ButtonStyle deviceButtonStyle(const ThemeData& theme)
{
    ButtonStyle style = theme.button(ButtonVariant::outlined);
    const QColor base
        = theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer : theme.colors.primary;
    style.background = withOpacity(base, 0.35);
    style.backgroundDisabled = withOpacity(base, 0.35 * 0.5);
    return style;
}

// Apple's own button look: white, with an outline where the page itself is light.
ButtonStyle appleButtonStyle(const ThemeData& theme)
{
    ButtonStyle style = theme.button(ButtonVariant::outlined);
    style.background = QColor(0xFFFFFFFF);
    style.backgroundDisabled = QColor(0xFFFFFFFF);
    style.foreground = QColor(0xFF000000);
    style.foregroundDisabled = QColor(0x61000000);
    style.overlay = QColor(0xFF000000);
    style.side = theme.isDark() ? QColor(Qt::transparent) : QColor(0xFF000000);
    style.sideDisabled = theme.isDark() ? QColor(Qt::transparent) : QColor(0x61000000);
    style.radius = 13;
    style.minimumSize = QSize(64, 50);
    return style;
}

ButtonStyle googleButtonStyle(const ThemeData& theme)
{
    ButtonStyle style = theme.button(ButtonVariant::outlined);
    style.background = QColor(0xFFFFFFFF);
    style.backgroundDisabled = QColor(0xFFFFFFFF);
    style.foreground = QColor(0xFF1F1F1F);
    style.foregroundDisabled = QColor(0x611F1F1F);
    style.overlay = QColor(0xFF1F1F1F);
    style.minimumSize = QSize(64, 50);
    return style;
}

QFont googleButtonFont(const ThemeData&)
{
    // Asked for by the faces our name for Roboto stands for: a name the font database does not hold
    // first has its own fallbacks sorted by fontconfig, on the first page's way to the screen.
    const QString name = QStringLiteral("OrvantaRoboto");
    const QStringList faces = QFont::substitutes(name);
    QFont font;
    font.setFamilies(faces.isEmpty() ? QStringList { name } : faces);
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

QString SignInPage::deviceLabel(const AppLocalizations& l10n, const std::optional<QString>& method)
{
    if (!method || method->isEmpty())
        return l10n.biometricAccess();
    QString label = l10n.continueWithApple();
    label.replace(QStringLiteral("Apple"), *method);
    return label;
}

SignInPage::SignInPage(SignInPageOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("sign-in-page"));
    // Parented at once, so the form and the buttons find the catalogue while they are built.
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Above the form: the user did not ask to leave, so the page says why it is back.
    auto* ended = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyMedium; },
        [](const ThemeData& t) { return t.colors.error; }, content);
    ended->setObjectName(QStringLiteral("sign-in-session-ended"));
    ended->setAlignment(Qt::AlignHCenter);
    ended->setWordWrap(true);
    ended->hide();
    column->addWidget(ended);
    m_endedNotice = ended;

    if (m_options.client) {
        auto onSignedIn = [this](const QString& userId) {
            if (auto signedIn = m_options.onSignedIn)
                signedIn(userId);
        };
        m_email = new EmailAuthPage(
            *m_options.client, onSignedIn, true, m_options.busy,
            [this](QWidget* context, bool busy) { return buildAlternatives(context, busy); }, content);
        column->addWidget(m_email);
    } else {
        // Without a backend client there is no e-mail form; the other ways in stay.
        m_plainAlternatives = buildAlternatives(content, m_options.busy);
        column->addWidget(m_plainAlternatives);
    }

    m_busyPanel = new QWidget(content);
    m_busyPanel->setObjectName(QStringLiteral("sign-in-busy"));
    auto* busy = new QVBoxLayout(m_busyPanel);
    busy->setContentsMargins(0, 20, 0, 0);
    busy->setSpacing(0);
    auto* progress = new CircularProgress(m_busyPanel);
    progress->setObjectName(QStringLiteral("sign-in-progress"));
    busy->addWidget(progress, 0, Qt::AlignHCenter);
    busy->addWidget(new KeyringWaitNote(m_busyPanel));
    m_cancelPanel = new QWidget(m_busyPanel);
    auto* cancel = new QVBoxLayout(m_cancelPanel);
    cancel->setContentsMargins(0, 16, 0, 0);
    cancel->setSpacing(8);
    auto* hint = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyMedium; },
        [](const ThemeData& t) { return t.colors.onSurface; }, m_cancelPanel);
    hint->setObjectName(QStringLiteral("sign-in-complete-in-browser"));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    cancel->addWidget(hint);
    auto* cancelButton = new AppButton(ButtonVariant::text, QString(), m_cancelPanel);
    cancelButton->setObjectName(QStringLiteral("sign-in-cancel"));
    connect(cancelButton, &QAbstractButton::clicked, this, [this] {
        // A copy runs: the action may hand the page new options, which replace this one.
        if (auto action = m_options.cancelAction)
            action();
    });
    cancel->addWidget(cancelButton, 0, Qt::AlignHCenter);
    busy->addWidget(m_cancelPanel);
    column->addWidget(m_busyPanel);

    m_frame = new AuthHorizon(QString(), content, {}, true, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);
    refresh();
}

void SignInPage::setOptions(SignInPageOptions options)
{
    m_options = std::move(options);
    if (m_email) {
        m_email->setBusy(m_options.busy);
        m_email->refreshAlternatives();
    } else if (m_plainAlternatives) {
        auto* layout = m_plainAlternatives->parentWidget()->layout();
        QWidget* replacement = buildAlternatives(m_plainAlternatives->parentWidget(), m_options.busy);
        layout->replaceWidget(m_plainAlternatives, replacement);
        QWidget* old = m_plainAlternatives.data();
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
        m_plainAlternatives = replacement;
        if (replacement->parentWidget()->isVisible())
            replacement->show();
    }
    refresh();
}

void SignInPage::refresh()
{
    setShown(m_busyPanel, m_options.busy);
    setShown(m_cancelPanel, m_options.busy && bool(m_options.cancelAction));
    // Filled once per ended session: what the user types afterwards is theirs.
    if (m_email && m_options.endedSessionEmail && m_filledEmail != m_options.endedSessionEmail) {
        m_filledEmail = m_options.endedSessionEmail;
        if (m_email->emailField()->text().isEmpty())
            m_email->emailField()->setText(*m_options.endedSessionEmail);
    }
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (l10n)
        m_endedNotice->setPlainText(l10n->sessionEndedSignInAgain());
    setShown(m_endedNotice, m_options.endedSessionEmail.has_value());
    if (l10n) {
        if (auto* hint = m_cancelPanel->findChild<ThemedText*>(QStringLiteral("sign-in-complete-in-browser")))
            hint->setPlainText(l10n->completeBrowserSignIn());
        if (auto* cancel = m_cancelPanel->findChild<QAbstractButton*>(QStringLiteral("sign-in-cancel")))
            cancel->setText(l10n->cancel());
    }
}

void SignInPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        takeCatalogue();
}

void SignInPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before the page joined a screen tree with a catalogue: it takes its texts now.
    if (!takeCatalogue())
        refresh();
}

bool SignInPage::takeCatalogue()
{
    // The texts follow the catalogue the page finds; building the buttons again for the one they
    // already show would only lay the page out once more.
    if (AppLocalizations::of(this) == m_catalogue)
        return false;
    setOptions(m_options);
    return true;
}

QWidget* SignInPage::buildAlternatives(QWidget* context, bool busy)
{
    m_catalogue = AppLocalizations::of(this);
    auto* column = new QWidget(context);
    column->setObjectName(QStringLiteral("sign-in-alternatives"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const AppLocalizations* l10n = AppLocalizations::of(context);
    auto text = [l10n](QString (AppLocalizations::*message)() const) {
        return l10n ? (l10n->*message)() : QString();
    };

    if (m_options.lockMode || m_options.deviceAction) {
        auto* device = new AccessButton(
            l10n ? deviceLabel(*l10n, m_options.deviceMethod) : QString(), deviceButtonStyle, column);
        device->setObjectName(QStringLiteral("sign-in-biometric"));
        device->setIconCodePoint(
            m_options.deviceMethod == QStringLiteral("Face ID") ? faceIcon : fingerprintIcon);
        device->setBalancedLabel(true);
        device->setMinimumHeightHint(50);
        device->setEnabled(!busy && bool(m_options.deviceAction));
        connect(device, &QAbstractButton::clicked, this, [this] {
            // A copy runs: the action may hand the page new options, which replace this one.
            if (auto action = m_options.deviceAction)
                action();
        });
        layout->addWidget(device);
        if (m_options.deviceNotice) {
            layout->addSpacing(12);
            auto* notice = new ThemedText(
                *m_options.deviceNotice, [](const ThemeData& t) { return t.text.bodyMedium; }, mutedText,
                column);
            notice->setObjectName(QStringLiteral("sign-in-device-notice"));
            notice->setAlignment(Qt::AlignHCenter);
            notice->setWordWrap(true);
            layout->addWidget(notice);
        }
        layout->addSpacing(12);
    }

    auto* apple = new AccessButton(text(&AppLocalizations::continueWithApple), appleButtonStyle, column);
    apple->setObjectName(QStringLiteral("sign-in-apple"));
    apple->setArtwork(Artwork::appleLogo, 20);
    apple->setMinimumHeightHint(50);
    apple->setEnabled(!busy);
    connect(apple, &QAbstractButton::clicked, this, [this] {
        // A copy runs: the action may hand the page new options, which replace this one.
        if (auto action = m_options.appleAction)
            action();
    });
    layout->addWidget(apple);

    if (m_options.googleAction) {
        layout->addSpacing(12);
        auto* google
            = new AccessButton(text(&AppLocalizations::continueWithGoogle), googleButtonStyle, column);
        google->setObjectName(QStringLiteral("sign-in-google"));
        google->setArtwork(Artwork::googleG, 20);
        google->setBalancedLabel(true);
        google->setFontPick(googleButtonFont);
        google->setMinimumHeightHint(50);
        google->setEnabled(!busy);
        connect(google, &QAbstractButton::clicked, this, [this] {
            // A copy runs: the action may hand the page new options, which replace this one.
            if (auto action = m_options.googleAction)
                action();
        });
        layout->addWidget(google);
    }
    return column;
}

} // namespace orvanta
