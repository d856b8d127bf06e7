/*
 * Shows a received text and offers two ways to a place: searching for it directly, or asking the
 * AI service for suggestions that can then be searched. identify() sends the request and stores
 * the parsed suggestions, and refresh() rebuilds the rows from them. The search button and the
 * rows' verify buttons both lead to choose(), which opens the place search and, once a place is
 * picked, reports it and closes the page. m_busy and m_choosing keep a second request or a second
 * search from starting while one is under way.
 */
#include "home/ui/received_content_page.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "services/places_store.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kSparkleIcon = 0xe65f, kAddLocationIcon = 0xe567;

// A missing key and a value that is not a string give the same empty answer, so callers need no
// type check of their own.
std::optional<QString> textAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(*it);
}

} // namespace

// Separates a malformed answer from an incomplete entry. A missing list, or an element that is not
// an object, throws and discards the whole answer; an object without a name or search query is
// just skipped. Two objects of which one has no "search_query" thus give one suggestion, while an
// object followed by the number 5 gives an exception.
QList<ReceivedSuggestion> receivedSuggestions(const Json& result)
{
    // For a result that is not an object the iterator is just a placeholder; the next condition
    // tests the type first and stops before it is used.
    const auto list = result.is_object() ? result.find("suggestions") : result.end();
    if (!result.is_object() || list == result.end() || !list->is_array())
        throw FormatError(QStringLiteral("Invalid AI result"));
    QList<ReceivedSuggestion> suggestions;
    for (const Json& entry : *list) {
        if (!entry.is_object())
            throw FormatError(QStringLiteral("Invalid AI result"));
        const std::optional<QString> name = textAt(entry, "name");
        const std::optional<QString> query = textAt(entry, "search_query");
        if (!name || !query)
            continue;
        // The reason is optional and becomes an empty string when absent.
        suggestions.append({ *name, textAt(entry, "reason").value_or(QString()), *query });
    }
    return suggestions;
}

bool isReceivedLink(const QString& text)
{
    // A lenient URI parser reads "Hotel:Roma" as scheme and path and would empty the search; only a
    // scheme followed by "//" and a strictly valid URL count.
    static const QRegularExpression schemeAndSlashes(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://\\S+$"));
    // Spaces around the text do not count, but one inside it fails the pattern. Words with a link
    // among them are therefore treated as ordinary text.
    const QString trimmed = text.trimmed();
    if (!schemeAndSlashes.match(trimmed).hasMatch())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

// A bare link gives an empty query, so the search opens blank instead of looking for an address as
// if it were a name. Other text is passed on unchanged: "Hotel:Roma" stays "Hotel:Roma".
QString receivedSearchQuery(const QString& text)
{
    return isReceivedLink(text) ? QString() : text;
}

ReceivedContentPage::ReceivedContentPage(ReceivedContentArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("received-content-page"));
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.receivedContent(), this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made inside the page so that its controls take the theme in force from the start.
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    auto* text = new QLabel(m_args.text, body);
    text->setObjectName(QStringLiteral("received-content-text"));
    text->setWordWrap(true);
    text->setFont(theme.text.bodyLarge.font(theme.fontFamilies));
    // Selectable with the keyboard too, so the copy menu and Ctrl+C work as on any text.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setContextMenuPolicy(Qt::DefaultContextMenu);
    column->addWidget(text);
    column->addSpacing(20);

    // The handlers carry this token and test it before they touch the page, as do the coroutines
    // after each wait.
    const AliveToken alive = m_alive.token();
    m_search = new AppButton(ButtonVariant::filled, MaterialIcons::search, texts.searchPlace(), body);
    m_search->setObjectName(QStringLiteral("received-content-search"));
    connect(m_search, &QPushButton::clicked, this, [this, alive] {
        if (alive)
            runDetached(choose(receivedSearchQuery(m_args.text)), QStringLiteral("received content search"));
    });
    column->addWidget(m_search);
    column->addSpacing(12);

    m_identify = new AppButton(ButtonVariant::outlined, kSparkleIcon, texts.identifySharedPlace(), body);
    m_identify->setObjectName(QStringLiteral("received-content-identify"));
    connect(m_identify, &QPushButton::clicked, this, [this, alive] {
        if (alive)
            runDetached(identify(), QStringLiteral("received content identification"));
    });
    column->addWidget(m_identify);

    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("received-content-progress"));
    column->addSpacing(12);
    column->addWidget(m_progress);

    m_rows = new QWidget(body);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 8, 0, 0);
    m_rowsLayout->setSpacing(0);
    column->addWidget(m_rows);
    column->addStretch(1);

    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    // Sets the first visibility and enabled states, such as hiding the progress bar, and needs the
    // buttons, the bar and the row layout to have been made.
    refresh();
}

ReceivedContentPage::~ReceivedContentPage() = default;

void ReceivedContentPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The place search entry is looked up where the page stands, which is known once it is shown.
    refresh();
}

// Brings the controls in line with m_busy and m_suggestions and builds the rows anew. Without a
// place search entry, the search button is hidden and the rows carry no verify button.
void ReceivedContentPage::refresh()
{
    const bool searchable = bool(NeighbourLinks::of(this).placeSearch);
    m_search->setEnabled(!m_busy);
    m_search->setVisible(searchable);
    m_identify->setEnabled(!m_busy);
    m_progress->setVisible(m_busy);

    // takeAt() hands the item over to the caller, and a layout item does not own its widget, so
    // both have to be deleted.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    for (int i = 0; i < m_suggestions.size(); ++i) {
        const ReceivedSuggestion& suggestion = m_suggestions[i];
        auto* row = new ListRow(m_rows);
        row->setObjectName(QStringLiteral("received-suggestion-%1").arg(i));
        row->setTitle(suggestion.name);
        row->setSubtitle(suggestion.reason);
        if (searchable) {
            auto* verify = new IconButton(kAddLocationIcon, texts.verifyPlace(), row);
            verify->setObjectName(QStringLiteral("received-suggestion-verify-%1").arg(i));
            // Copied for the handler, because identify() may replace m_suggestions and leave a
            // reference dangling.
            const QString query = suggestion.searchQuery;
            connect(verify, &QToolButton::clicked, this, [this, alive, query] {
                if (alive)
                    runDetached(choose(query), QStringLiteral("received suggestion search"));
            });
            row->setTrailing(verify);
        }
        m_rowsLayout->addWidget(row);
    }
}

// Does nothing while a request is running or when no store was given. A parsed answer replaces the
// earlier suggestions even if it is empty; the message about the service appears only after an
// exception.
QCoro::Task<void> ReceivedContentPage::identify()
{
    if (m_busy || !m_args.store)
        co_return;
    const AliveToken alive = m_alive.token();
    // Set before the wait so that a second call returns at the guard, and followed by refresh() to
    // disable the buttons and show the progress bar.
    m_busy = true;
    refresh();
    // Keeps the language without its region: "pt_BR" becomes "pt", and a plain "it" stays as it
    // is.
    const QString language = textsOf(this).localeName().section(QLatin1Char('_'), 0, 0);
    Json request = Json::object();
    request["action"] = "shared_place";
    request["text"] = toJson(m_args.text);
    request["language"] = toJson(language);
    std::optional<QList<ReceivedSuggestion>> suggestions;
    try {
        suggestions = receivedSuggestions(co_await m_args.store->aiRequest(std::move(request)));
    } catch (...) {
        // No session, consent refused, a failing service or a malformed answer alike: the earlier
        // suggestions stay.
    }
    // The page may be gone after the wait, so this test precedes every use of its members.
    if (!alive)
        co_return;
    if (suggestions)
        m_suggestions = std::move(*suggestions);
    else
        showSnackBar(this, textsOf(this).aiUnavailable());
    // Cleared on success and failure alike; the refresh that follows enables the buttons again and
    // shows the rows.
    m_busy = false;
    refresh();
}

QCoro::Task<void> ReceivedContentPage::choose(QString query)
{
    // The entry is copied, so the callable stays alive in this coroutine for the whole search.
    const auto open = NeighbourLinks::of(this).placeSearch;
    if (!open || m_choosing)
        co_return;
    const AliveToken alive = m_alive.token();
    // Shared between this coroutine and the close handler. The handler holds its own reference, so
    // it can still write the result if the coroutine has already gone.
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    PlaceSearchArgs args;
    args.initialQuery = query;
    args.mapBuilder = m_args.mapBuilder;
    args.onClosed = [chosen](const std::optional<SavedPlace>& place) { *chosen = place; };
    m_choosing = true;
    co_await open(this, args);
    if (!alive)
        co_return;
    m_choosing = false;
    // No place was picked: the page stays open with its suggestions, and another search can start.
    if (!*chosen)
        co_return;
    // The place is reported before the route is closed, while the page and its arguments still
    // exist.
    if (m_args.onChosen)
        m_args.onChosen(**chosen);
    closeRoute(this);
}

} // namespace orvanta
