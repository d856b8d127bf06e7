/*
 * Asks the AI service about one dated flight or boat journey and shows what it found in a bottom
 * sheet. researchTourConnection builds the request, waits for consent and the reply, has
 * ConnectionResearchAnswer::read filter that reply, and hands the result to researchSheet. The
 * user may sign out or leave the screen during the waits, so a flag set by session changes and a
 * guarded pointer to the context are tested before the sheet is built. A connection is kept only
 * when it names one of the accepted sources, so the order inside read matters: sources first,
 * flights after.
 */
#include "routes/ui/tour_connection_research.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/outside_link.h"
#include "services/places_store.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_information.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace orvanta {

namespace {

// Covers the service request alone; the consent question is awaited before this limit starts.
constexpr qint64 kResearchTimeoutMs = 75000;
constexpr char32_t kOpenInNewIcon = 0xe89e;

Json researchPlace(const SavedPlace& place)
{
    return Json { { "name", place.name.toStdString() }, { "address", place.address.toStdString() },
        { "latitude", place.point.latitude }, { "longitude", place.point.longitude } };
}

// The caller must have checked that the member exists and is text: a missing key is undefined on a
// const object, and any other type makes get throw.
QString memberText(const Json& object, const char* key)
{
    return QString::fromStdString(object[key].get<std::string>());
}

// A destroyed context counts as not shown. A widget that belongs to no route counts as shown,
// because there is no route that could be inactive.
bool contextShown(const QPointer<QWidget>& context)
{
    if (!context)
        return false;
    const Route* route = Navigator::routeOf(context);
    return !route || route->isActive();
}

// `style` is a pointer to a member of TextTheme, so the caller names the text style and styledText
// finds it in the theme. The object name identifies the label within the sheet.
QLabel* sheetText(const QString& text, TextStyle TextTheme::*style, QWidget* parent, const QString& name)
{
    QLabel* label = styledText(text, style, parent);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

} // namespace

std::optional<QUrl> ConnectionResearchAnswer::acceptedSource(const QString& text)
{
    // Strict mode refuses a malformed address, where the default mode would try to repair it into
    // something the service did not write.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    // The limit applies to the encoded form, which can be longer than the text received: one "é"
    // in a path becomes "%C3%A9", six characters.
    if (url.toString(QUrl::FullyEncoded).size() > kMaxSourceLength)
        return std::nullopt;
    return url;
}

ConnectionResearchAnswer ConnectionResearchAnswer::read(const Json& result)
{
    static const char* const kMembers[]
        = { "carrier", "number", "origin", "destination", "departure", "arrival", "source" };
    // A named local, because the two references below bind to it when a list is absent and must
    // stay valid to the end of the function.
    const Json empty = Json::array();
    const Json& sources = result.is_object() && result.contains("sources") ? result["sources"] : empty;
    const Json& flights = result.is_object() && result.contains("flights") ? result["flights"] : empty;
    // An absent list reads as empty, but one present as null, text or an object is an error of
    // shape and ends the reading.
    if (!sources.is_array() || !flights.is_array())
        throw FormatError(QStringLiteral("Invalid connection research"));
    QString checked;
    if (result.is_object() && result.contains("checked_at")) {
        if (!result["checked_at"].is_string())
            throw FormatError(QStringLiteral("Invalid connection research"));
        checked = memberText(result, "checked_at");
    }

    ConnectionResearchAnswer answer;
    QStringList accepted;
    for (const Json& source : sources) {
        if (answer.sources.size() == kMaxSources)
            break;
        // Entries of the wrong type are skipped without using up a place: three numbers followed
        // by eight good addresses still give eight sources.
        if (!source.is_string())
            continue;
        if (std::optional<QUrl> url = acceptedSource(QString::fromStdString(source.get<std::string>()))) {
            answer.sources.append(*url);
            // Keeps the encoded text beside the QUrl, because the flights below are matched
            // against it as plain strings.
            accepted.append(url->toString(QUrl::FullyEncoded));
        }
    }
    // A const lookup of a missing member is undefined, so every optional member is tested first.
    if (result.is_object() && result.contains("summary") && result["summary"].is_string()) {
        const QString summary = memberText(result, "summary");
        // A summary that is too long is dropped whole, not cut: 4,001 characters leave it empty,
        // which makes the answer invalid.
        if (!summary.trimmed().isEmpty() && summary.size() <= kMaxSummary)
            answer.summary = summary;
    }
    // Without an accepted source the summary has nothing to rest on, so it is cleared too. Code
    // that shows an answer should test valid() first, since sources and connections can be filled
    // while the summary is empty.
    if (!answer.valid())
        answer.summary.clear();
    // A missing or unreadable time is no error; checkedAt just stays unset and the sheet leaves
    // out that line.
    const QDateTime at = QDateTime::fromString(checked, Qt::ISODateWithMs);
    if (at.isValid())
        answer.checkedAt = at;
    for (const Json& flight : flights) {
        if (answer.connections.size() == kMaxConnections)
            break;
        if (!flight.is_object())
            continue;
        // The `&&` chain stops looking members up after the first failure, and contains() comes
        // before the lookup, so no missing member is ever read.
        bool texts = true;
        for (const char* key : kMembers)
            texts = texts && flight.contains(key) && flight[key].is_string();
        // The match is exact, against the encoded addresses accepted above. A flight whose source
        // was refused, or came after the eighth accepted one, is dropped.
        if (!texts || !accepted.contains(memberText(flight, "source")))
            continue;
        // Filled by position, so this order must follow the fields of ResearchedConnection.
        answer.connections.append({ memberText(flight, "carrier"), memberText(flight, "number"),
            memberText(flight, "origin"), memberText(flight, "destination"), memberText(flight, "departure"),
            memberText(flight, "arrival"), memberText(flight, "source") });
    }
    return answer;
}

Json connectionResearchRequest(const TourConnectionResearchArgs& args, const QString& language)
{
    Json request = Json::object();
    request["action"] = "connection_info";
    request["mode"] = args.connection.mode.toStdString();
    // The date goes out as yyyy-MM-dd. The empty text for a missing date does not arise through
    // researchTourConnection, which returns early without one.
    request["date"] = args.connection.departureDate
        ? args.connection.departureDate->toString(Qt::ISODate).toStdString()
        : std::string();
    request["from"] = researchPlace(args.from.place);
    request["to"] = researchPlace(args.to.place);
    request["language"] = language.toStdString();
    return request;
}

namespace {

QWidget* connectionCard(const ResearchedConnection& connection, const AppLocalizations& texts, int index)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    // Puts a space in place of the first "T" between date and time. Without a "T" the index is -1
    // and the length 0, and replace leaves the text as it is.
    const auto dateTime = [](QString text) {
        return text.replace(
            text.indexOf(QLatin1Char('T')), text.contains(QLatin1Char('T')) ? 1 : 0, QStringLiteral(" "));
    };
    column->addWidget(sheetText(connection.origin + QStringLiteral(" → ") + connection.destination,
        &TextTheme::titleMedium, content, QStringLiteral("connection-card-route")));
    column->addWidget(sheetText(connection.carrier + QStringLiteral(" · ") + connection.number,
        &TextTheme::bodyMedium, content, QStringLiteral("connection-card-carrier")));
    column->addWidget(
        sheetText(texts.flightDeparture() + QStringLiteral(": ") + dateTime(connection.departure),
            &TextTheme::bodyMedium, content, QStringLiteral("connection-card-departure")));
    column->addWidget(sheetText(texts.flightArrival() + QStringLiteral(": ") + dateTime(connection.arrival),
        &TextTheme::bodyMedium, content, QStringLiteral("connection-card-arrival")));
    auto* card = new BorderedListEntry(content, 8);
    card->setObjectName(QStringLiteral("connection-card-") + QString::number(index));
    return card;
}

// A source the answer names, opened outside the program by its button.
AppButton* sourceButton(const QUrl& source, int index, QWidget* parent)
{
    // The button shows just the host; the full address is what gets checked and opened.
    auto* button = new AppButton(ButtonVariant::outlined, kOpenInNewIcon, source.host(), parent);
    button->setObjectName(QStringLiteral("connection-source-") + QString::number(index));
    QObject::connect(button, &QAbstractButton::clicked, button, [button, source] {
        const QPointer<QWidget> self(button);
        // The address is checked again at the moment it leaves the program.
        if (!isOpenableLink(source)) {
            showSnackBar(self, textsOf(self).operationFailed());
            return;
        }
        // The coroutine lambda captures nothing and takes its values as parameters, which are
        // copied into the coroutine's frame. Captures would live in the lambda object, which is
        // gone once the click handler returns, while the opening may still be waiting.
        const auto open = [](QPointer<QWidget> from, QUrl link) -> QCoro::Task<void> {
            co_await openPlaceUrl(from, link);
        };
        runDetached(open(self, source), QStringLiteral("connection source"));
    });
    return button;
}

// The sheet of what the research found: the journey asked about, the answer's summary, its
// connections and the sources they rest on.
QWidget* researchSheet(const QPointer<QWidget>& context, const TourConnectionResearchArgs& args,
    const ConnectionResearchAnswer& answer)
{
    const AppLocalizations& texts = textsOf(context);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("connection-research-sheet"));
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // The sheet takes at most four fifths of the navigator's height, 720 of 900 pixels for
    // example, and longer content scrolls. Without a navigator there is no cap.
    if (Navigator* navigator = Navigator::of(context, true))
        scroll->setMaximumHeight(int(navigator->height() * 0.8));
    outer->addWidget(scroll);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(8);
    column->addWidget(sheetText(texts.connectionResearch(), &TextTheme::titleLarge, body,
        QStringLiteral("connection-research-title")));
    column->addWidget(sheetText(args.from.place.name + QStringLiteral(" → ") + args.to.place.name,
        &TextTheme::titleSmall, body, QStringLiteral("connection-research-route")));
    // Dereferenced without a test: the caller must pass a connection with a date, as
    // researchTourConnection ensures.
    column->addWidget(sheetText(displayDate(*args.connection.departureDate, texts), &TextTheme::bodyMedium,
        body, QStringLiteral("connection-research-date")));
    column->addWidget(sheetText(answer.valid() ? answer.summary : texts.connectionResearchEmpty(),
        &TextTheme::bodyLarge, body, QStringLiteral("connection-research-summary")));
    // An invalid answer shows the "empty" text above and nothing more, even if some connections or
    // sources were read.
    if (answer.valid()) {
        for (int i = 0; i < answer.connections.size(); ++i)
            column->addWidget(connectionCard(answer.connections[i], texts, i));
        column->addWidget(sheetText(texts.connectionResearchScope(), &TextTheme::bodySmall, body,
            QStringLiteral("connection-research-scope")));
        // The day is taken in local time: a check at 23:30 UTC reads as the next day for a user
        // two hours ahead.
        if (answer.checkedAt)
            column->addWidget(sheetText(
                texts.connectionInfoChecked(displayDate(answer.checkedAt->toLocalTime().date(), texts)),
                &TextTheme::bodySmall, body, QStringLiteral("connection-research-checked")));
        for (int i = 0; i < answer.sources.size(); ++i)
            column->addWidget(sourceButton(answer.sources[i], i, body), 0, Qt::AlignLeading);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    return sheet;
}

} // namespace

QCoro::Task<void> researchTourConnection(
    QWidget* contextWidget, TourConnectionResearchArgs args, Clock* clock)
{
    const TourConnection& connection = args.connection;
    if (!connection.departureDate
        || !(connection.mode == QLatin1String("flight") || connection.mode == QLatin1String("boat")))
        co_return;
    PlacesStore* store = args.store;
    if (!store)
        co_return;
    const QPointer<QWidget> context(contextWidget);
    const AppLocalizations& startTexts = textsOf(contextWidget);
    // Reduces the locale to its language: "de_DE" becomes "de".
    const QString language = QLocale(startTexts.localeName()).name().section(QLatin1Char('_'), 0, 0);
    // Shared with the listener below, so both see one flag. It starts out true when nobody is
    // signed in and is never set back: signing out and in again during the request still discards
    // the answer.
    auto stale = std::make_shared<bool>(!store->isSignedIn());
    StoreSubscription subscription = store->sessionChanges().listen([stale](bool) { *stale = true; });
    Json result;
    bool failed = false;
    try {
        // The limit measures the service, not the user reading the consent question.
        if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store); backend && !*stale)
            co_await backend->requireAiConsent();
        result = co_await withTimeout(store->aiRequest(connectionResearchRequest(args, language)),
            kResearchTimeoutMs, {}, clock ? *clock : Clock::system());
    } catch (...) {
        // Just a note of the failure, so that the subscription ends on both paths before anything
        // is shown.
        failed = true;
    }
    // Ends the listening once the reply is in. Nothing suspends between here and the last test of
    // `stale`, so no session change can slip in between.
    subscription = StoreSubscription();
    if (failed) {
        if (!*stale && contextShown(context))
            showSnackBar(context, textsOf(context).aiUnavailable());
        co_return;
    }
    if (*stale || !contextShown(context))
        co_return;
    // Outside the try block on purpose: a FormatError from a malformed answer reaches the caller
    // instead of the "unavailable" message above.
    const ConnectionResearchAnswer answer = ConnectionResearchAnswer::read(result);

    QWidget* sheet = researchSheet(context, args, answer);
    SheetOptions options;
    options.name = QStringLiteral("connection-research");
    co_await showBottomSheet(context, sheet, options, false);
}

} // namespace orvanta
