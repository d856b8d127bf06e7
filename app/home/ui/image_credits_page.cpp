/*
 * Builds a page of text cards, licence rows and link buttons. The constructor lays out the fixed
 * parts and leaves an empty holder between the help text and the licence sections; load() then
 * starts a detached coroutine that fills this holder through showCredits() or showFailure().
 * Licence entries are read from their register at once, and a tap on a row opens its text in a
 * dialog. The link buttons share openLink(), which filters an address before the launcher gets it.
 * m_loading and m_failed record how the single request for credits ended.
 */
#include "home/ui/image_credits_page.h"

#include "app_localizations.h"
#include "platform/url_launcher.h"
#include "services/license_register.h"
#include "services/outside_link.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/theme.h"
#include "ui/shared/link_fallback.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kPrivacyShield = 0xe32a; // a shield, for privacy

// Makes a wrapping label whose font is taken from the theme at this moment, so a later theme
// change does not reach it through this code. The key becomes the object name, by which the label
// can be found in the widget tree.
QLabel* textLabel(
    const QString& text, const TextStyle& style, const ThemeData& theme, const char* key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    label->setWordWrap(true);
    label->setFont(style.font(theme.fontFamilies));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The credits and launcher pointers are kept without ownership and used after construction, by
// load(), creditCard() and openLink(), so what they point to must outlive the page. The licence
// register is read only here and is not stored.
ImageCreditsPage::ImageCreditsPage(
    ImageCredits* credits, UrlLauncher* launcher, QWidget* parent, LicenseRegister* licenses)
    : QWidget(parent)
    , m_credits(credits ? credits : &ImageCredits::shared())
    , m_launcher(launcher)
{
    setObjectName(QStringLiteral("image-credits-page"));
    // A launcher made here belongs to the page through m_ownLauncher, while m_launcher is the
    // pointer in use in both cases. After this block it is not null, which openLink() relies on
    // when it dereferences it.
    if (!m_launcher) {
        m_ownLauncher = std::make_unique<DesktopUrlLauncher>();
        m_launcher = m_ownLauncher.get();
    }
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.legalNotices(), this));
    m_body = new SettingsBody({}, this);
    layout->addWidget(m_body, 1);

    m_body->addCard(
        textLabel(texts.imageCredits(), theme.text.titleLarge, theme, "image-credits-heading", m_body));
    m_body->addCard(
        textLabel(texts.imageCreditsHelp(), theme.text.bodyMedium, theme, "image-credits-help", m_body));
    // The holder takes its place among the cards while still empty. Credits that arrive later are
    // added inside it and so appear above the licences and the privacy button, whatever the time
    // of their arrival.
    m_listHolder = new QWidget(m_body);
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    m_body->addCard(m_listHolder);
    addLicenses(licenses ? *licenses : LicenseRegister::shared());
    auto* privacy = new AppButton(ButtonVariant::outlined, kPrivacyShield, texts.privacyPolicy(), m_body);
    privacy->setObjectName(QStringLiteral("privacy-policy"));
    // The address is copied into the click handler, so a click does not ask the credits object for
    // its hosts again.
    const QUrl privacyPage = m_credits->hosts().privacyPage;
    connect(privacy, &QPushButton::clicked, this, [this, privacyPage] { openLink(privacyPage); });
    m_body->addCard(privacy);
    // Comes last because the coroutine may run on without suspending when its answer is ready, and
    // showCredits() and showFailure() need m_list and m_listHolder to exist.
    load();
}

// Defined here rather than in the header because the header only forward-declares UrlLauncher, and
// destroying the unique_ptr needs the complete type.
ImageCreditsPage::~ImageCreditsPage() = default;

bool ImageCreditsPage::openLink(const QUrl& url)
{
    // Credits arrive from outside: only plain https addresses leave the program.
    if (!isOpenableLink(url))
        return false;
    // The outcome of the launch is not awaited: a true answer means the address passed the check
    // and was handed on, not that something opened. The refusal handler holds a QPointer, which
    // reads as null if the page has been destroyed by the time it runs.
    openOutsideLink(*m_launcher, url, QStringLiteral("open credit link"),
        [self = QPointer<QWidget>(this)](const QUrl& refused) { showLinkFallback(self, refused); });
    return true;
}

void ImageCreditsPage::load()
{
    QPointer<ImageCreditsPage> self(this);
    // The page and the credits object are passed as parameters, not captured. A coroutine's
    // parameters are kept in its frame, whereas captures live in this local lambda object, which
    // is gone once load() returns.
    auto task = [](QPointer<ImageCreditsPage> page, ImageCredits* credits) -> QCoro::Task<void> {
        // Stays empty only if the request throws. An empty list of credits is therefore a success
        // without cards, not a failure.
        std::optional<QList<ImageCredit>> list;
        try {
            list = co_await credits->all();
        } catch (...) { }
        // The page may have been closed during the wait, so the pointer is tested before a member
        // is touched.
        if (!page)
            co_return;
        if (list)
            page->showCredits(*list);
        else
            page->showFailure();
    };
    runDetached(task(self, m_credits), QStringLiteral("image credits"));
}

// Adds the cards in the order of the list and records them in m_cards in the same order, so
// card(0) is the topmost one. With an empty list it just ends the loading state.
void ImageCreditsPage::showCredits(const QList<ImageCredit>& credits)
{
    m_loading = false;
    for (const ImageCredit& credit : credits) {
        QWidget* card = creditCard(credit);
        m_cards << card;
        m_list->addWidget(card);
    }
}

// Sorts the register's entries into sections by topic. With three typeface entries and none for
// map data, the page gets one heading and one card of three rows; an entry with a topic outside
// the table is not listed.
void ImageCreditsPage::addLicenses(LicenseRegister& licenses)
{
    const QList<LicenseEntry> entries = licenses.entries();
    if (entries.isEmpty())
        return;
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    // The typefaces under their heading, then what the map is drawn from under the map's.
    const struct {
        LicenseTopic topic;
        QString heading;
        const char* key;
    } topics[] = {
        { LicenseTopic::typeface, texts.chooseTypeface(), "licenses-heading" },
        { LicenseTopic::mapData, texts.map(), "map-licenses-heading" },
    };
    for (const auto& topic : topics) {
        QList<LicenseEntry> listed;
        for (const LicenseEntry& entry : entries)
            if (entry.topic == topic.topic)
                listed.append(entry);
        // A topic without entries is skipped before its heading is made, so no heading stands over
        // an empty card.
        if (listed.isEmpty())
            continue;
        m_body->addCard(textLabel(topic.heading, theme.text.titleLarge, theme, topic.key, m_body));
        auto* holder = new QWidget(m_body);
        auto* rows = new QVBoxLayout(holder);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const LicenseEntry& entry : listed) {
            auto* row = new ListRow(holder);
            row->setObjectName(QStringLiteral("license-entry"));
            // An entry that covers several packages gets one row: "A" and "B" give the title "A,
            // B".
            const QString title = entry.packages.join(QStringLiteral(", "));
            row->setTitle(title);
            if (!entry.license.isEmpty())
                row->setSubtitle(entry.license);
            row->setTrailingIcon(MaterialIcons::chevronRight);
            // The handler keeps copies of the strings, because the entry belongs to the list local
            // to this loop and is gone long before a tap.
            const QString text = entry.text;
            const QString license = entry.license;
            QPointer<ImageCreditsPage> self(this);
            row->setOnTap([self, title, license, text] {
                if (self)
                    self->showLicense(title, license, text);
            });
            rows->addWidget(row);
        }
        m_body->addCard(holder);
    }
}

// Shows one licence in a scrolling dialog, with the licence name above the text when there is one.
// The call returns without waiting for the dialog to be closed.
void ImageCreditsPage::showLicense(const QString& title, const QString& license, const QString& text)
{
    const ThemeData& theme = Theme::of(this);
    auto* dialog = new AppDialog(title);
    dialog->setObjectName(QStringLiteral("license-dialog"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The minimum keeps a readable area in the dialog even when the licence text is very short.
    scroll->setMinimumSize(420, 360);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!license.isEmpty())
        column->addWidget(textLabel(license, theme.text.titleMedium, theme, "license-name", body));
    QLabel* licenseText = textLabel(text, theme.text.bodySmall, theme, "license-text", body);
    licenseText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(licenseText);
    // The stretch takes up the spare height, so a short text stays at the top instead of being
    // spread over the area.
    column->addStretch(1);
    scroll->setWidget(body);
    dialog->setBody(scroll);
    dialog->addAction(textsOf(this).close(), {});
    // The dialog's result is dropped in the continuation because nothing here depends on how it
    // was closed.
    runDetached(showAppDialog(this, dialog).then([](QVariant) {}), QStringLiteral("licence dialog"));
}

// Puts the message where the cards would have gone, so the licences and the privacy button remain
// usable. Loading ends here too; m_failed is what tells this state from an empty list.
void ImageCreditsPage::showFailure()
{
    m_loading = false;
    m_failed = true;
    const ThemeData& theme = Theme::of(this);
    m_list->addWidget(textLabel(
        textsOf(this).operationFailed(), theme.text.bodyMedium, theme, "image-credits-failed", m_listHolder));
}

// Builds one credit's card from top to bottom: title, author, notice, the adaptation note, then
// the two link buttons. Empty author and notice fields get no label, so a credit lacking both
// shows just the title and the adaptation note above its links.
QWidget* ImageCreditsPage::creditCard(const ImageCredit& credit)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 10);
    column->setSpacing(4);
    column->addWidget(
        textLabel(credit.displayTitle(), theme.text.titleMedium, theme, "image-credit-title", content));
    if (!credit.author.isEmpty())
        column->addWidget(
            textLabel(credit.author, theme.text.bodyMedium, theme, "image-credit-author", content));
    if (!credit.notice.isEmpty())
        column->addWidget(
            textLabel(credit.notice, theme.text.bodySmall, theme, "image-credit-notice", content));
    column->addWidget(textLabel(
        texts.imageCoverAdaptation(), theme.text.bodySmall, theme, "image-credit-adaptation", content));
    auto* links = new QHBoxLayout;
    links->setSpacing(8);
    auto* source = new AppButton(ButtonVariant::text, QStringLiteral("Wikimedia Commons"), content);
    source->setObjectName(QStringLiteral("image-credit-source"));
    // Both addresses are copied into their handlers, since the credit is a reference into a list
    // that does not outlive the loading coroutine. They are checked at the click, in openLink();
    // one that is refused leaves the button without effect.
    const QUrl sourceUrl = credit.source;
    connect(source, &QPushButton::clicked, this, [this, sourceUrl] { openLink(sourceUrl); });
    auto* license = new AppButton(ButtonVariant::text, credit.license, content);
    license->setObjectName(QStringLiteral("image-credit-license"));
    const QUrl licenseUrl = credit.licenseUrl(m_credits->hosts());
    connect(license, &QPushButton::clicked, this, [this, licenseUrl] { openLink(licenseUrl); });
    links->addWidget(source);
    links->addWidget(license);
    links->addStretch();
    column->addLayout(links);
    auto* card = new Card(content, m_listHolder);
    card->setObjectName(QStringLiteral("image-credit-card"));
    card->setOutlined(true);
    return card;
}

} // namespace orvanta
