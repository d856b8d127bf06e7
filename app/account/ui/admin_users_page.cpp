/*
 * Fetches the registered users page by page and shows them as cards under a search field, with
 * paging controls below. Searching, paging, the refresh button and session changes all end in
 * reload(), which starts a load: it clears the old answer, asks the store, checks the JSON and
 * keeps the result if no newer load has begun. What is on screen follows from the loading flag,
 * the failed flag, the answer and the offset, so these are set first and refresh() is called after
 * them. The texts come from a catalogue above the page, which may be out of reach at first, so
 * they are set again when the page gets a new parent.
 */
#include "account/ui/admin_users_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/date_format.h"
#include "core/errors.h"
#include "core/text.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcAdminUsers, "orvanta.account.admin_users")

const QString enDash = QStringLiteral("\u2013");

// A missing or null count reads as 0. Another type, such as the text "3" or the fraction 3.5,
// throws a TypeError carrying the message the caller chose.
qint64 countOf(const Json& object, const char* key, const QString& failure)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0;
    if (!it->is_number_integer())
        throw TypeError(failure);
    return it->get<qint64>();
}

QLabel* adminText(const QString& text, TextStyle TextTheme::*style, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    // An address or id is data, so it is shown character by character; the label's default mode
    // would guess whether the text is markup.
    label->setTextFormat(Qt::PlainText);
    // Card lines stay on one line: the list scrolls, and a wrapping label would give its card no
    // fixed height there.
    label->setWordWrap(wrap);
    const ThemeData& theme = Theme::of(parent);
    label->setFont((theme.text.*style).font(theme.fontFamilies));
    return label;
}

QLocale pageLocale(const QObject* context)
{
    const AppLocalizations* l10n = AppLocalizations::of(context);
    return l10n ? displayLocale(*l10n) : QLocale();
}

} // namespace

// The answer is checked as a whole: one row without a text id, or with a count of the wrong type,
// fails the entire list. The result is gathered in a local value, so a half-read answer does not
// reach the page.
AdminUsersAnswer AdminUsersAnswer::fromJson(const Json& answer)
{
    if (!answer.is_object())
        throw TypeError(QStringLiteral("The user list must be a map"));
    AdminUsersAnswer out;
    out.registered = countOf(answer, "registered", QStringLiteral("The registered count must be a number"));
    out.filtered = countOf(answer, "filtered", QStringLiteral("The filtered count must be a number"));
    const auto users = answer.find("users");
    if (users == answer.end() || !users->is_array())
        throw TypeError(QStringLiteral("The users must be a list"));
    for (const Json& row : *users) {
        if (!row.is_object())
            throw TypeError(QStringLiteral("A user must be a map"));
        AdminUserRow user;
        const auto id = row.find("id");
        if (id == row.end() || !id->is_string())
            throw TypeError(QStringLiteral("A user needs a text id"));
        user.id = toQString(*id);
        user.email = optionalString(row, "email");
        // The JSON value true alone marks an administrator. A missing field, null, 1 or the text
        // "true" all read as false.
        user.isAdmin = row.value("is_admin", Json()) == Json(true);
        // Kept unparsed, so that a malformed date costs this one user a dash and does not fail the
        // whole list.
        user.createdAt = row.value("created_at", Json());
        user.placeCount = countOf(row, "place_count", QStringLiteral("The place count must be a number"));
        user.tourCount = countOf(row, "tour_count", QStringLiteral("The tour count must be a number"));
        out.users.append(std::move(user));
    }
    return out;
}

QString adminRegistrationDate(const Json& createdAt, const QLocale& locale)
{
    if (!createdAt.is_string())
        return enDash;
    const std::optional<QDateTime> moment = parseIso8601(toQString(createdAt));
    if (!moment || !moment->isValid())
        return enDash;
    const QString text = formatDateTimeSkeleton(*moment, u"yMd", locale);
    return text.isEmpty() ? enDash : text;
}

// Turns the zero-based offset into positions counted from 1. With 51 matches the second page has
// offset 50 and one user, which gives "51–51 / 51".
QString adminPagingRange(int offset, int count, qint64 filtered)
{
    return QStringLiteral("%1%2%3 / %4").arg(offset + 1).arg(enDash).arg(offset + count).arg(filtered);
}

AdminUsersPage::AdminUsersPage(SupabasePlacesStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("admin-users-page"));
    build();
    QPointer<AdminUsersPage> self(this);
    // The user asking may be another one after a session change, so the list is loaded anew
    // whichever way the session went. The offset is kept.
    m_sessionSubscription = m_store.sessionChanges().listen([self](bool) {
        if (self)
            self->reload();
    });
    // Needs the widgets from build(): the load reads the search field and redraws the page before
    // it first waits.
    reload();
}

AdminUsersPage::~AdminUsersPage()
{
    m_sessionSubscription.cancel();
    // Outdates a load that is still waiting, in addition to the guarded pointer it holds.
    ++m_generation;
}

// With exactly 50 matches a single page holds them all and paging stays hidden; 51 bring it up.
// While a load runs there is no answer, so it is hidden then too.
bool AdminUsersPage::pagingShown() const
{
    return m_answer && m_answer->filtered > pageSize;
}

bool AdminUsersPage::nextEnabled() const
{
    // Asks whether a match lies beyond this page. At offset 50 with 100 matches, 50 + 50 < 100 is
    // false and this is the last page; with 101 there is one more.
    return !m_loading && m_answer && m_offset + pageSize < m_answer->filtered;
}

void AdminUsersPage::reload()
{
    runDetached(load(), QStringLiteral("administrators' user list"));
}

void AdminUsersPage::search()
{
    // A new search may have fewer matches than the old offset, so it starts again from the first
    // page.
    m_offset = 0;
    reload();
}

void AdminUsersPage::previousPage()
{
    // The button is disabled in the same cases, but the method is public, so the condition is
    // tested again. It also keeps the offset from moving while a load is under way.
    if (!previousEnabled())
        return;
    m_offset = std::max(0, m_offset - pageSize);
    reload();
}

void AdminUsersPage::nextPage()
{
    if (!nextEnabled())
        return;
    m_offset += pageSize;
    reload();
}

// One load from start to finish. The part before the wait runs on the page itself; the part after
// it goes through the guarded pointer, since the page may be gone by then.
QCoro::Task<void> AdminUsersPage::load()
{
    QPointer<AdminUsersPage> self(this);
    // The number tells this load from later ones. If load 4 is waiting when a search starts load
    // 5, then load 4 finds 5 on its return and ends without touching the page or sending
    // loadSettled.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_failed = false;
    // With the answer gone, the refresh below removes the old cards and the paging row, so users
    // of an earlier search do not stay on screen under the progress bar.
    m_answer.reset();
    refresh();
    // What the request needs is copied into the coroutine's frame before the wait, so it does not
    // depend on the page's members. The store has to outlive the page and its loads.
    SupabasePlacesStore* store = &m_store;
    const QString filter = m_filter;
    const int offset = m_offset;
    const QString query = trimText(m_search->text());
    std::optional<AdminUsersAnswer> answer;
    bool failed = false;
    try {
        // No time-out: a newer load supersedes one that hangs.
        const Json raw = co_await store->loadAdminUsers(filter, offset, query);
        // Parsing sits in the same try as the request, so a standard exception from either step
        // ends as a failed load without an answer.
        answer = AdminUsersAnswer::fromJson(raw);
    } catch (const std::exception& error) {
        qCInfo(lcAdminUsers) << "the user list could not be loaded:" << error.what();
        failed = true;
    }
    if (!self || self->m_generation != generation)
        co_return;
    // If the user signed out during the wait, the answer is dropped without being marked as a
    // failure, and the page shows the text for an empty list.
    if (answer && store->isSignedIn())
        self->m_answer = std::move(answer);
    if (failed)
        self->m_failed = true;
    self->m_loading = false;
    self->refresh();
    // Sent last, when the state and the widgets agree, so a listener can read both.
    emit self->loadSettled();
}

bool AdminUsersPage::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The texts come from the catalogue above the page, which it reaches once it has a place.
    if (event->type() == QEvent::ParentChange && m_bar) {
        // This words the fixed controls, while refresh() words the count, the message and the
        // cards, which may have been built without a catalogue.
        applyTexts();
        refresh();
    }
    return handled;
}

void AdminUsersPage::applyTexts()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    m_bar->setTitle(l10n->administration());
    m_refresh->setHelpText(l10n->retry());
    m_search->setLabel(l10n->searchUsers());
    m_searchButton->setHelpText(l10n->search());
    m_previous->setHelpText(l10n->previousPage());
    m_next->setHelpText(l10n->nextPage());
}

// Stays long: a straight list of the page's widgets, top to bottom.
void AdminUsersPage::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new AppBar(QString(), this);
    m_bar = bar;
    bar->setObjectName(QStringLiteral("admin-bar"));
    m_refresh = new IconButton(MaterialIcons::refresh, QString(), bar);
    m_refresh->setObjectName(QStringLiteral("admin-refresh"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { reload(); });
    bar->addAction(m_refresh);
    outer->addWidget(bar);

    auto* bodyRow = new QHBoxLayout;
    bodyRow->setContentsMargins(20, 12, 20, 12);
    auto* body = new QWidget(this);
    body->setMaximumWidth(maxBodyWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    bodyRow->addStretch(1);
    // The weights 1, 100 and 1 give the body nearly the full width until it reaches its maximum;
    // the side stretches then share the rest. Of 1000 pixels the body takes 760 and each side 120.
    bodyRow->addWidget(body, 100);
    bodyRow->addStretch(1);
    outer->addLayout(bodyRow, 1);

    m_registered = new Chip(Chip::Kind::action, QString(), body);
    m_registered->setObjectName(QStringLiteral("admin-registered"));
    // The chip serves as a label here, so the keyboard passes over it.
    m_registered->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_registered, 0, Qt::AlignLeft);

    auto* searchRow = new QHBoxLayout;
    m_search = new TextField(body);
    m_search->setObjectName(QStringLiteral("admin-search"));
    // The limit without a counter under the field.
    m_search->addFormatter(std::make_shared<LengthLimitingFormatter>(searchMaxLength));
    connect(m_search, &TextField::submitted, this, [this] { search(); });
    searchRow->addWidget(m_search, 1);
    m_searchButton = new IconButton(MaterialIcons::search, QString(), body);
    m_searchButton->setObjectName(QStringLiteral("admin-search-button"));
    connect(m_searchButton, &QToolButton::clicked, this, [this] { search(); });
    searchRow->addWidget(m_searchButton, 0, Qt::AlignVCenter);
    column->addLayout(searchRow);

    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("admin-progress"));
    column->addWidget(m_progress);

    // Wraps, unlike the card lines, because it lies outside the scrolling list and may be a long
    // sentence.
    m_message = adminText(QString(), &TextTheme::bodyMedium, body, true);
    m_message->setObjectName(QStringLiteral("admin-message"));
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message, 1);

    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("admin-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    // Keeps the cards at the top when they do not fill the list. It has to stay the last item:
    // refresh() clears and fills the layout on that assumption.
    m_list->addStretch(1);
    scroll->setWidget(m_listHost);
    // The message has the same weight, but refresh() shows one of the two at a time, so whichever
    // is shown gets the free height.
    column->addWidget(scroll, 1);
    m_scroll = scroll;

    m_paging = new QWidget(body);
    m_paging->setObjectName(QStringLiteral("admin-paging"));
    auto* paging = new QHBoxLayout(m_paging);
    paging->setContentsMargins(0, 0, 0, 0);
    m_previous = new IconButton(MaterialIcons::chevronLeft, QString(), m_paging);
    m_previous->setObjectName(QStringLiteral("admin-previous"));
    connect(m_previous, &QToolButton::clicked, this, [this] { previousPage(); });
    m_range = new QLabel(m_paging);
    m_range->setObjectName(QStringLiteral("admin-range"));
    m_next = new IconButton(MaterialIcons::chevronRight, QString(), m_paging);
    m_next->setObjectName(QStringLiteral("admin-next"));
    connect(m_next, &QToolButton::clicked, this, [this] { nextPage(); });
    paging->addStretch(1);
    paging->addWidget(m_previous);
    paging->addWidget(m_range);
    paging->addWidget(m_next);
    paging->addStretch(1);
    column->addWidget(m_paging);
    // Needs all the controls it words, so it comes after the last of them has been created.
    applyTexts();
}

QWidget* AdminUsersPage::userCard(const AdminUserRow& user)
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const ThemeData& theme = Theme::of(this);
    auto* card = new QFrame(m_listHost);
    card->setObjectName(QStringLiteral("admin-user-") + user.id);
    card->setFrameShape(QFrame::StyledPanel);
    // The selector names this card, so background and corners do not spread to the labels inside
    // it. HexArgb keeps the colour's transparency in the style sheet.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                            .arg(card->objectName(), theme.cardColor.name(QColor::HexArgb))
                            .arg(theme.cardRadius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    // The id stands in for an e-mail that is missing or empty, so a card does not go without a
    // title.
    const QString title = user.email && !user.email->isEmpty() ? *user.email : user.id;
    layout->addWidget(adminText(title, &TextTheme::titleMedium, card));
    if (user.isAdmin)
        layout->addWidget(adminText(l10n ? l10n->administrator() : QString(), &TextTheme::bodyMedium, card));
    const QString registered = (l10n ? l10n->registeredOn() : QString()) + QStringLiteral(": ")
        + adminRegistrationDate(user.createdAt, pageLocale(this));
    auto* date = adminText(registered, &TextTheme::bodyMedium, card);
    date->setObjectName(QStringLiteral("admin-user-registered"));
    layout->addWidget(date);
    const QString counts = (l10n ? l10n->savedPlaces() : QString()) + QStringLiteral(": ")
        + QString::number(user.placeCount) + QStringLiteral(" \u00b7 ") + (l10n ? l10n->tours() : QString())
        + QStringLiteral(": ") + QString::number(user.tourCount);
    layout->addWidget(adminText(counts, &TextTheme::bodyMedium, card));
    return card;
}

// Redraws the whole page from the current state and changes none of that state, so it can be
// called again at any point once build() has run.
void AdminUsersPage::refresh()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    m_refresh->setEnabled(!m_loading);
    m_searchButton->setEnabled(!m_loading);
    m_progress->setVisible(m_loading);

    m_registered->setVisible(m_answer.has_value());
    if (m_answer)
        m_registered->setText((l10n ? l10n->registeredUsers() : QString()) + QStringLiteral(": ")
            + QString::number(m_answer->registered));

    // The cards of the page shown, rebuilt whenever the answer changes.
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    const bool empty = !m_answer || m_answer->users.isEmpty();
    // Three cases in order: a failed load shows the failure text, a settled load without users
    // shows the empty text, and a running load shows no message, because the progress bar speaks
    // for it.
    if (m_failed) {
        m_message->setText(l10n ? l10n->adminLoadFailed() : QString());
    } else if (!m_loading && empty) {
        m_message->setText(l10n ? l10n->sharingNoUsers() : QString());
    } else {
        m_message->clear();
    }
    m_message->setVisible(!m_message->text().isEmpty());
    // The list takes the message's place exactly when there is no message.
    m_scroll->setVisible(m_message->text().isEmpty());
    if (m_answer && !m_failed) {
        // Counting up from 0 keeps the users in the order of the answer and inserts each card
        // ahead of the stretch.
        int index = 0;
        for (const AdminUserRow& user : m_answer->users)
            m_list->insertWidget(index++, userCard(user));
    }

    m_paging->setVisible(pagingShown());
    // Without an answer the old range text may stay, because the paging row is hidden then.
    if (m_answer)
        m_range->setText(adminPagingRange(m_offset, int(m_answer->users.size()), m_answer->filtered));
    m_previous->setEnabled(previousEnabled());
    m_next->setEnabled(nextEnabled());
}

} // namespace orvanta
