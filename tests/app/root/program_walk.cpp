// A walk through the real program, as a user meets it: the test build of the executable under a
// virtual display, against a fresh stand-in backend, driven over its automation hook. It signs up,
// fills the archive, restarts, visits every tab and settings page, saves the places of a photo folder
// through the gallery import and finds them on the map, tries every theme and layout,
// opens the place detail, the place editor and the tour detail in each of the 30 languages, signs
// out and in again and restarts once more; last, with 10,000 places more, it looks at the map: their
// markers, the countries' names and a place's name under the pointer. Any crash, a Qt warning about
// a deleted object or a font size below one, a page that opens empty, or a sign-in page where the
// session should have been restored fails it.
#include "app_localizations.h"
#include "localization_lookup.h"
#include "message_index.h"
#include "models/tour_timeline.h"
#include "program_environment.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "supabase/client.h"
#include "support/desktop_keyring.h"
#include "support/photo_fixtures.h"
#include "support/supabase.h"
#include "test_backend.h"
#include "walk_driver.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;
using orvanta::test::encoded;
using orvanta::test::filled;
using orvanta::test::withExif;
using supabase::test::await;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

// Qt's words for the faults the walk looks out for.
const QRegularExpression kBadWarning(QStringLiteral(
    R"(deleted|destroyed|Pixel size <= 0|Point size <= 0|setPixelSize: Pixel size|setPointSize.*<= 0|QObject::connect)"));
// What Qt prints when a program ends untidily: a connection to an object already gone, a timer or
// a thread ended from the wrong place or too late.
const QRegularExpression kBadEnd(QStringLiteral(R"(QObject::|QThread|QSocketNotifier|QBasicTimer|QTimer)"));

// The 30 interface languages, as the language setting names them.
const char* const kLanguages[]
    = { "it", "en", "fr", "de", "es", "pt", "nl", "pl", "ro", "cs", "hu", "el", "sv", "da", "nb", "fi", "tr",
          "ru", "uk", "ar", "he", "hi", "id", "ms", "vi", "th", "fil", "ko", "ja", "zh-Hans" };

struct Seeded {
    QString placeId;
    QString tourName;
    QString collectionId; // holds the first place only
    QString otherPlaceId;
    QString groupId; // an expense group of the walker's own
    QString groupTourId; // a group tour of the walker's own, with another user invited
    // Another user's groups the walker is invited to: a group tour with its tour, and one with the
    // expenses only (its tour is not the walker's to see).
    QString sharedTourGroupId;
    QString expensesOnlyGroupId;
};

// The names of the second user's world, in both directions: a Hebrew-named member in the walker's
// English-named group, the walker (Latin) in her Hebrew-named ones.
const QString kWalkerName = QStringLiteral("Anna Berger");
const QString kOtherName = QString::fromUtf8("דנה לוי");
const QString kSharedTourName = QString::fromUtf8("טיול בגליל");
const QString kExpensesOnlyName = QString::fromUtf8("ים המלח");

PhotoDraft photo()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    PhotoDraft draft;
    draft.bytes = bytes;
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    return draft;
}

SavedPlace place(const QString& name, double latitude, double longitude)
{
    SavedPlace saved;
    saved.name = name;
    saved.point = PlacePoint { latitude, longitude };
    return saved;
}

// What the user keeps: places (one with a photo), a collection, a tag and a two-day tour.
// The account as a client of its own sees it: signed in with its password, with the data layer.
struct AccountClient {
    std::unique_ptr<supabase::Client> client;
    std::unique_ptr<SupabasePlacesStore> store;
};

supabase::ClientOptions clientOptions(const TestBackend& server)
{
    supabase::ClientOptions options;
    options.url = server.baseUrl();
    options.publishableKey = server.publishableKey();
    options.extraCaCertificates = supabase::loadCaCertificates(server.authorityCertificatePath());
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    return options;
}

// A second user, signed up and confirmed as anyone would be, with a client of her own.
AccountClient signedUpClient(const TestBackend& server, const QString& email)
{
    AccountClient account;
    account.client = std::make_unique<supabase::Client>(clientOptions(server));
    await(account.client->auth().signUp(email, kPassword, Json::object(), std::chrono::seconds(20)));
    await(account.client->auth().verifyOtp(
        supabase::OtpType::signup, email, server.mailedCode(email), std::chrono::seconds(20)));
    account.store = std::make_unique<SupabasePlacesStore>(account.client.get(), server.baseUrl());
    return account;
}

// One call of the groups' procedure; changes carry a request id of their own, answers and reads none.
Json journeyCall(
    SupabasePlacesStore& store, const char* action, const Json& group, const Json& data, const Json& expected)
{
    const bool change = std::string(action) != "accept" && std::string(action) != "get";
    return await(store.travel(TravelOperation::journey,
        Json { { "action", action }, { "group", group }, { "data", data },
            { "request",
                change ? Json(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())
                       : Json(nullptr) },
            { "expected", expected } }));
}

AccountClient signedInClient(const TestBackend& server, const QString& email)
{
    AccountClient account;
    account.client = std::make_unique<supabase::Client>(clientOptions(server));
    await(account.client->auth().signInWithPassword(email, kPassword, std::chrono::seconds(20)));
    account.store = std::make_unique<SupabasePlacesStore>(account.client.get(), server.baseUrl());
    return account;
}

Seeded fillArchive(const TestBackend& server, const QString& email)
{
    const AccountClient account = signedInClient(server, email);
    SupabasePlacesStore& store = *account.store;

    SavedPlace duomo = place(QStringLiteral("Duomo di Milano"), 45.4642, 9.1900);
    duomo.visitStatus = QStringLiteral("visited");
    duomo = await(store.save(duomo.withPendingPhoto(photo()), QStringLiteral("en")));
    SavedPlace louvre = place(QStringLiteral("Louvre"), 48.8606, 2.3376);
    louvre.visitStatus = QStringLiteral("wish");
    louvre = await(store.save(louvre, QStringLiteral("en")));

    const PlaceCollection trip = await(store.createCollection(
        QStringLiteral("Italy trip"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("📍")));
    await(store.addPlaceToCollection(*duomo.id, trip.id, false));
    const Json museums = await(
        store.travel(TravelOperation::saveTag, Json { { "name", "Museums" }, { "icon", "🏛️" } }));
    await(store.addPlaceToCollection(
        *louvre.id, QString::fromStdString(museums.value("id", std::string())), true));

    const QString tourName = QStringLiteral("Two cities");
    const TourStop first(duomo, QStringLiteral("a"), std::nullopt, 1);
    const TourStop second(louvre, QStringLiteral("b"), std::nullopt, 2);
    await(store.saveTour(tourName, 2, QStringLiteral("driving"), QStringLiteral("🏛️"),
        { first.toJson(0), second.toJson(1) }, std::nullopt, TourPlanning().toJson()));
    // Two expenses over a budget, so that each language shows the tour's expense figures and rows.
    const Json tourId = await(store.loadTours())[0]["id"];
    const Json expenses[] = {
        Json::parse(
            R"({"expense":{"id":"walk-1","title":"Duomo terraces","amount":1500,"tour_cost":{"day":1,"category":"activity","stop_key":"a"}}})"),
        Json::parse(
            R"({"expense":{"id":"walk-2","title":"Night train","amount":8990,"tour_cost":{"day":2,"category":"transport"}}})"),
        Json::parse(R"({"budget":10000})"),
    };
    int revision = 1;
    for (const Json& data : expenses) {
        const char* action = data.contains("budget") ? "set_budget" : "save_expense";
        await(store.travel(TravelOperation::tourCosts,
            Json { { "id", tourId }, { "group", false }, { "action", action }, { "data", data },
                { "expected", revision++ } }));
    }
    // Another user shares with the walker: a request waiting for an answer (the home's notice) and a
    // collection the walker accepted as a live view (the inbox's content row).
    const QString sender = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString porto = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    const bool shared = server.runSql(
        QStringLiteral(
            "INSERT INTO auth.users (id, email) VALUES ('%1', 'sender-%1@example.org');"
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, username) VALUES ('%1', "
            "'Ana', 'Costa', 'ana_walk');"
            "INSERT INTO public.collections (id, owner_id, name, icon) VALUES ('%2', '%1', 'Porto', '🍷');"
            "WITH placed AS (INSERT INTO public.places (owner_id, name, latitude, longitude, city, country)"
            "  VALUES ('%1', 'Livraria Lello', 41.1469, -8.6149, 'Porto', 'PT') RETURNING id)"
            "INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id) SELECT "
            "'%1', id, '%2' FROM placed;"
            "INSERT INTO public.content_shares (owner_id, recipient_id, kind, permission, status, "
            "collection_id)"
            "  SELECT '%1', u.id, 'collection', p.permission, p.status, '%2' FROM auth.users u,"
            "  (VALUES ('copy', 'pending'), ('view', 'accepted')) p (permission, status) WHERE u.email = "
            "'%3';")
            .arg(sender, porto, email),
        &error);
    EXPECT_TRUE(shared) << error.toStdString();
    Json group = await(store.travel(TravelOperation::journey,
        Json { { "action", "create" }, { "group", nullptr },
            { "data", Json { { "name", "Lisboa" }, { "currency", "EUR" } } },
            { "request", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() },
            { "expected", nullptr } }));
    // A group tour of the walker's with the sender invited: the Tours tab's group row and its sheet.
    const Json groupTour = await(store.travel(TravelOperation::journey,
        Json { { "action", "create_tour" },
            { "data",
                Json { { "tour",
                           Json { { "name", "Douro" }, { "duration_days", 2 }, { "icon", "tour:default" },
                               { "tour_stops", Json::array() } } },
                    { "recipients", Json::array({ sender.toStdString() }) }, { "tour_id", nullptr },
                    { "language", "en" }, { "participant_role", "viewer" } } },
            { "request", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() } }));

    // The second user, with a Hebrew name, joins the walker's group and pays for both of them, so
    // that the group's lines mix the two directions. Then she invites the walker to two groups of
    // her own with Hebrew names: one with its tour, one for the expenses only.
    const QString otherEmail = QStringLiteral("other-%1").arg(email);
    const AccountClient other = signedUpClient(server, otherEmail);
    const QString walkerId = account.client->auth().currentUserId();
    const QString otherId = other.client->auth().currentUserId();
    EXPECT_TRUE(server.runSql(
        QStringLiteral(
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, display_name, username)"
            "  SELECT id, 'Anna', 'Berger', '%3', 'anna_walk' FROM auth.users WHERE email = '%1';"
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, display_name, username)"
            "  SELECT id, '%4', '%5', '%6', 'dana_walk' FROM auth.users WHERE email = '%2';")
            .arg(email, otherEmail, kWalkerName, kOtherName.section(u' ', 0, 0), kOtherName.section(u' ', 1),
                kOtherName),
        &error))
        << error.toStdString();
    const Json lisboa = group.value("id", Json());
    group = journeyCall(store, "invite", lisboa,
        Json { { "recipient", otherId.toStdString() }, { "role", "editor" }, { "expenses_only", false } },
        group.value("revision", Json()));
    journeyCall(*other.store, "accept", lisboa, Json::object(), nullptr);
    const Json joined = journeyCall(*other.store, "get", lisboa, Json::object(), nullptr);
    journeyCall(*other.store, "save_entry", lisboa,
        Json { { "entry",
            Json { { "kind", "expense" }, { "title", "Pastéis de Belém" }, { "amount", 2000 },
                { "currency", "EUR" },
                { "payers",
                    Json::array({ Json { { "member", otherId.toStdString() }, { "amount", 2000 } } }) },
                { "shares",
                    Json { { walkerId.toStdString(), 1000 }, { otherId.toStdString(), 1000 } } } } } },
        joined.value("revision", Json()));
    const auto otherGroupTour = [&](const QString& name, const QString& recipient) {
        return journeyCall(*other.store, "create_tour", nullptr,
            Json { { "tour",
                       Json { { "name", name.toStdString() }, { "duration_days", 3 },
                           { "icon", "tour:default" }, { "tour_stops", Json::array() } } },
                { "recipients", Json::array({ recipient.toStdString() }) }, { "tour_id", nullptr },
                { "language", "he" }, { "participant_role", "editor" } },
            nullptr);
    };
    const Json sharedTour = otherGroupTour(kSharedTourName, walkerId);
    Json expensesOnly = otherGroupTour(kExpensesOnlyName, sender);
    expensesOnly = journeyCall(*other.store, "invite", expensesOnly.value("id", Json()),
        Json { { "recipient", walkerId.toStdString() }, { "role", "editor" }, { "expenses_only", true } },
        expensesOnly.value("revision", Json()));

    return Seeded { *duomo.id, tourName, trip.id, *louvre.id,
        QString::fromStdString(group.value("id", std::string())),
        QString::fromStdString(groupTour.value("id", std::string())),
        QString::fromStdString(sharedTour.value("id", std::string())),
        QString::fromStdString(expensesOnly.value("id", std::string())) };
}

// What a page shows in one language that it should not: English where the catalogue has the
// language's own text, a left-to-right widget in a right-to-left language, a label lower than
// its font's line, or two digit systems side by side.
// Whether the backend holds `placeId` in `collectionId`, as the account's own client reads it.
bool inCollection(
    const TestBackend& server, const QString& email, const QString& placeId, const QString& collectionId)
{
    const AccountClient account = signedInClient(server, email);
    for (const SavedPlace& place : await(account.store->loadPlaces()))
        if (place.id == placeId)
            return place.isInCollection(collectionId);
    return false;
}

// Whether the backend holds `placeId` with a category named `tagName`, as the account's own client
// reads it.
bool hasTagNamed(
    const TestBackend& server, const QString& email, const QString& placeId, const QString& tagName)
{
    const AccountClient account = signedInClient(server, email);
    QString tagId;
    const Json tags = await(account.store->travel(TravelOperation::loadTags));
    for (const Json& row : tags.is_array() ? tags : Json::array())
        if (QString::fromStdString(row.value("name", std::string())) == tagName)
            tagId = QString::fromStdString(row.value("id", std::string()));
    if (tagId.isEmpty())
        return false;
    for (const SavedPlace& place : await(account.store->loadPlaces()))
        if (place.id == placeId)
            return place.tagIds.contains(tagId);
    return false;
}

// Every place of `email`, as the account's own client reads them.
QList<SavedPlace> storedPlaces(const TestBackend& server, const QString& email)
{
    const AccountClient account = signedInClient(server, email);
    return await(account.store->loadPlaces());
}

// A trip's photos in `folder`: three in London in 2024, three in Rome in 2023, each a picture of
// its own. The folder's path, or nothing when it could not be written.
QString writeTripPhotos(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return QString();
    for (int i = 0; i < 6; ++i) {
        const bool london = i < 3;
        const std::vector<std::pair<std::string, std::string>> tags = {
            { "Exif.GPSInfo.GPSLatitudeRef", "N" },
            { "Exif.GPSInfo.GPSLatitude", london ? "51/1 30/1 26/1" : "41/1 53/1 24/1" },
            { "Exif.GPSInfo.GPSLongitudeRef", london ? "W" : "E" },
            { "Exif.GPSInfo.GPSLongitude", london ? "0/1 7/1 39/1" : "12/1 29/1 32/1" },
            { "Exif.Photo.DateTimeOriginal", london ? "2024:05:01 10:20:30" : "2023:03:03 12:00:00" },
        };
        QFile file(QDir(folder).filePath(QStringLiteral("trip-%1.jpg").arg(i)));
        const QByteArray bytes
            = withExif(encoded(filled(64 + 8 * i, 48, QColor(40 * i, 120, 220 - 30 * i)), "JPG"), tags);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
    }
    return folder;
}

// The names of the stops of every tour of `email` as the backend stores them.
QStringList storedTourStopNames(const TestBackend& server, const QString& email)
{
    const AccountClient account = signedInClient(server, email);
    QStringList names;
    for (const Json& tour : await(account.store->loadTours())) {
        const Json stops = tour.value("tour_stops", Json::array());
        for (const Json& stop : stops.is_array() ? stops : Json::array())
            if (stop.is_object())
                names.append(QString::fromStdString(stop.value("name", std::string())));
    }
    return names;
}

class Census {
public:
    void setLanguage(const QString& tag)
    {
        m_tag = tag;
        m_rightToLeft = tag == QLatin1String("ar") || tag == QLatin1String("he");
        m_leftovers.clear();
        if (tag == QLatin1String("en"))
            return;
        const auto english = lookupAppLocalizations(LocaleTag::parse(u"en"));
        const auto own = lookupAppLocalizations(LocaleTag::parse(tag));
        for (const l10n::MessageInfo& m : l10n::messageIndex()) {
            if (!m.arguments.isEmpty())
                continue;
            const QString inEnglish = l10n::callMessage(*english, m.key, {}).value_or(QString());
            const QString translated = l10n::callMessage(*own, m.key, {}).value_or(QString());
            if (!inEnglish.trimmed().isEmpty() && translated != inEnglish)
                m_leftovers.insert(inEnglish, m.key);
        }
    }

    // From now on, until called again, every text is also measured against what is drawn behind
    // it, in the colour layout `theme` (none: not measured).
    void measureContrastIn(const QString& theme) { m_theme = theme; }

    void look(WalkDriver& driver, const QString& page)
    {
        QJsonObject request = WalkDriver::named(page);
        request[QStringLiteral("op")] = QStringLiteral("inside");
        if (!m_theme.isEmpty())
            request[QStringLiteral("contrast")] = true;
        QJsonArray widgets = driver.call(request).value(QStringLiteral("widgets")).toArray();
        // A page still settling its layout may squeeze a row for a frame: a clipped label counts
        // only when it is still clipped a moment later.
        const bool clippedNow = std::any_of(widgets.begin(), widgets.end(), [](const QJsonValue& value) {
            const QJsonObject widget = value.toObject();
            return widget.contains(QStringLiteral("fontHeight"))
                && !widget.value(QStringLiteral("text")).toString().isEmpty()
                && widget.value(QStringLiteral("height")).toInt() + 1
                < widget.value(QStringLiteral("fontHeight")).toInt();
        });
        // A row's ripple or a control still fading in is as faint for a moment: too little
        // contrast counts only when it is still there a moment later, too.
        const auto faint = [](const QJsonObject& measured) {
            return measured.contains(QStringLiteral("contrast"))
                && measured.value(QStringLiteral("contrast")).toDouble()
                < measured.value(QStringLiteral("contrastNeeded")).toDouble();
        };
        const bool faintNow = std::any_of(widgets.begin(), widgets.end(), [&](const QJsonValue& value) {
            const QJsonArray rows = value[QStringLiteral("rowContrast")].toArray();
            return faint(value.toObject())
                || std::any_of(
                    rows.begin(), rows.end(), [&](const QJsonValue& row) { return faint(row.toObject()); });
        });
        if (clippedNow || faintNow) {
            QThread::msleep(300);
            widgets = driver.call(request).value(QStringLiteral("widgets")).toArray();
        }
        m_westernSample.clear();
        m_easternSample.clear();
        for (const QJsonValue& value : widgets) {
            const QJsonObject widget = value.toObject();
            const QString className = widget.value(QStringLiteral("class")).toString();
            const QString raw = widget.value(QStringLiteral("text")).toString();
            const QString name = widget.value(QStringLiteral("name")).toString();
            // What a list's delegate paints in its rows (dates, counts, statuses, subtitles) is read
            // as a label's text is, in the list's direction. The row's own name (a place's, a
            // collection's, a tour's) is what the user stored, whatever its language.
            const QJsonArray rowNames = widget.value(QStringLiteral("rows")).toArray();
            const QJsonArray rowTexts = widget.value(QStringLiteral("rowTexts")).toArray();
            for (qsizetype row = 0; row < rowTexts.size(); ++row) {
                const QString rowName = rowNames.at(row).toString().trimmed();
                for (const QJsonValue& painted : rowTexts.at(row).toArray()) {
                    const QString text = painted.toString().trimmed();
                    judgeText(
                        page, name, text, !widget.value(QStringLiteral("rtl")).toBool(), text == rowName);
                }
            }
            // What the user typed or stored is theirs, whatever its language.
            if (raw.trimmed().isEmpty() || className.contains(QLatin1String("LineEdit")))
                continue;
            const bool rich = raw.startsWith(QLatin1Char('<'));
            const QString text
                = rich ? QTextDocumentFragment::fromHtml(raw).toPlainText().trimmed() : raw.trimmed();
            judgeText(page, name, text,
                !widget.value(QStringLiteral("rtl")).toBool() || raw.contains(QLatin1String("dir=\"ltr\""))
                    || widget.value(QStringLiteral("drawn")).toString() == QLatin1String("left"),
                false);
            // A pixel is rounding between the font's ascent and descent and the label's own sizing.
            if (widget.contains(QStringLiteral("fontHeight"))
                && widget.value(QStringLiteral("height")).toInt() + 1
                    < widget.value(QStringLiteral("fontHeight")).toInt())
                add(page, name,
                    QStringLiteral("clipped (%1 px for a %2 px line)")
                        .arg(widget.value(QStringLiteral("height")).toInt())
                        .arg(widget.value(QStringLiteral("fontHeight")).toInt()),
                    text);
            if (widget.contains(QStringLiteral("contrast")))
                judgeContrast(page, name, widget, text);
            for (const QJsonValue& row : widget.value(QStringLiteral("rowContrast")).toArray())
                judgeContrast(page, name, row.toObject(), row[QStringLiteral("text")].toString());
        }
        if (!m_westernSample.isEmpty() && !m_easternSample.isEmpty())
            add(page, QString(), QStringLiteral("two digit systems"),
                m_westernSample + QStringLiteral(" | ") + m_easternSample);
    }

    const QStringList& findings() const { return m_findings; }

    // Names users gave (members, groups) that the pages put into lines of their own texts.
    void setInsertedNames(const QStringList& names) { m_insertedNames = names; }

private:
    // The checks every shown text gets, a label's or a painted row's: English where the language has
    // its own text (not in a name the user stored), drawn left to right in a right-to-left language,
    // a user's name not isolated, and the first text of each digit system on the page.
    void judgeText(
        const QString& page, const QString& name, const QString& text, bool leftToRight, bool stored)
    {
        static const QRegularExpression western(QStringLiteral("[0-9]"));
        static const QRegularExpression eastern(QStringLiteral("[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]"));
        if (text.isEmpty())
            return;
        if (const auto key = m_leftovers.constFind(text); !stored && key != m_leftovers.constEnd())
            add(page, name, QStringLiteral("English (%1)").arg(key.value()), text);
        if (m_rightToLeft && leftToRight)
            add(page, name, QStringLiteral("left to right"), text);
        for (const QString& inserted : m_insertedNames)
            if (!isolatedWherever(text, inserted))
                add(page, name, QStringLiteral("not isolated"), text);
        if (m_westernSample.isEmpty() && western.match(text).hasMatch())
            m_westernSample = text;
        if (m_easternSample.isEmpty() && eastern.match(text).hasMatch())
            m_easternSample = text;
    }

    // Text too faint on what is behind it. Colours do not change with the language, so a finding
    // names the layout, not the language.
    void judgeContrast(
        const QString& page, const QString& widget, const QJsonObject& measured, const QString& text)
    {
        const double ratio = measured.value(QStringLiteral("contrast")).toDouble();
        const double needed = measured.value(QStringLiteral("contrastNeeded")).toDouble();
        if (ratio >= needed)
            return;
        const QString line = QStringLiteral("%1 %2 %3: contrast %4:1, needs %5:1 (%6 on %7) \"%8\"")
                                 .arg(m_theme, page, widget)
                                 .arg(ratio, 0, 'f', 2)
                                 .arg(needed)
                                 .arg(measured.value(QStringLiteral("ink")).toString(),
                                     measured.value(QStringLiteral("behind")).toString(), text.left(60));
        if (!m_findings.contains(line))
            m_findings.append(line);
    }

    // A name written against the language's direction, inside a longer line, keeps its own order
    // and its place only within a directional isolate (FSI, LRI or RLI … PDI): else "must pay Anna
    // Berger 68.48 EUR דנה לוי". A line that is the name alone takes the name's direction.
    bool isolatedWherever(const QString& text, const QString& name) const
    {
        if (name.isRightToLeft() == m_rightToLeft)
            return true;
        static const QRegularExpression marks(QStringLiteral("[\\x{2066}-\\x{2069}\\x{200E}\\x{200F}]"));
        if (QString(text).remove(marks).trimmed() == name)
            return true;
        for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
            int depth = 0;
            for (qsizetype i = 0; i < at; ++i) {
                const char16_t c = text.at(i).unicode();
                if (c >= 0x2066 && c <= 0x2068)
                    ++depth;
                else if (c == 0x2069 && depth > 0)
                    --depth;
            }
            if (depth == 0)
                return false;
        }
        return true;
    }

    void add(const QString& page, const QString& widget, const QString& what, const QString& text)
    {
        const QString line
            = QStringLiteral("%1 %2 %3: %4 \"%5\"").arg(m_tag, page, widget, what, text.left(80));
        if (!m_findings.contains(line))
            m_findings.append(line);
    }

    QString m_tag;
    QString m_theme;
    bool m_rightToLeft = false;
    QHash<QString, QString> m_leftovers; // English text → its key, where this language differs
    QStringList m_findings;
    QStringList m_insertedNames;
    QString m_westernSample; // of the page being looked at
    QString m_easternSample;
};

class ProgramWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "runs inside dbus-run-session";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs inside xvfb-run";
        QString error;
        server = TestBackend::start(&error);
        ASSERT_TRUE(server) << error.toStdString();
        ASSERT_TRUE(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(startKeyring(home.path(), runtime, &error)) << error.toStdString();

        const QProcessEnvironment environment = programEnvironment(*server, home, runtime);
        driver = std::make_unique<WalkDriver>(
            QStringLiteral(ORVANTA_AUTOMATED_EXECUTABLE), environment, home.filePath(QStringLiteral("hook")));
    }

    // Fails the walk with what the program printed and what it showed.
    void fail(const QString& step, const QString& error)
    {
        QString shown;
        const QJsonObject answer
            = driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("widgets") } });
        for (const QJsonValue& widget : answer.value(QStringLiteral("widgets")).toArray()) {
            const QJsonObject entry = widget.toObject();
            if (!entry.value(QStringLiteral("name")).toString().isEmpty())
                shown += entry.value(QStringLiteral("name")).toString() + QLatin1Char(' ');
        }
        ADD_FAILURE() << step.toStdString() << ": " << error.toStdString()
                      << "\nshown: " << shown.toStdString() << "\nprinted:\n"
                      << driver->output().right(6000).toStdString();
    }

    // Runs one step; false (the walk stops) on a failure, a crash or a bad warning.
    bool step(const QString& what, const std::function<bool(QString*)>& run)
    {
        std::printf("walk: %s\n", qPrintable(what));
        std::fflush(stdout);
        QString error;
        if (!run(&error)) {
            fail(what, error);
            return false;
        }
        if (!driver->running()) {
            fail(what, QStringLiteral("the program ended"));
            return false;
        }
        for (const QString& warning : driver->takeWarnings())
            if (kBadWarning.match(warning).hasMatch()) {
                fail(what, QStringLiteral("Qt warned: ") + warning);
                return false;
            }
        return true;
    }

    bool click(const QJsonObject& match, QString* error) { return driver->click(match, error); }
    bool click(const QString& name, QString* error) { return driver->click(WalkDriver::named(name), error); }
    // The newest page's way back.
    bool back(QString* error)
    {
        return driver->click(WalkDriver::named(QStringLiteral("app-bar-back"), -1), error);
    }

    // Something on `page` holds the keyboard (within a few seconds), so that keys reach the page
    // without a click first.
    bool holdsKeyboard(const QString& page, QString* error)
    {
        QJsonObject request = WalkDriver::named(page);
        request[QStringLiteral("op")] = QStringLiteral("inside");
        const bool held = driver->waitUntil(
            [&] {
                const QJsonArray widgets = driver->call(request).value(QStringLiteral("widgets")).toArray();
                return std::any_of(widgets.begin(), widgets.end(),
                    [](const QJsonValue& widget) { return widget[QStringLiteral("focused")].toBool(); });
            },
            3000);
        if (!held)
            *error = QStringLiteral("nothing on \"%1\" holds the keyboard").arg(page);
        return held;
    }

    // A page is there once `name` shows, with some text in it.
    // The map tab's content is the map itself, a picture without texts of ours.
    bool opened(const QString& name, QString* error)
    {
        if (!driver->waitFor(WalkDriver::named(name))) {
            *error = QStringLiteral("\"%1\" never opened").arg(name);
            return false;
        }
        if (name == QLatin1String("home-tab-map"))
            return true;
        QElapsedTimer waited;
        waited.start();
        while (driver->textsInside(WalkDriver::named(name)).isEmpty()) {
            if (waited.elapsed() > 10000) {
                *error = QStringLiteral("\"%1\" opened empty").arg(name);
                return false;
            }
            QThread::msleep(25);
        }
        return true;
    }

    // The export page has built its PDF: the pages show, or the page says it failed (a failure).
    bool previewed(QString* error)
    {
        QElapsedTimer waited;
        waited.start();
        while (driver->find(WalkDriver::named(QStringLiteral("journey-export-pages"))).isEmpty()) {
            if (!driver->find(WalkDriver::named(QStringLiteral("journey-export-preview-failed"))).isEmpty()) {
                *error = QStringLiteral("the journey's PDF failed");
                return false;
            }
            if (waited.elapsed() > 60000) {
                *error = QStringLiteral("the journey's PDF never showed");
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

    // Waits until the choice `name` shows as chosen.
    bool chosen(const QString& name, QString* error)
    {
        const bool shown = driver->waitUntil(
            [&] { return driver->find(WalkDriver::named(name)).at(0)[QStringLiteral("checked")].toBool(); });
        if (!shown)
            *error = QStringLiteral("\"%1\" never showed as chosen").arg(name);
        return shown;
    }

    bool gone(const QString& name, QString* error)
    {
        QElapsedTimer waited;
        waited.start();
        while (!driver->find(WalkDriver::named(name)).isEmpty()) {
            if (waited.elapsed() > 10000) {
                *error = QStringLiteral("\"%1\" never closed").arg(name);
                return false;
            }
            QThread::msleep(25);
        }
        return true;
    }

    bool signedInHome(QString* error, int timeoutMs = 30000)
    {
        if (!driver->waitFor(WalkDriver::named(QStringLiteral("home-shell")), timeoutMs)) {
            *error = driver->find(WalkDriver::named(QStringLiteral("email-auth-page"))).isEmpty()
                ? QStringLiteral("no home")
                : QStringLiteral("the sign-in page instead of the signed-in home");
            return false;
        }
        return true;
    }

    bool openSettings(QString* error)
    {
        return click(QStringLiteral("configuration-menu-button"), error)
            && click(QStringLiteral("account-configuration"), error)
            && opened(QStringLiteral("account-settings-page"), error);
    }

    // Taps an empty point of the map editor's page (once the page has its scene).
    bool tapDrawMap(QString* error)
    {
        QElapsedTimer waited;
        waited.start();
        while (driver->find(WalkDriver::named(QStringLiteral("tour-poi-picker"))).isEmpty()) {
            if (waited.elapsed() > 20000) {
                *error = QStringLiteral("a tap on the map editor's map opened no point picker");
                return false;
            }
            QString refused;
            mapScript(QStringLiteral("window.orvanta.page.selectPoint(45.4642, 9.19); return true;"),
                &refused, QStringLiteral("tour-map-editor"));
            QThread::msleep(200);
        }
        return true;
    }

    // Whether the tour's page lists a stop numbered `number`: its stop list paints each stop's
    // number first, then its name.
    bool showsTourStop(int number)
    {
        for (const QJsonValue& list : driver->find(WalkDriver::named(QStringLiteral("tour-stop-list"))))
            for (const QJsonValue& texts : list[QStringLiteral("rowTexts")].toArray())
                if (texts.toArray().size() > 1
                    && texts.toArray().first().toString() == QString::number(number))
                    return true;
        return false;
    }

    QStringList drawnStopNames()
    {
        QStringList names;
        for (const QJsonValue& label : driver->find(WalkDriver::named(QStringLiteral("drawn-stop-name"))))
            names.append(label[QStringLiteral("text")].toString());
        return names;
    }

    // The value a function body gives in the map page of the home's map tab (or of the page shown
    // inside `within`); empty with `error` set when the page refused it.
    QJsonValue mapScript(
        const QString& body, QString* error, const QString& within = QStringLiteral("home-tab-map"))
    {
        const QJsonObject answer
            = driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("script") },
                { QStringLiteral("name"), within }, { QStringLiteral("body"), body } });
        if (!answer[QStringLiteral("ok")].toBool()) {
            *error = QStringLiteral("the map page answered: ") + answer[QStringLiteral("error")].toString();
            return QJsonValue();
        }
        return answer[QStringLiteral("value")];
    }

    // How many places the home's map holds, once it holds at least `wanted`; -1 (with `error`) when
    // it never does within half a minute.
    int mapMarkers(int wanted, QString* error)
    {
        QElapsedTimer waited;
        waited.start();
        QString notYet; // the page may still be taking the places
        int markers = 0;
        while ((markers = mapScript(QStringLiteral("return orvanta.page.markerCount();"), &notYet).toInt())
            < wanted) {
            if (waited.elapsed() > 30000) {
                *error = QStringLiteral("the map holds %1 places, not %2 %3")
                             .arg(markers)
                             .arg(wanted)
                             .arg(notYet);
                return -1;
            }
            QThread::msleep(200);
        }
        return markers;
    }

    // A restart with a stored session goes from the neutral start frame straight to the home: the
    // sign-in form never shows, not even for a moment, however long the keyring takes to answer.
    // Quits as a user does: the program ends by itself and cleanly, and Qt has nothing to say on the
    // way out (what it says then comes after the hook is gone: it is read from what it printed).
    bool quit(QString* error)
    {
        const qsizetype printed = driver->output().size();
        if (!driver->quit(error))
            return false;
        for (const QByteArray& line : driver->output().mid(printed).split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (kBadEnd.match(text).hasMatch() || kBadWarning.match(text).hasMatch()) {
                *error = QStringLiteral("at quit: ") + text;
                return false;
            }
        }
        return true;
    }

    // Killed, as a crash would end it, or quit by the user.
    enum class Ending { killed, quit };
    bool restart(QString* error, Ending ending = Ending::killed)
    {
        if (ending == Ending::quit) {
            if (!quit(error))
                return false;
        } else {
            driver->kill();
        }
        const qsizetype printed = driver->output().size();
        if (!(driver->start(error) && signedInHome(error, 90000)))
            return false;
        if (driver->output().mid(printed).contains("Showing the sign-in page")) {
            *error = QStringLiteral("the sign-in page showed before the signed-in home");
            return false;
        }
        return true;
    }

    // Opens a page in the language walk and looks at it with the census; in Arabic, German and
    // Japanese the main pages are also kept as pictures for a reader's eye.
    bool seen(const QString& name, QString* error)
    {
        if (!opened(name, error))
            return false;
        census.look(*driver, name);
        static const QStringList pictured { QStringLiteral("home-column"), QStringLiteral("place-detail"),
            QStringLiteral("place-editor"), QStringLiteral("tour-detail"),
            QStringLiteral("tour-sharing-page"), QStringLiteral("sharing-history-page"),
            QStringLiteral("incoming-share-notice"), QStringLiteral("shared-archive-page"),
            QStringLiteral("shared-content-page"), QStringLiteral("nearby-sharing-page"),
            QStringLiteral("tour-costs-page") };
        if ((inLanguage == QLatin1String("ar") || inLanguage == QLatin1String("de")
                || inLanguage == QLatin1String("ja"))
            && pictured.contains(name)) {
            const QString folder = QStringLiteral(ORVANTA_CENSUS_PICTURES);
            QDir().mkpath(folder);
            const QString tab
                = name == QLatin1String("home-column") ? QStringLiteral("-") + shownTab : QString();
            driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("grab") },
                { QStringLiteral("path"),
                    QStringLiteral("%1/%2-%3%4.png").arg(folder, inLanguage, name, tab) } });
        }
        return true;
    }

    QString inLanguage; // of the census's current round
    QString shownTab; // the home's tab in view

    std::unique_ptr<TestBackend> server;
    QTemporaryDir home;
    std::unique_ptr<WalkDriver> driver;
    Census census;
};

} // namespace

TEST_F(ProgramWalk, EveryPageThemeLayoutAndLanguage)
{
    QString error;
    ASSERT_TRUE(driver->start(&error)) << error.toStdString();
    const QString email
        = QStringLiteral("walker-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));

    // Sign up and confirm, as a new user does.
    ASSERT_TRUE(step("sign up", [&](QString* e) {
        return click(QStringLiteral("email-auth-mode"), e)
            && driver->type(QStringLiteral("email-auth-email"), email, e)
            && driver->type(QStringLiteral("email-auth-password"), kPassword, e)
            && click(QStringLiteral("email-auth-submit"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("email-auth-code")))
            && driver->type(QStringLiteral("email-auth-code"), server->mailedCode(email), e)
            && click(QStringLiteral("email-auth-submit"), e) && signedInHome(e);
    }));

    // The archive, filled from elsewhere; a restart (the program killed, as a crash would) keeps
    // the session and shows it.
    const Seeded seeded = fillArchive(*server, email);
    census.setInsertedNames({ kWalkerName, kOtherName, kSharedTourName, kExpensesOnlyName });
    ASSERT_TRUE(step("restart with the stored session", [&](QString* e) { return restart(e); }));
    // A developer's look around the filled program: the hook's socket stays open meanwhile.
    if (const int hold = qEnvironmentVariableIntValue("ORVANTA_WALK_HOLD_SECONDS"); hold > 0) {
        std::printf(
            "walk: holding for %d s; hook at %s\n", hold, qPrintable(home.filePath(QStringLiteral("hook"))));
        std::fflush(stdout);
        QThread::sleep(hold);
    }

    // The second user's invitations reach the walker's home as a notice. Both are accepted from it;
    // the Tours tab then shows the group tour at once, without a reload, and never the tour of the
    // group the walker joined for the expenses only.
    ASSERT_TRUE(step("accept another user's group invitations", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-map"), e)
                && click(QStringLiteral("journey-invites-open"), e)
                && opened(QStringLiteral("journey-groups-page"), e)))
            return false;
        for (const QString& id : { seeded.sharedTourGroupId, seeded.expensesOnlyGroupId })
            if (!(click(QStringLiteral("journey-accept-") + id, e)
                    && opened(QStringLiteral("journey-group-page"), e) && back(e)
                    && gone(QStringLiteral("journey-group-page"), e)
                    && driver->waitFor(WalkDriver::named(QStringLiteral("journey-open-") + id))))
                return false;
        if (!(back(e) && gone(QStringLiteral("journey-groups-page"), e)
                && click(QStringLiteral("home-tab-button-tours"), e)))
            return false;
        if (!driver->waitFor(WalkDriver::named(QStringLiteral("group-tour-") + seeded.sharedTourGroupId))) {
            *e = QStringLiteral("the accepted group tour is not on the Tours tab");
            return false;
        }
        if (!driver->find(WalkDriver::named(QStringLiteral("group-tour-") + seeded.expensesOnlyGroupId))
                 .isEmpty()) {
            *e = QStringLiteral("the Tours tab shows the tour of a group joined for its expenses only");
            return false;
        }
        return gone(QStringLiteral("journey-invites-open"), e);
    }));

    const char* const tabs[] = { "map", "collections", "tours", "locations", "photos" };
    for (const char* tab : tabs) {
        const QString name = QString::fromLatin1(tab);
        ASSERT_TRUE(step("tab " + name, [&](QString* e) {
            return click(QStringLiteral("home-tab-button-") + name, e)
                && opened(QStringLiteral("home-tab-") + name, e);
        }));
    }

    // Every settings page, from the configuration menu and from the settings page.
    const struct {
        const char* entry;
        const char* page;
        bool fromSettings;
    } settingsPages[] = {
        { "account-configuration", "account-settings-page", false },
        { "legal-image-credits", "image-credits-page", false },
        { "sharing-history-menu", "activity-log-page", false },
        { "settings-appearance", "appearance-page", true },
        { "settings-complete-geography", "geography-repair-page", true },
        { "settings-import-data", "places-import-page", true },
        { "settings-export-archive", "archive-export-page", true },
        { "settings-nearby-users", "nearby-sharing-page", true },
    };
    for (const auto& page : settingsPages) {
        ASSERT_TRUE(step(QStringLiteral("settings page ") + page.page, [&](QString* e) {
            const bool there = page.fromSettings
                ? openSettings(e) && click(QString::fromLatin1(page.entry), e)
                : click(QStringLiteral("configuration-menu-button"), e)
                    && click(QString::fromLatin1(page.entry), e);
            return there && opened(QString::fromLatin1(page.page), e) && back(e)
                && (!page.fromSettings || back(e))
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
    }
    // A file's places, then a damaged file: its failure leaves nothing of the first file importable.
    const QString placesFile = home.filePath(QStringLiteral("Bologna.csv"));
    const QString damagedFile = home.filePath(QStringLiteral("damaged.zip"));
    for (const auto& [path, bytes] :
        { std::pair { placesFile, QByteArray("name,latitude,longitude\nWalk import,44.4949,11.3426\n") },
            std::pair { damagedFile, QByteArray("PK\x03\x04 cut short") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ASSERT_TRUE(step("import a file, then a damaged one", [&](QString* e) {
        const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(LocaleTag::parse(u"en"));
        const auto chooseFile = [&](const QString& path) {
            return click(QStringLiteral("choose-import-file"), e)
                && driver->type(QStringLiteral("fileNameEdit"), path, e)
                && driver->key(QStringLiteral("Return"), e) && gone(QStringLiteral("fileNameEdit"), e);
        };
        if (!(openSettings(e) && click(QStringLiteral("settings-import-data"), e)
                && opened(QStringLiteral("places-import-page"), e) && chooseFile(placesFile)))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (driver->find(WalkDriver::named(QStringLiteral("import-selected")))
                   .at(0)[QStringLiteral("text")]
                   .toString()
            != english->importSelected(1)) {
            if (waited.elapsed() > 20000) {
                *e = QStringLiteral("the file's place was never offered");
                return false;
            }
            QThread::msleep(50);
        }
        if (!(chooseFile(damagedFile)
                && driver->waitFor(WalkDriver::named(QStringLiteral("import-failed")), 20000)))
            return false;
        if (!driver->find(WalkDriver::named(QStringLiteral("import-selected"))).isEmpty()
            || !driver->find(WalkDriver::named(QStringLiteral("import-preview"))).isEmpty()) {
            *e = QStringLiteral("after the damaged file the first file's place is still offered");
            return false;
        }
        return back(e) && back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));
    // What others shared: the notice opens the inbox, the account sheet too; its content row opens.
    ASSERT_TRUE(step("shared with me", [&](QString* e) {
        // The notice stands above the map tab.
        return click(QStringLiteral("home-tab-button-map"), e)
            && click(QStringLiteral("open-incoming-share"), e)
            && opened(QStringLiteral("shared-archive-page"), e)
            && driver->waitFor(WalkDriver::prefixed(QStringLiteral("share-request-collection-")))
            && click(WalkDriver::prefixed(QStringLiteral("received-content-")), e)
            && opened(QStringLiteral("shared-content-page"), e) && back(e) && back(e)
            && click(QStringLiteral("account-button"), e)
            && click(QStringLiteral("account-shared-archive"), e)
            && opened(QStringLiteral("shared-archive-page"), e) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));
    ASSERT_TRUE(step("account sheet", [&](QString* e) {
        // Closed as a pointer closes it: a tap beside the sheet.
        return click(QStringLiteral("account-button"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("account-sign-out")))
            && click(QStringLiteral("modal-barrier"), e) && gone(QStringLiteral("account-sheet"), e);
    }));

    // The gallery import from the add menu, its history of analyses (none yet); its close button
    // leaves it.
    ASSERT_TRUE(step("gallery import", [&](QString* e) {
        const auto openGallery = [&] {
            return driver->key(QStringLiteral("Ctrl+N"), e) && click(QStringLiteral("add-menu-photo"), e)
                && opened(QStringLiteral("gallery-import-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("gallery-select-photos")));
        };
        return click(QStringLiteral("home-tab-button-map"), e)
            && openGallery()
            // Escape leaves its start page as it leaves any page.
            && driver->key(QStringLiteral("Escape"), e) && gone(QStringLiteral("gallery-import-page"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation"))) && openGallery()
            && click(QStringLiteral("gallery-history"), e)
            && opened(QStringLiteral("gallery-history-page"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("gallery-history-empty"))) && back(e)
            && gone(QStringLiteral("gallery-history-page"), e) && click(QStringLiteral("gallery-close"), e)
            && gone(QStringLiteral("gallery-import-page"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // The whole gallery road: a folder of photos taken in two cities, chosen in the folder dialog,
    // analysed by the stand-in, every place it found chosen and saved; the places reach the backend
    // with their own photos, and the home's map once the gallery closes.
    const QString photoFolder = writeTripPhotos(home.filePath(QStringLiteral("Pictures/Trip")));
    ASSERT_FALSE(photoFolder.isEmpty());
    ASSERT_TRUE(step("gallery import saves places", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-map"), e) && opened(QStringLiteral("home-tab-map"), e)))
            return false;
        QSet<QString> placesBefore;
        for (const SavedPlace& place : storedPlaces(*server, email))
            placesBefore.insert(place.id.value_or(QString()));
        const int markersBefore = mapMarkers(int(placesBefore.size()), e);
        if (markersBefore < 0)
            return false;
        if (!(driver->key(QStringLiteral("Ctrl+N"), e) && click(QStringLiteral("add-menu-photo"), e)
                && opened(QStringLiteral("gallery-import-page"), e)
                && click(QStringLiteral("gallery-all"), e)
                // The folder dialog: the folder's path typed as its name, then Return.
                && driver->type(QStringLiteral("fileNameEdit"), photoFolder, e)
                && driver->key(QStringLiteral("Return"), e) && gone(QStringLiteral("fileNameEdit"), e)))
            return false;
        if (!driver->waitFor(WalkDriver::named(QStringLiteral("gallery-all-years")), 30000)) {
            *e = QStringLiteral("the folder's years never showed");
            return false;
        }
        if (!(click(QStringLiteral("gallery-all-years"), e)
                && click(QStringLiteral("gallery-analyse-years"), e)))
            return false;
        // Both cities found, each in its country; choosing all offers both to the save.
        for (const QString country : { QStringLiteral("GB"), QStringLiteral("IT") })
            if (!driver->waitFor(
                    WalkDriver::named(QStringLiteral("gallery-country-jump-") + country), 60000)) {
                *e = QStringLiteral("the analysis never found a place in ") + country;
                return false;
            }
        const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(LocaleTag::parse(u"en"));
        if (!click(QStringLiteral("gallery-select-all"), e))
            return false;
        QElapsedTimer choosing;
        choosing.start();
        QString offered;
        while ((offered = driver->find(WalkDriver::named(QStringLiteral("gallery-save-selected")))
                              .at(0)[QStringLiteral("text")]
                              .toString())
            != english->galleryAddSelected(2)) {
            if (choosing.elapsed() > 10000) {
                *e = QStringLiteral("the save offers \"%1\"").arg(offered);
                return false;
            }
            QThread::msleep(50);
        }
        if (!click(QStringLiteral("gallery-save-selected"), e))
            return false;
        // The summary counts the two places as added.
        const QString summary = english->importResult(2, 0);
        QElapsedTimer saving;
        saving.start();
        QStringList said;
        while (!said.contains(summary)) {
            if (saving.elapsed() > 60000) {
                *e = QStringLiteral("the save said \"%1\", not \"%2\"")
                         .arg(said.join(QLatin1Char(' ')), summary);
                return false;
            }
            QThread::msleep(100);
            if (!driver->find(WalkDriver::named(QStringLiteral("gallery-message"))).isEmpty())
                said = driver->textsInside(WalkDriver::named(QStringLiteral("gallery-message")));
        }
        QList<SavedPlace> added;
        for (const SavedPlace& place : storedPlaces(*server, email))
            if (!placesBefore.contains(place.id.value_or(QString())))
                added.append(place);
        if (added.size() != 2) {
            *e = QStringLiteral("the backend holds %1 new places, not 2").arg(added.size());
            return false;
        }
        for (const SavedPlace& place : added) {
            // Each city's three photos go with it; the gallery marks what it found as visited.
            if (place.photos.size() != 3 || place.visitStatus != QLatin1String("visited")) {
                *e = QStringLiteral("\"%1\" was saved with %2 photos as \"%3\"")
                         .arg(place.name)
                         .arg(place.photos.size())
                         .arg(place.visitStatus.value_or(QString()));
                return false;
            }
        }
        // Leaving the gallery reports the save; the home reads its places again.
        if (!(click(QStringLiteral("gallery-close"), e) && gone(QStringLiteral("gallery-import-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")))))
            return false;
        const int markers = mapMarkers(markersBefore + 2, e);
        if (markers > markersBefore + 2)
            *e = QStringLiteral("the map holds %1 places, not %2").arg(markers).arg(markersBefore + 2);
        return markers == markersBefore + 2;
    }));

    // The desktop's keys on the real pages: each opens what it stands for, and Escape or Close
    // (Ctrl+W) closes it again.
    const struct {
        const char* tab;
        const char* key; // empty: opened by a click on the place's row
        const char* opens; // empty: the key puts the keyboard into `focused`
        const char* focused;
        const char* closeKey;
    } keys[] = {
        { "map", "Ctrl+F", "place-search-query", "", "Escape" },
        { "map", "Ctrl+N", "add-menu", "", "Escape" },
        { "map", "Ctrl+,", "settings-sheet", "", "Escape" },
        { "locations", "Ctrl+F", "", "locations-search", "" },
        { "locations", "", "place-detail", "", "Escape" },
        { "locations", "", "place-detail", "", "Ctrl+W" },
    };
    for (const auto& use : keys) {
        const QString name = *use.key
            ? QStringLiteral("%1 on the %2 tab").arg(QLatin1String(use.key), QLatin1String(use.tab))
            : QStringLiteral("%1 closes %2").arg(QLatin1String(use.closeKey), QLatin1String(use.opens));
        ASSERT_TRUE(step(name, [&](QString* e) {
            if (!click(QStringLiteral("home-tab-button-") + QLatin1String(use.tab), e))
                return false;
            if (!*use.key
                && !click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-name") },
                              { QStringLiteral("within"), QStringLiteral("location-") + seeded.placeId } },
                    e))
                return false;
            if (*use.key && !driver->key(QLatin1String(use.key), e))
                return false;
            if (*use.focused) {
                QElapsedTimer waited;
                waited.start();
                while (!driver->find(WalkDriver::named(QLatin1String(use.focused)))
                            .at(0)[QStringLiteral("focused")]
                            .toBool()) {
                    if (waited.elapsed() > 5000) {
                        *e = QStringLiteral("%1 left the keyboard out of \"%2\"")
                                 .arg(QLatin1String(use.key), QLatin1String(use.focused));
                        return false;
                    }
                    QThread::msleep(25);
                }
                return true;
            }
            if (!driver->waitFor(WalkDriver::named(QLatin1String(use.opens)))) {
                *e = QStringLiteral("%1 never opened \"%2\"")
                         .arg(QLatin1String(use.key), QLatin1String(use.opens));
                return false;
            }
            return driver->key(QLatin1String(use.closeKey), e) && gone(QLatin1String(use.opens), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
    }

    // Each theme and each layout in turn, then back to the first ones.
    ASSERT_TRUE(step("appearance page", [&](QString* e) {
        return openSettings(e) && click(QStringLiteral("settings-appearance"), e)
            && opened(QStringLiteral("appearance-page"), e);
    }));
    const char* const switches[] = { "layout-dark", "layout-blue", "layout-sage",
        "appearance-density-compact", "layout-dark", "appearance-density-classic", "layout-classic" };
    for (const char* control : switches)
        ASSERT_TRUE(step(QStringLiteral("switch ") + control, [&](QString* e) {
            if (!(click(QString::fromLatin1(control), e) && opened(QStringLiteral("appearance-page"), e)))
                return false;
            if (!QByteArray(control).startsWith("appearance-density"))
                return true;
            // The keyboard stays on the page through a layout switch: Escape still closes it.
            return holdsKeyboard(QStringLiteral("appearance-page"), e)
                && driver->key(QStringLiteral("Escape"), e) && gone(QStringLiteral("appearance-page"), e)
                && click(QStringLiteral("settings-appearance"), e)
                && opened(QStringLiteral("appearance-page"), e);
        }));
    ASSERT_TRUE(step("home again", [&](QString* e) {
        return back(e) && back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // Pictures of the main pages in a large and in a small window, for a reader to judge the layout
    // of both; then back to the program's own window size for the rest of the walk.
    const struct {
        int width, height;
    } windowSizes[] = { { 1920, 1080 }, { 800, 600 } };
    const QString sizesFolder = QStringLiteral(ORVANTA_CENSUS_PICTURES) + QStringLiteral("/../window-sizes");
    QDir().mkpath(sizesFolder);
    for (const auto& size : windowSizes) {
        const QString prefix = QStringLiteral("%1/%2x%3-").arg(sizesFolder).arg(size.width).arg(size.height);
        const auto picture = [&](const QString& name, QString* e) {
            // The window system confirms a new size in its own time; the pages lay out after it.
            QThread::msleep(800);
            driver->find(WalkDriver::named(name));
            const QJsonObject answer
                = driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("grab") },
                    { QStringLiteral("path"), prefix + name + QStringLiteral(".png") } });
            if (answer.contains(QStringLiteral("error"))) {
                *e = answer.value(QStringLiteral("error")).toString();
                return false;
            }
            return true;
        };
        ASSERT_TRUE(
            step(QStringLiteral("pictures at %1x%2").arg(size.width).arg(size.height), [&](QString* e) {
                driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("resize") },
                    { QStringLiteral("width"), size.width }, { QStringLiteral("height"), size.height } });
                return click(QStringLiteral("home-tab-button-map"), e)
                    && opened(QStringLiteral("home-tab-map"), e) && picture(QStringLiteral("home"), e)
                    && click(QStringLiteral("home-tab-button-locations"), e)
                    && opened(QStringLiteral("home-tab-locations"), e)
                    && picture(QStringLiteral("locations"), e)
                    && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-header") },
                                 { QStringLiteral("within"), QStringLiteral("location-") + seeded.placeId } },
                        e)
                    && opened(QStringLiteral("place-detail"), e) && click(QStringLiteral("detail-edit"), e)
                    && opened(QStringLiteral("place-editor"), e) && picture(QStringLiteral("place-editor"), e)
                    && back(e) && back(e) && click(QStringLiteral("home-tab-button-tours"), e)
                    && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                    && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-edit"), e)
                    && opened(QStringLiteral("tour-editor"), e)
                    && picture(QStringLiteral("tour-editor"), e)
                    // Left without saving: the tour's page is there again, and the home below it.
                    && back(e) && gone(QStringLiteral("tour-editor"), e)
                    && opened(QStringLiteral("tour-detail"), e) && back(e)
                    && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
            }));
    }
    driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("resize") },
        { QStringLiteral("width"), 1280 }, { QStringLiteral("height"), 720 } });
    QThread::msleep(800);

    // The tour's transfer becomes a boat, saved at once, so that each language sees the sea page.
    ASSERT_TRUE(step("a transfer becomes a boat", [&](QString* e) {
        return click(QStringLiteral("home-tab-button-tours"), e)
            && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
            && opened(QStringLiteral("tour-detail"), e)
            && driver->choose(QStringLiteral("connection-mode-a-driving"), QStringLiteral("boat"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("connection-marine-a"))) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // The full-screen map closes with Escape, as any page does.
    ASSERT_TRUE(step("Escape closes the full-screen map", [&](QString* e) {
        return click(QStringLiteral("home-tab-button-tours"), e)
            && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
            && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-detail-map"), e)
            && opened(QStringLiteral("tour-trace-status"), e) && driver->key(QStringLiteral("Escape"), e)
            && gone(QStringLiteral("tour-trace-status"), e) && opened(QStringLiteral("tour-detail"), e)
            && back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // Each language: every tab and settings page, the place detail, the place editor and the tour
    // detail, each looked at by the census.
    // The first rounds go through every colour layout, and the census measures each text's
    // contrast in them (the colours are the same in every language); the rest keep the dark one,
    // so right to left is seen dark too.
    const char* const layouts[] = { "classic", "blue", "sage", "dark" };
    int round = 0;
    for (const char* language : kLanguages) {
        const QString tag = QString::fromLatin1(language);
        const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(LocaleTag::parse(tag));
        census.setLanguage(tag);
        inLanguage = tag;
        const QString layout
            = round < int(std::size(layouts)) ? QString::fromLatin1(layouts[round]) : QString();
        ++round;
        census.measureContrastIn(layout);
        if (!layout.isEmpty())
            ASSERT_TRUE(step("colour layout " + layout, [&](QString* e) {
                return openSettings(e) && click(QStringLiteral("settings-appearance"), e)
                    && opened(QStringLiteral("appearance-page"), e)
                    && click(QStringLiteral("layout-") + layout, e)
                    && chosen(QStringLiteral("layout-") + layout, e) && back(e) && back(e)
                    && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
            }));
        ASSERT_TRUE(step("language " + tag, [&](QString* e) {
            if (!(openSettings(e) && driver->choose(QStringLiteral("settings-language"), tag, e)
                    && opened(QStringLiteral("account-settings-page"), e) && back(e)))
                return false;
            // The home speaks the language now, in its direction.
            const bool rightToLeft = tag == QLatin1String("ar") || tag == QLatin1String("he");
            QJsonArray tab;
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                tab = driver->find(WalkDriver::named(QStringLiteral("home-tab-button-locations")));
                if (!tab.isEmpty() && tab[0][QStringLiteral("text")].toString() == texts->myTravels()
                    && tab[0][QStringLiteral("rtl")].toBool() == rightToLeft)
                    return true;
                if (waited.elapsed() > 10000)
                    break;
                QThread::msleep(25);
            }
            *e = QStringLiteral("the home did not follow the language: ")
                + QString::fromUtf8(QJsonDocument(tab).toJson(QJsonDocument::Compact));
            return false;
        }));
        for (const char* tab : tabs) {
            const QString name = QString::fromLatin1(tab);
            shownTab = name;
            ASSERT_TRUE(step(tag + ": tab " + name, [&](QString* e) {
                return click(QStringLiteral("home-tab-button-") + name, e)
                    && seen(QStringLiteral("home-tab-") + name, e) && seen(QStringLiteral("home-column"), e);
            }));
        }
        for (const auto& page : settingsPages) {
            ASSERT_TRUE(step(tag + ": settings page " + page.page, [&](QString* e) {
                const bool there = page.fromSettings
                    ? openSettings(e) && click(QString::fromLatin1(page.entry), e)
                    : click(QStringLiteral("configuration-menu-button"), e)
                        && click(QString::fromLatin1(page.entry), e);
                return there && seen(QString::fromLatin1(page.page), e) && back(e)
                    && (!page.fromSettings || back(e))
                    && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
            }));
        }
        // The Apple Maps import from the Tours tab's menu: a route read offline, then a link that
        // holds a single place and its message.
        ASSERT_TRUE(step(tag + ": Apple Maps import", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(QStringLiteral("configuration-menu-button"), e)
                && click(QStringLiteral("import-apple-route"), e)
                && seen(QStringLiteral("apple-route-import-page"), e)
                && driver->type(QStringLiteral("apple-route-link"),
                    QStringLiteral(
                        "https://maps.apple.com/directions?source=48.8584,2.2945&destination=48.8606,2.3376"
                        "&mode=walking"),
                    e)
                && click(QStringLiteral("read-apple-route"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("apple-route-point-1")))
                && seen(QStringLiteral("apple-route-import-page"), e)
                && driver->type(
                    QStringLiteral("apple-route-link"), QStringLiteral("https://maps.apple.com/?q=Louvre"), e)
                && click(QStringLiteral("read-apple-route"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("apple-route-error")))
                && seen(QStringLiteral("apple-route-import-page"), e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        ASSERT_TRUE(step(tag + ": shared with me", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-map"), e)
                && seen(QStringLiteral("incoming-share-notice"), e)
                && click(QStringLiteral("open-incoming-share"), e)
                && opened(QStringLiteral("shared-archive-page"), e)
                && driver->waitFor(WalkDriver::prefixed(QStringLiteral("share-request-collection-")))
                && seen(QStringLiteral("shared-archive-page"), e)
                && click(WalkDriver::prefixed(QStringLiteral("received-content-")), e)
                && seen(QStringLiteral("shared-content-page"), e) && back(e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        ASSERT_TRUE(step(tag + ": place detail and editor", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-locations"), e)
                && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-header") },
                             { QStringLiteral("within"), QStringLiteral("location-") + seeded.placeId } },
                    e)
                && driver->waitFor(WalkDriver::prefixed(QStringLiteral("location-cover-")))
                && seen(QStringLiteral("place-detail"), e) && click(QStringLiteral("detail-edit"), e)
                && seen(QStringLiteral("place-editor"), e) && back(e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        ASSERT_TRUE(step(tag + ": tour detail", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("compact-tour-cover")))
                && seen(QStringLiteral("tour-detail"), e) && click(QStringLiteral("connection-marine-a"), e)
                && opened(QStringLiteral("marine-connection-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("confirm-marine-route")))
                && seen(QStringLiteral("marine-connection-page"), e) && back(e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        // The Tours tab's group tours with the walker's group tour, and the sheet its row opens.
        ASSERT_TRUE(step(tag + ": group tour sheet", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("group-tour-") + seeded.groupTourId))
                && seen(QStringLiteral("group-tours-section"), e)
                && click(QStringLiteral("group-tour-") + seeded.groupTourId, e)
                && seen(QStringLiteral("group-entry-sheet"), e)
                && click(QStringLiteral("close-group-entry"), e)
                && gone(QStringLiteral("group-entry-sheet"), e)
                // The other user's Hebrew-named group tour, which the walker joined.
                && click(QStringLiteral("group-tour-") + seeded.sharedTourGroupId, e)
                && seen(QStringLiteral("group-entry-sheet"), e)
                && click(QStringLiteral("close-group-entry"), e)
                && gone(QStringLiteral("group-entry-sheet"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        // "Draw tour" from the tour's editor, and the point picker a tap on the map opens.
        ASSERT_TRUE(step(tag + ": tour map editor", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-edit"), e)
                && opened(QStringLiteral("tour-editor"), e) && click(QStringLiteral("draw-tour"), e)
                && seen(QStringLiteral("tour-map-editor"), e) && tapDrawMap(e)
                && seen(QStringLiteral("tour-poi-picker"), e) && driver->key(QStringLiteral("Escape"), e)
                && gone(QStringLiteral("tour-poi-picker"), e) && back(e)
                && gone(QStringLiteral("tour-map-editor"), e) && back(e)
                && gone(QStringLiteral("tour-editor"), e) && opened(QStringLiteral("tour-detail"), e)
                && back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        // The tour's preview (its one leg goes by boat, so it counts as unavailable, with the details
        // open) and the editor's map of saved places.
        ASSERT_TRUE(step(tag + ": tour preview and saved places map", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e)
                && click(QStringLiteral("tour-detail-map"), e)
                // The page itself lies wholly under its map: its texts are the trace status's.
                && opened(QStringLiteral("tour-trace-status"), e)
                && click(QStringLiteral("tour-trace-indicator"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("retry-tour-trace")))
                && seen(QStringLiteral("tour-trace-status"), e) && click(QStringLiteral("close-full-map"), e)
                && gone(QStringLiteral("tour-trace-status"), e) && click(QStringLiteral("tour-edit"), e)
                && opened(QStringLiteral("tour-editor"), e)
                && click(QStringLiteral("saved-tour-places-map"), e)
                && seen(QStringLiteral("saved-tour-places-page"), e) && back(e)
                && gone(QStringLiteral("saved-tour-places-page"), e) && back(e)
                && gone(QStringLiteral("tour-editor"), e) && opened(QStringLiteral("tour-detail"), e)
                && back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        ASSERT_TRUE(step(tag + ": sharing page and history", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-detail-share"), e)
                && seen(QStringLiteral("tour-sharing-page"), e)
                && click(QStringLiteral("sharing-tab-nearby"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("sharing-nearby-visibility")))
                && seen(QStringLiteral("tour-sharing-page"), e)
                && click(QStringLiteral("sharing-tab-link"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("sharing-link-summary")))
                && seen(QStringLiteral("tour-sharing-page"), e)
                && click(QStringLiteral("tour-sharing-history"), e)
                && seen(QStringLiteral("sharing-history-page"), e) && back(e) && back(e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        // The expense groups from the add menu, once their lists have loaded; the walker's group
        // printed from its row's menu (Print comes first), with its PDF in the preview; the group
        // on its own page, and that page's settings sheet.
        ASSERT_TRUE(step(tag + ": expense groups", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-map"), e) && driver->key(QStringLiteral("Ctrl+N"), e)
                && opened(QStringLiteral("add-menu"), e) && click(QStringLiteral("add-menu-expenses"), e)
                && opened(QStringLiteral("journey-groups-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("journey-open-") + seeded.groupId))
                && seen(QStringLiteral("journey-groups-page"), e)
                && driver->menu(QStringLiteral("expense-group-swipe-") + seeded.groupId, 0, e)
                && opened(QStringLiteral("journey-export-page"), e) && previewed(e)
                && seen(QStringLiteral("journey-export-page"), e) && back(e)
                && gone(QStringLiteral("journey-export-page"), e)
                && click(QStringLiteral("journey-open-") + seeded.groupId, e)
                && opened(QStringLiteral("journey-group-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("journey-section-0")))
                && seen(QStringLiteral("journey-group-page"), e)
                // The balances mix the walker's Latin name and the other member's Hebrew one.
                && click(QStringLiteral("journey-section-2"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("journey-participant-details")))
                && click(QStringLiteral("journey-participant-details"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("journey-balance-label")))
                && seen(QStringLiteral("journey-group-page"), e)
                && click(QStringLiteral("journey-group-menu"), e)
                && seen(QStringLiteral("journey-group-settings"), e)
                && click(QStringLiteral("journey-settings-participants"), e)
                && gone(QStringLiteral("journey-group-settings"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("journey-section-heading")))
                && seen(QStringLiteral("journey-group-page"), e)
                && click(QStringLiteral("journey-group-menu"), e)
                && seen(QStringLiteral("journey-group-settings"), e)
                && click(QStringLiteral("journey-settings-tour"), e)
                && gone(QStringLiteral("journey-group-settings"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("journey-link-tour")))
                && seen(QStringLiteral("journey-group-page"), e) && back(e)
                && gone(QStringLiteral("journey-group-page"), e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        // The tour's expenses, the editor of an expense and the budget dialog.
        ASSERT_TRUE(step(tag + ": tour expenses", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-detail-costs"), e)
                && opened(QStringLiteral("tour-costs-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("tour-cost-row-walk-2")))
                && seen(QStringLiteral("tour-costs-page"), e)
                && click(QStringLiteral("tour-costs-by-category"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("tour-costs-header-transport")))
                && seen(QStringLiteral("tour-costs-page"), e)
                && click(QStringLiteral("tour-cost-row-walk-1"), e)
                && seen(QStringLiteral("personal-tour-expense-editor"), e) && back(e)
                && gone(QStringLiteral("personal-tour-expense-editor"), e)
                && click(QStringLiteral("tour-costs-budget-button"), e)
                && seen(QStringLiteral("tour-cost-value-dialog"), e)
                && click(QStringLiteral("tour-cost-value-cancel"), e)
                && gone(QStringLiteral("tour-cost-value-dialog"), e) && back(e)
                && gone(QStringLiteral("tour-costs-page"), e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
        // Printing from the detail: the options, then the print page with its preview.
        ASSERT_TRUE(step(tag + ": tour print", [&](QString* e) {
            return click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && seen(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-print-preview"), e)
                && seen(QStringLiteral("tour-print-options"), e)
                && click(QStringLiteral("tour-print-content-itinerary"), e)
                && seen(QStringLiteral("tour-print-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("pdf-preview"))) && back(e)
                && seen(QStringLiteral("tour-detail"), e) && back(e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
        }));
    }
    // The editor's AI action composes the tour on the stand-in, the review shows its two places and
    // saving it closes the editor on the tour's page, read anew.
    ASSERT_TRUE(step("an AI proposal saves the tour", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-edit"), e)
                && opened(QStringLiteral("tour-editor"), e) && click(QStringLiteral("propose-tour-ai"), e)
                && opened(QStringLiteral("tour-preferences-page"), e)
                && click(QStringLiteral("elaborate-tour-ai"), e)))
            return false;
        // The consent question comes first where the account has not answered it yet.
        for (;;) {
            const int shown = driver->waitForAny({ WalkDriver::named(QStringLiteral("use-ai-tour")),
                                                     WalkDriver::named(QStringLiteral("ai-consent-allow")) },
                30000);
            if (shown < 0) {
                *e = QStringLiteral("the proposal never reached its review");
                return false;
            }
            if (shown == 0)
                break;
            if (!click(QStringLiteral("ai-consent-allow"), e))
                return false;
        }
        return seen(QStringLiteral("tour-ai-proposal-page"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("proposal-entry-a")))
            && click(QStringLiteral("use-ai-tour"), e) && gone(QStringLiteral("tour-ai-proposal-page"), e)
            && gone(QStringLiteral("tour-editor"), e) && opened(QStringLiteral("tour-detail"), e) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // Every finding at once, for the reader to mend them together.
    EXPECT_TRUE(census.findings().isEmpty()) << census.findings().size() << " census findings:\n"
                                             << census.findings().join(QLatin1Char('\n')).toStdString();
    if (const QString out = qEnvironmentVariable("ORVANTA_CENSUS_OUT"); !out.isEmpty()) {
        QFile file(out);
        if (file.open(QIODevice::WriteOnly))
            file.write(census.findings().join(QLatin1Char('\n')).toUtf8());
    }

    // Declining the waiting request in the inbox takes the notice away.
    ASSERT_TRUE(step("decline a share request", [&](QString* e) {
        return click(QStringLiteral("home-tab-button-map"), e)
            && click(QStringLiteral("open-incoming-share"), e)
            && opened(QStringLiteral("shared-archive-page"), e)
            && click(QStringLiteral("share-request-decline"), e)
            && gone(QStringLiteral("share-request-decline"), e) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")))
            && gone(QStringLiteral("open-incoming-share"), e);
    }));

    // The map tab's search opens what it found: a city not yet saved opens in the editor. Saved,
    // it is in the activity log as created, in the language of the moment.
    ASSERT_TRUE(step("a place found by the map search is saved and logged", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-map"), e)
                && click(QStringLiteral("home-search-button"), e)
                && driver->type(QStringLiteral("place-search-query"), QStringLiteral("Coimbra"), e)
                && driver->key(QStringLiteral("Return"), e)
                && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-name") },
                             { QStringLiteral("within"), QStringLiteral("place-search-result") } },
                    e)
                && opened(QStringLiteral("place-editor"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("place-name")))))
            return false;
        // The field's own text, inside its labelled frame.
        QString name;
        const QJsonObject inside { { QStringLiteral("op"), QStringLiteral("inside") },
            { QStringLiteral("name"), QStringLiteral("place-name") } };
        for (const QJsonValue& widget : driver->call(inside).value(QStringLiteral("widgets")).toArray())
            if (widget[QStringLiteral("class")].toString().contains(QLatin1String("LineEdit")))
                name = widget[QStringLiteral("text")].toString();
        if (name.isEmpty()) {
            *e = QStringLiteral("the editor opened a search result without its name");
            return false;
        }
        if (!(click(QStringLiteral("place-editor-save"), e) && gone(QStringLiteral("place-editor"), e)))
            return false;
        // The saved place may open on its own page: back to the home, then to the log.
        while (driver->find(WalkDriver::named(QStringLiteral("home-navigation"))).isEmpty())
            if (!back(e))
                return false;
        if (!(click(QStringLiteral("configuration-menu-button"), e)
                && click(QStringLiteral("sharing-history-menu"), e)
                && opened(QStringLiteral("activity-log-page"), e)))
            return false;
        const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(LocaleTag::parse(inLanguage));
        const QString created = texts->activityVerb(QStringLiteral("created"));
        QJsonArray rows;
        const auto logged = [&] {
            rows = driver->find(WalkDriver::named(QStringLiteral("activity-list")))
                       .at(0)[QStringLiteral("rows")]
                       .toArray();
            return std::any_of(rows.begin(), rows.end(), [&](const QJsonValue& row) {
                return row.toString().contains(name) && row.toString().contains(created);
            });
        };
        bool found = false;
        for (int asked = 0; asked < 5 && !found; ++asked) {
            // The log reads the journal when asked again (F5), as a user would.
            if (asked > 0 && !driver->key(QStringLiteral("F5"), e))
                return false;
            found = driver->waitUntil(logged, 3000);
        }
        if (!found) {
            *e = QStringLiteral("the activity log never showed \"%1\" as %2: %3")
                     .arg(name, created,
                         QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)).left(1500));
            return false;
        }
        return back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // A place added from the collection's own page reaches the backend.
    ASSERT_TRUE(step("a place joins a collection from its page", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-collections"), e)
                && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("collection-row-name") },
                             { QStringLiteral("within"),
                                 QStringLiteral("collection-swipe-group-") + seeded.collectionId } },
                    e)
                && opened(QStringLiteral("collection-contents-page"), e)
                && click(QStringLiteral("collection-add-location"), e)
                && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-name") },
                             { QStringLiteral("within"),
                                 QStringLiteral("collection-add-saved-") + seeded.otherPlaceId } },
                    e)
                && gone(QStringLiteral("collection-saved-place-picker"), e)))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!inCollection(*server, email, seeded.otherPlaceId, seeded.collectionId)) {
            if (waited.elapsed() > 10000) {
                *e = QStringLiteral("the place never reached the collection on the backend");
                return false;
            }
            QThread::msleep(100);
        }
        return back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // A category made in the place editor's chooser is given to the place and reaches the backend.
    ASSERT_TRUE(step("a new category is given to a place", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-locations"), e)
                && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-header") },
                             { QStringLiteral("within"), QStringLiteral("location-") + seeded.placeId } },
                    e)
                && opened(QStringLiteral("place-detail"), e) && click(QStringLiteral("detail-edit"), e)
                && opened(QStringLiteral("place-editor"), e) && click(QStringLiteral("place-tags"), e)
                && opened(QStringLiteral("tag-manager-page"), e) && click(QStringLiteral("new-category"), e)
                && opened(QStringLiteral("tag-dialog"), e)
                && driver->type(QStringLiteral("tag-name"), QStringLiteral("Cafés"), e)
                && click(QStringLiteral("choose-tag-icon"), e)
                && opened(QStringLiteral("icon-library-page"), e)
                && driver->waitFor(WalkDriver::named(QStringLiteral("icon-library-grid")))
                // From the search field, Down reaches the first icon and Enter takes it.
                && driver->type(QStringLiteral("icon-library-search"), QString(), e)
                && driver->key(QStringLiteral("Down"), e) && driver->key(QStringLiteral("Return"), e)
                && gone(QStringLiteral("icon-library-page"), e) && click(QStringLiteral("save-tag"), e)
                && gone(QStringLiteral("tag-dialog"), e)
                // The new category starts chosen once the list is read again.
                && driver->waitFor(WalkDriver::prefixed(QStringLiteral("select-tag-")))
                && click(QStringLiteral("confirm-tags"), e) && gone(QStringLiteral("tag-manager-page"), e)
                && click(QStringLiteral("save-place"), e) && gone(QStringLiteral("place-editor"), e)))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!hasTagNamed(*server, email, seeded.placeId, QStringLiteral("Cafés"))) {
            if (waited.elapsed() > 10000) {
                *e = QStringLiteral("the place never got its new category on the backend");
                return false;
            }
            QThread::msleep(100);
        }
        // A saved edit leaves the place's page for the home, on the tab it was opened from.
        return gone(QStringLiteral("place-detail"), e) && seen(QStringLiteral("home-tab-locations"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // The tour editor asks too before unsaved edits go.
    ASSERT_TRUE(step("unsaved tour edits ask before they go", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-edit"), e)
                && opened(QStringLiteral("tour-editor"), e)
                && driver->type(QStringLiteral("tour-name"), QStringLiteral("Two cities, edited"), e)
                && driver->key(QStringLiteral("Escape"), e)
                && click(QStringLiteral("discard-changes-keep"), e)
                && gone(QStringLiteral("discard-changes-dialog"), e)))
            return false;
        if (driver->find(WalkDriver::named(QStringLiteral("tour-editor"))).isEmpty()) {
            *e = QStringLiteral("the tour editor closed although the user kept editing");
            return false;
        }
        return driver->type(QStringLiteral("tour-name"), QStringLiteral("Two cities, edited again"), e)
            && driver->key(QStringLiteral("Escape"), e)
            && click(QStringLiteral("discard-changes-discard"), e)
            // Nothing was saved: the tour's page is there as it was.
            && gone(QStringLiteral("tour-editor"), e) && opened(QStringLiteral("tour-detail"), e) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // "Draw tour": two points of interest tapped on the map become stops, are saved with the tour and
    // are on its page when it opens again.
    ASSERT_TRUE(step("drawn stops are saved with the tour", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-tours"), e)
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e) && click(QStringLiteral("tour-edit"), e)
                && opened(QStringLiteral("tour-editor"), e) && click(QStringLiteral("draw-tour"), e)
                && opened(QStringLiteral("tour-map-editor"), e)))
            return false;
        // The editor lists the tour's two stops a moment after it shows; counted before that, those
        // stops would pass for drawn ones and nothing would be drawn at all.
        if (!driver->waitUntil([&] { return drawnStopNames().size() >= 2; })) {
            *e = QStringLiteral("the map editor never listed the tour's stops");
            return false;
        }
        const qsizetype before = drawnStopNames().size();
        for (int poi : { 3, 7 }) {
            QElapsedTimer waited;
            waited.start();
            const qsizetype wanted = before + (poi == 3 ? 1 : 2);
            while (drawnStopNames().size() < wanted) {
                if (waited.elapsed() > 20000) {
                    *e = QStringLiteral("a point of interest tapped on the map became no stop");
                    return false;
                }
                QString refused;
                mapScript(QStringLiteral("window.orvanta.page.selectPoi(%1); return true;").arg(poi),
                    &refused, QStringLiteral("tour-map-editor"));
                QThread::msleep(300);
            }
        }
        const QStringList drawn = drawnStopNames().mid(before);
        if (drawn.size() != 2 || drawn[0].isEmpty() || drawn[1].isEmpty()) {
            *e = QStringLiteral("the drawn stops read ") + drawn.join(QStringLiteral(", "));
            return false;
        }
        // Saved, the editor gives way to the tour's page, read anew with the drawn stops.
        if (!(click(QStringLiteral("confirm-drawn-tour"), e) && gone(QStringLiteral("tour-map-editor"), e)
                && click(QStringLiteral("save-tour"), e) && gone(QStringLiteral("tour-editor"), e)
                && opened(QStringLiteral("tour-detail"), e)))
            return false;
        if (!driver->waitUntil([&] { return showsTourStop(4); })) {
            // Whether the save lost the stops or the page shows a tour read before it.
            *e = QStringLiteral(
                "after saving, the tour's page shows fewer than four stops; the backend holds %1")
                     .arg(storedTourStopNames(*server, email).join(QStringLiteral(", ")));
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const QStringList stored = storedTourStopNames(*server, email);
            if (stored.contains(drawn[0]) && stored.contains(drawn[1]))
                break;
            if (waited.elapsed() > 10000) {
                *e = QStringLiteral("the backend holds the stops %1, not %2")
                         .arg(stored.join(QStringLiteral(", ")), drawn.join(QStringLiteral(", ")));
                return false;
            }
            QThread::msleep(100);
        }
        // The tour's page, opened again from the list, shows them too.
        if (!(back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")))
                && click(WalkDriver::prefixed(QStringLiteral("tour-list-name-")), e)
                && opened(QStringLiteral("tour-detail"), e)))
            return false;
        if (!driver->waitUntil([&] { return showsTourStop(4); })) {
            *e = QStringLiteral("the tour's page shows fewer than four stops");
            return false;
        }
        return back(e) && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // Unsaved edits are not thrown away without a word: Escape asks, "Keep editing" stays.
    ASSERT_TRUE(step("unsaved edits ask before they go", [&](QString* e) {
        if (!(click(QStringLiteral("home-tab-button-locations"), e)
                && click(QJsonObject { { QStringLiteral("name"), QStringLiteral("place-row-header") },
                             { QStringLiteral("within"), QStringLiteral("location-") + seeded.placeId } },
                    e)
                && opened(QStringLiteral("place-detail"), e) && click(QStringLiteral("detail-edit"), e)
                && opened(QStringLiteral("place-editor"), e)
                && driver->type(QStringLiteral("place-name"), QStringLiteral("Duomo, edited"), e)
                && driver->key(QStringLiteral("Escape"), e)
                && click(QStringLiteral("discard-changes-keep"), e)
                && gone(QStringLiteral("discard-changes-dialog"), e)))
            return false;
        if (driver->find(WalkDriver::named(QStringLiteral("place-editor"))).isEmpty()) {
            *e = QStringLiteral("the editor closed although the user kept editing");
            return false;
        }
        // Back in the field (the virtual display gives focus back to no one), then away without saving.
        return driver->type(QStringLiteral("place-name"), QStringLiteral("Duomo, edited again"), e)
            && driver->key(QStringLiteral("Escape"), e) && click(QStringLiteral("discard-changes-discard"), e)
            && gone(QStringLiteral("place-editor"), e) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));

    // Out and in again; the new session is restored after a restart too.
    ASSERT_TRUE(step("sign out", [&](QString* e) {
        return click(QStringLiteral("account-button"), e) && click(QStringLiteral("account-sign-out"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("email-auth-page")), 15000);
    }));
    ASSERT_TRUE(step("sign in", [&](QString* e) {
        return driver->type(QStringLiteral("email-auth-email"), email, e)
            && driver->type(QStringLiteral("email-auth-password"), kPassword, e)
            && click(QStringLiteral("email-auth-submit"), e) && signedInHome(e);
    }));
    // This program has been through every page in every language: it quits, and starts again.
    ASSERT_TRUE(
        step("quit and start again after signing in", [&](QString* e) { return restart(e, Ending::quit); }));

    // A large archive: 10,000 more places, written from elsewhere, reach the map after a restart.
    // The window keeps answering while the page takes them, the page draws them with the countries'
    // names, and a place shows its name under the pointer.
    QString sqlError;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("insert into public.places (owner_id, name, latitude, longitude, visit_status) "
                       "select u.id, 'Walk place ' || i, -50 + ((i * 7919) % 8000) / 100.0, -179 + ((i * "
                       "104729) % 35800) / 100.0, "
                       "case when i % 2 = 0 then 'wish' else 'visited' end "
                       "from auth.users u, generate_series(1, 9999) i where u.email = '%1' "
                       // One far from the others, in the north, where the pointer can meet it alone.
                       "union all select u.id, 'Lone walk place', 62, 100, 'wish' from auth.users u where "
                       "u.email = '%1'")
            .arg(email),
        &sqlError))
        << sqlError.toStdString();
    // Beside them, a long expense group (1,000 expenses of the walker's group) and a long tour (100
    // stops at those places), each opened below.
    const QString longTourId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(server->runSql(
        QStringLiteral(
            "insert into public.journey_entries (id, group_id, entry) "
            "select s.id, g.id, jsonb_build_object('id', s.id::text, 'kind', 'expense', 'title', 'Walk "
            "expense ' || s.i, "
            "  'date', '2026-05-' || lpad((1 + s.i % 28)::text, 2, '0'), 'amount', 100 + s.i, "
            "'original_currency', 'EUR', "
            "  'actor_id', g.owner_id::text, 'status', 'confirmed', "
            "  'payers', jsonb_build_array(jsonb_build_object('member', g.owner_id::text, 'amount', 100 + "
            "s.i)), "
            "  'shares', jsonb_build_object(g.owner_id::text, 100 + s.i)) "
            "from (select gen_random_uuid() as id, i from generate_series(1, 1000) i) s, "
            "public.journey_groups g where g.id = '%2';"
            "update public.journey_groups set revision = revision + 1 where id = '%2';"
            "insert into public.tours (id, owner_id, name, duration_days, mode) "
            "select '%3', u.id, 'Long walk tour', 5, 'walking' from auth.users u where u.email = '%1';"
            "insert into public.tour_stops (tour_id, owner_id, name, latitude, longitude, place_id, day, "
            "position, stop_key) "
            "select '%3', p.owner_id, p.name, p.latitude, p.longitude, p.id, 1 + (p.n - 1) / 20, p.n - 1, "
            "'s' || p.n "
            "from (select row_number() over (order by name) as n, * from public.places "
            "      where name like 'Walk place %%' and owner_id = (select id from auth.users where email = "
            "'%1')) p "
            "where p.n <= 100;")
            .arg(email, seeded.groupId, longTourId),
        &sqlError))
        << sqlError.toStdString();
    QElapsedTimer sinceLoad;
    ASSERT_TRUE(step("map with 10,000 places", [&](QString* e) {
        if (!restart(e))
            return false;
        if (!click(QStringLiteral("home-tab-button-map"), e) || !opened(QStringLiteral("home-tab-map"), e))
            return false;
        QElapsedTimer waited;
        waited.start();
        int markers = 0;
        QString notYet; // the page may still be loading
        while ((markers = mapScript(QStringLiteral("return orvanta.page.markerCount();"), &notYet).toInt())
            < 10002) {
            // A loaded two-core machine takes a while to hand 10,000 places to the page.
            if (waited.elapsed() > 150000) {
                *e = QStringLiteral("the map holds %1 of 10,002 places %2").arg(markers).arg(notYet);
                return false;
            }
            QThread::msleep(200);
        }
        // The archive was read whole before the page held all of it: its age counts from here at
        // the latest.
        sinceLoad.start();
        // The camera comes back where the last session left it, a city found by the search perhaps:
        // the user zooms out to the whole archive.
        mapScript(QStringLiteral("orvanta.page.showAllPlaces(); return true;"), e);
        const QJsonArray labels = mapScript(
            QStringLiteral("await orvanta.page.whenDrawn(); return orvanta.page.drawnLabels();"), e)
                                      .toArray();
        if (!std::any_of(labels.begin(), labels.end(), [](const QJsonValue& label) {
                return label[QStringLiteral("kind")] == QLatin1String("country")
                    && !label[QStringLiteral("text")].toString().isEmpty();
            })) {
            *e = QStringLiteral("no country's name on the map (%1 labels, zoom %2)")
                     .arg(labels.size())
                     .arg(mapScript(QStringLiteral("return orvanta.page.zoom();"), e).toDouble());
            return false;
        }
        // A place drawn on its own, clear of others, so that the pointer meets only it. The page may
        // still be settling its scene on a loaded machine: look again until one stands alone. The
        // lone place is the northernmost, so a view fitted to all places may hold it at its very
        // edge: then the map is dragged to bring it in.
        QJsonObject alone;
        QElapsedTimer looking;
        looking.start();
        while (alone.isEmpty() && e->isEmpty() && looking.elapsed() < 30000) {
            if (looking.elapsed() > 0)
                QThread::msleep(500);
            alone = mapScript(QStringLiteral(R"(
            await orvanta.page.whenDrawn();
            const items = orvanta.page.drawnItems();
            for (const item of items) {
              if (!item.entry) continue;
              if (items.some((other) => other !== item && Math.abs(other.sx - item.sx) < 40 && Math.abs(other.sy - item.sy) < 40)) continue;
              const at = orvanta.page.markerPosition(item.entry.id, item);
              if (at && at.x > 20 && at.y > 20 && at.x < innerWidth - 20 && at.y < innerHeight - 20)
                return { name: item.entry.name, x: Math.round(at.x), y: Math.round(at.y) };
            }
            const lone = items.find((item) => item.entry && item.entry.name === 'Lone walk place');
            const at = lone && orvanta.page.markerPosition(lone.entry.id, lone);
            if (at)
              orvanta.page.pan(at.x - innerWidth / 2, at.y - innerHeight / 2);
            return null;)"),
                e)
                        .toObject();
        }
        if (alone.isEmpty()) {
            if (e->isEmpty()) {
                // What the page drew instead, for the reader of a failure.
                const QJsonValue drawn = mapScript(QStringLiteral(R"(
            const items = orvanta.page.drawnItems();
            const lone = items.find((item) => item.entry && item.entry.name === 'Lone walk place');
            return JSON.stringify({ items: items.length, places: items.filter((item) => item.entry).length,
              zoom: orvanta.page.zoom(), width: innerWidth, height: innerHeight, stats: orvanta.page.stats(),
              lone: lone ? orvanta.page.markerPosition(lone.entry.id, lone) : null });)"),
                    e);
                *e = QStringLiteral("no place drawn on its own: ") + drawn.toString();
            }
            return false;
        }
        const QString name = alone[QStringLiteral("name")].toString();
        QString shown;
        QElapsedTimer hovering;
        hovering.start();
        while (shown != name && hovering.elapsed() < 60000) {
            for (int offset : { 2, 0 })
                driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("hover") },
                    { QStringLiteral("name"), QStringLiteral("home-tab-map") },
                    { QStringLiteral("page"), true },
                    { QStringLiteral("x"), alone[QStringLiteral("x")].toInt() + offset },
                    { QStringLiteral("y"), alone[QStringLiteral("y")].toInt() } });
            QThread::msleep(100);
            shown = mapScript(QStringLiteral("return orvanta.page.tooltipText();"), e).toString();
        }
        if (shown != name) {
            *e = QStringLiteral("the pointer over \"%1\" shows \"%2\"").arg(name, shown);
            return false;
        }
        return true;
    }));

    // Ordinary use of the large archive reads it once: the long group and the long tour open, and
    // a tab switch once the data is older than 30 seconds asks only what changed.
    const qsizetype printedAfterLoad = driver->output().size();
    ASSERT_TRUE(step("long group and long tour", [&](QString* e) {
        return driver->key(QStringLiteral("Ctrl+N"), e) && opened(QStringLiteral("add-menu"), e)
            && click(QStringLiteral("add-menu-expenses"), e)
            && opened(QStringLiteral("journey-groups-page"), e)
            && click(QStringLiteral("journey-open-") + seeded.groupId, e)
            && opened(QStringLiteral("journey-group-page"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("journey-section-0")), 30000) && back(e)
            && gone(QStringLiteral("journey-group-page"), e) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")))
            && click(QStringLiteral("home-tab-button-tours"), e)
            && click(QStringLiteral("tour-list-name-") + longTourId, e)
            && opened(QStringLiteral("tour-detail"), e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("tour-stop-s1")), 30000) && back(e)
            && driver->waitFor(WalkDriver::named(QStringLiteral("home-navigation")));
    }));
    ASSERT_TRUE(step("stale tab switch without a full download", [&](QString* e) {
        // Stale: 30 seconds after the load, or after a catch-up that closing the group started.
        if (driver->output().mid(printedAfterLoad).contains("Places: "))
            QThread::msleep(31000);
        else if (sinceLoad.elapsed() < 31000)
            QThread::msleep(31000 - sinceLoad.elapsed());
        const qsizetype printedBeforeSwitch = driver->output().size();
        if (!(click(QStringLiteral("home-tab-button-locations"), e)
                && opened(QStringLiteral("home-tab-locations"), e)))
            return false;
        driver->waitUntil(
            [&] { return driver->output().mid(printedBeforeSwitch).contains("Places: "); }, 20000);
        const QByteArray printed = driver->output().mid(printedAfterLoad);
        if (!driver->output().mid(printedBeforeSwitch).contains("Places: ")) {
            *e = QStringLiteral("the stale tab switch brought nothing up to date:\n")
                + QString::fromUtf8(printed.right(3000));
            return false;
        }
        if (printed.contains("Loading every place")) {
            *e = QStringLiteral("the archive was read whole again:\n")
                + QString::fromUtf8(printed.right(3000));
            return false;
        }
        if (!printed.contains("Asking what changed among the places")) {
            *e = QStringLiteral("the stale tab switch asked nothing:\n")
                + QString::fromUtf8(printed.right(3000));
            return false;
        }
        return click(QStringLiteral("home-tab-button-map"), e) && opened(QStringLiteral("home-tab-map"), e);
    }));
    // Switching away from the window and back, then dragging the map, hands the page nothing: the
    // scene did not change, and 10,000 places read again would stall the drag.
    ASSERT_TRUE(step("map refocus and drag", [&](QString* e) {
        const auto updates = [&] {
            return mapScript(
                QStringLiteral("await orvanta.page.whenDrawn(); return orvanta.page.stats().updates;"), e)
                .toInt(-1);
        };
        const int before = updates();
        if (before < 0)
            return false;
        const QJsonObject refocused
            = driver->call(QJsonObject { { QStringLiteral("op"), QStringLiteral("refocus") } });
        if (!refocused.value(QStringLiteral("ok")).toBool()) {
            *e = QStringLiteral("refocus: ") + refocused.value(QStringLiteral("error")).toString();
            return false;
        }
        for (int i = 0; i < 5; ++i) {
            mapScript(QStringLiteral("orvanta.page.pan(40, 10); return true;"), e);
            QThread::msleep(100);
        }
        // The camera's report and anything the window's events set off have had their turn.
        QThread::msleep(1000);
        const int after = updates();
        if (after != before) {
            *e = QStringLiteral("a refocus and a drag sent the page %1 scene(s) (refocus answered %2)")
                     .arg(after - before)
                     .arg(QString::fromUtf8(QJsonDocument(refocused).toJson(QJsonDocument::Compact)));
            return false;
        }
        return e->isEmpty();
    }));

    std::printf("walk: quit\n");
    std::fflush(stdout);
    QString quitError;
    ASSERT_TRUE(quit(&quitError)) << quitError.toStdString() << "\nprinted:\n"
                                  << driver->output().right(4000).toStdString();
}
