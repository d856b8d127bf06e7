// The information section on a scripted data layer and a fake launcher: when a lookup may start,
// which replies are used, and what a document shows.
#include "localization_scope.h"
#include "platform/url_launcher.h"
#include "services/ai_data_consent.h"
#include "services/automatic_place_information.h"
#include "services/places_store_fake.h"
#include "toolkit/snackbar.h"
#include "ui/place_pieces/place_information.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Holds each AI request open until the test answers it.
class ScriptedStore : public InMemoryPlacesStore {
public:
    // One entry per request, in the order asked: replies[i] answers aiRequests[i], as long as a
    // test clears both lists together.
    std::vector<Completion<Json>> replies;

    QCoro::Task<Json> aiRequest(Json request) override
    {
        aiRequests.push_back(request);
        replies.emplace_back();
        // Awaits a copy, because the next request may make the vector reallocate. The copy shares
        // its state with the entry in replies, so answering that entry resumes this coroutine.
        Completion<Json> reply = replies.back();
        co_return co_await reply;
    }
};

const Json kPending
    = Json::parse(R"({"_automatic_information":{"version":1,"status":"pending","language":"it"}})");
// The phone number has spaces on purpose: the section shows it without them.
const Json kAnswer = Json::parse(R"({"opening_hours":"Daily 9-19","phone":"+39 02 7202 2656",
    "phone_source":"https://duomomilano.it/c","website":"https://duomomilano.it/",
    "sources":["https://duomomilano.it/c","https://duomomilano.it/"],"checked_at":"2026-03-01T10:00:00Z"})");

// Each test sets up its options and then calls make, which creates the section. Until then section
// is null, and button, label and press must not be used. The store keeps lookups open, the
// launcher notes opened links, and handed collects the documents passed to the host.
struct InformationSection : ::testing::Test {
    QWidget host;
    SnackbarMessenger* messenger = nullptr;
    ScriptedStore store;
    FakeUrlLauncher launcher;
    std::vector<Json> handed; // what onInformation received
    PlaceInformation* section = nullptr;

    void SetUp() override
    {
        installLocalizations(&host);
        host.resize(600, 800);
        messenger = new SnackbarMessenger(&host);
    }

    // Gives a section with no place id and no background queue; tests that need these set them on
    // the result. The name is passed on untouched, so a test can include spaces around it.
    PlaceInformationOptions options(const QString& name, Json information = Json::object())
    {
        PlaceInformationOptions o;
        o.store = &store;
        o.name = name;
        o.address = QStringLiteral("Piazza del Duomo");
        o.point = PlacePoint { 45.4642, 9.1916 };
        o.information = std::move(information);
        o.launcher = &launcher;
        o.onInformation = [this](Json document) -> QCoro::Task<void> {
            handed.push_back(document);
            co_return;
        };
        return o;
    }

    // The host is shown and pending events are run because some tests ask whether a label is
    // visible, which is false for a child of a hidden window.
    void make(PlaceInformationOptions o)
    {
        section = new PlaceInformation(std::move(o), &host);
        section->resize(560, 600);
        host.show();
        QApplication::processEvents();
    }

    // Returns null when the section has no such button. Tests use this to check that something is
    // not offered.
    QAbstractButton* button(const char* key) const
    {
        return section->findChild<QAbstractButton*>(QLatin1String(key));
    }
    QLabel* label(const char* key) const { return section->findChild<QLabel*>(QLatin1String(key)); }
    // Clicking a disabled button does nothing and reports nothing, so tests that need a lookup
    // also check the number of requests. Events are run afterwards so that the effects of the
    // click are there on return.
    void press(const char* key)
    {
        QAbstractButton* target = button(key);
        ASSERT_TRUE(target) << key;
        target->click();
        QApplication::processEvents();
    }
};

// The spaces around "  A  " do not count, so it is still one character. "東京" is two characters
// though six bytes in UTF-8, which shows that characters are counted. The two lines after the
// table switch off the lookup for a name that is long enough.
TEST_F(InformationSection, TheLookupNeedsTwoCharacters)
{
    const struct {
        const char* name;
        bool enabled;
    } names[] = { { "A", false }, { "  A  ", false }, { "Ab", true }, { "東京", true } };
    for (const auto& n : names)
        EXPECT_EQ(placeInformationLookupEnabled(QString::fromUtf8(n.name), false, true), n.enabled) << n.name;
    EXPECT_FALSE(placeInformationLookupEnabled(QStringLiteral("Duomo"), true, true)) << "busy";
    EXPECT_FALSE(placeInformationLookupEnabled(QStringLiteral("Duomo"), false, false)) << "the host saves";
}

// Two things together make the section wait: the pending marker in the document and the queue
// still holding that place id. The test ends the second while the first stays, and the lookup must
// become possible again.
TEST_F(InformationSection, APendingMarkerWaitsOnlyWhileTheBackgroundFillHoldsThePlace)
{
    // A background queue whose one request the test ends; nothing is ever written.
    std::vector<Completion<Json>> automaticReplies;
    // The queue takes its user, its request and its write as functions. The request stays open
    // until the test answers it, and the write returns no place.
    AutomaticPlaceInformation queue([] { return std::optional<QString>(QStringLiteral("u-1")); },
        [&automaticReplies](PlaceInformationJob) -> QCoro::Task<Json> {
            automaticReplies.emplace_back();
            Completion<Json> reply = automaticReplies.back();
            co_return co_await reply;
        },
        [](PlaceInformationJob, Json) -> QCoro::Task<std::optional<SavedPlace>> { co_return std::nullopt; });
    SavedPlace place;
    place.id = QStringLiteral("p-1");
    place.name = QStringLiteral("Duomo");
    place.point = PlacePoint { 45.4642, 9.1916 };
    place.webInfo = kPending;
    queue.enqueue(place);
    ASSERT_TRUE(queue.isUnderWay(QStringLiteral("p-1")));

    PlaceInformationOptions o = options(QStringLiteral("Duomo"), kPending);
    o.placeId = QStringLiteral("p-1");
    // The section asks this queue about placeId, so both have to be set for it to see the fill
    // under way.
    o.automatic = &queue;
    make(o);
    EXPECT_FALSE(section->findChild<QWidget*>(QStringLiteral("place-information-details")))
        << "collapsed at first";
    // This press opens the section and shows progress, but sends no request of its own, so busy()
    // stays false.
    press("recover-place-information");
    EXPECT_TRUE(section->shown());
    EXPECT_FALSE(section->busy());
    EXPECT_TRUE(store.aiRequests.empty()) << "the automatic fill is under way";
    ASSERT_TRUE(label("place-information-progress"));
    EXPECT_EQ(label("place-information-progress")->text(), "Finding place information…");

    // Refused for want of consent: the marker stays pending, but the progress ends and the lookup
    // asks itself.
    ASSERT_EQ(automaticReplies.size(), 1u);
    // Ends the queue's only job with an error. The section has to notice this by itself, since the
    // test hands it no new options.
    automaticReplies[0].setError(std::make_exception_ptr(AiConsentDeclined()));
    QApplication::processEvents();
    EXPECT_FALSE(queue.isUnderWay(QStringLiteral("p-1")));
    EXPECT_FALSE(label("place-information-progress")) << "nobody works on the place any more";
    EXPECT_EQ(label("place-information-hours")->text(), "Hours unavailable for this location.");
    ASSERT_TRUE(button("recover-place-information")->isEnabled());
    press("recover-place-information");
    ASSERT_EQ(store.aiRequests.size(), 1u) << "the lookup really asks";
    EXPECT_TRUE(section->busy());
    // The queue's request went to automaticReplies, so the section's own lookup is the first entry
    // in the store's replies.
    store.replies[0].setValue(kAnswer);
    QApplication::processEvents();
    EXPECT_FALSE(section->busy());
    EXPECT_FALSE(label("place-information-progress")) << "a finished lookup ends its progress";
    EXPECT_EQ(label("place-information-hours")->text(), "Daily 9-19");
}

// Here the document says pending but no queue is given. The marker alone must not stop a lookup,
// or a place whose fill was cut short could never be looked up again.
TEST_F(InformationSection, APendingMarkerLeftBehindDoesNotHoldTheLookupBack)
{
    // Table: a pending marker that no queue holds, on a stored place and on a new one.
    const struct {
        const char* name;
        std::optional<QString> placeId;
    } cases[] = { { "stored place, nobody filling it", QStringLiteral("p-9") }, { "no id", std::nullopt } };
    for (const auto& c : cases) {
        // Both lists are emptied so that index 0 is this round's request.
        store.aiRequests.clear();
        store.replies.clear();
        // Null in the first round, where delete does nothing. Later it removes the previous
        // section from the host, so that only one section is there to be found.
        delete section;
        PlaceInformationOptions o = options(QStringLiteral("Duomo"), kPending);
        o.placeId = c.placeId;
        make(o);
        press("recover-place-information");
        ASSERT_EQ(store.aiRequests.size(), 1u) << c.name;
        store.replies[0].setError(std::make_exception_ptr(std::runtime_error("service")));
        QApplication::processEvents();
        EXPECT_FALSE(section->busy()) << c.name;
        EXPECT_FALSE(label("place-information-progress")) << c.name << ": a failed lookup ends its progress";
        EXPECT_EQ(messenger->currentText(), "AI service unavailable. Check the configuration and try again.")
            << c.name;
    }
}

// Follows one section through a lookup that succeeds, a newer document for the same place, and a
// rename during a second lookup. The first answer is handed to the host and shown, and the last is
// dropped without a trace.
TEST_F(InformationSection, AReplyIsShownOnceTheHostHasItAndDroppedWhenThePlaceChanged)
{
    make(options(QStringLiteral("  Duomo ")));
    press("recover-place-information");
    ASSERT_EQ(store.aiRequests.size(), 1u);
    // Compared as text, so the order of the keys counts as well. The name went in as "  Duomo "
    // and is sent without its spaces.
    EXPECT_EQ(store.aiRequests[0].dump(),
        R"({"action":"place_info","name":"Duomo","address":"Piazza del Duomo","language":"en"})");
    EXPECT_TRUE(section->busy());
    EXPECT_FALSE(button("recover-place-information")->isEnabled());
    EXPECT_EQ(button("recover-place-information")->text(), "Finding place information…");

    store.replies[0].setValue(kAnswer);
    QApplication::processEvents();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], kAnswer);
    EXPECT_FALSE(section->busy());
    EXPECT_EQ(section->documentInView(), kAnswer);
    EXPECT_EQ(label("place-information-hours")->text(), "Daily 9-19");
    // "+39 02 7202 2656" from the answer is shown with its spaces taken out.
    EXPECT_EQ(label("place-information-phone")->text(), "+390272022656");
    ASSERT_TRUE(button("place-information-call"));
    press("place-information-website");
    ASSERT_EQ(launcher.opened().size(), 1);
    EXPECT_EQ(launcher.opened()[0].toString(), "https://duomomilano.it/");

    // A newer document from the host alone keeps the section and its answer.
    PlaceInformationOptions same = options(QStringLiteral("  Duomo "), kPending);
    // Name, address and point are as before and only the document differs, so the section stays
    // open and the looked-up answer wins over the host's pending one.
    section->setOptions(same);
    EXPECT_TRUE(section->shown());
    EXPECT_EQ(section->documentInView(), kAnswer);

    // Renamed while a second lookup runs: the late reply is neither handed over nor shown.
    press("recover-place-information");
    ASSERT_EQ(store.aiRequests.size(), 2u);
    // The new name makes it another place. The section closes and stops being busy at once,
    // although the second request is still open.
    section->setOptions(options(QStringLiteral("Duomo di Milano")));
    EXPECT_FALSE(section->shown());
    EXPECT_FALSE(section->busy());
    EXPECT_FALSE(section->lookedUp());
    // The open request still has to end. Its answer belongs to the old name, so handed stays at
    // one document and no message appears.
    store.replies[1].setValue(Json::parse(R"({"opening_hours":"late"})"));
    QApplication::processEvents();
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_FALSE(section->lookedUp());
    EXPECT_FALSE(messenger->isShowing());
}

// Both failures run on the same section, and after each one the hours it was given must still be
// on show. The host must not receive anything.
TEST_F(InformationSection, AFailedOrOversizedLookupSaysTheServiceIsUnavailable)
{
    make(options(QStringLiteral("Duomo"), Json::parse(R"({"opening_hours":"kept"})")));
    const struct {
        const char* name;
        std::function<void(Completion<Json>&)> answer;
    } failures[] = {
        { "refused",
            [](Completion<Json>& c) { c.setError(std::make_exception_ptr(std::runtime_error("consent"))); } },
        { "larger than 16 KiB",
            [](Completion<Json>& c) {
                // 16 KiB is 16384 bytes, so the 16400 characters of text are over the limit even
                // before the JSON around them is counted.
                c.setValue(Json { { "description", std::string(16400, 'x') } });
            } },
    };
    for (const auto& f : failures) {
        // The message is the same for both failures, so the old one is cleared to make sure that
        // the second one is new.
        messenger->clear();
        press("recover-place-information");
        ASSERT_FALSE(store.replies.empty()) << f.name;
        // Lists are not cleared between rounds, so the newest entry is the one this press opened.
        f.answer(store.replies.back());
        QApplication::processEvents();
        EXPECT_EQ(messenger->currentText(), "AI service unavailable. Check the configuration and try again.")
            << f.name;
        EXPECT_FALSE(section->busy()) << f.name;
        EXPECT_TRUE(handed.empty()) << f.name;
        EXPECT_EQ(label("place-information-hours")->text(), "kept") << f.name;
    }
}

// The table tests the decision without widgets, and the second part tests the tile on screen. The
// lines below pick documents by index, 0, 1 and 8, so a row added in between shifts them.
TEST_F(InformationSection, TheOptionsTileHoldsTheDateSourcesAndDescription)
{
    const struct {
        const char* name;
        const char* document;
        // Says whether the host has a place for a description. The same document gives a tile when
        // this is true and none when it is false.
        bool takesDescription;
        bool options;
        bool dated;
    } cases[] = {
        { "only checked_at", R"({"checked_at":"2026-03-01T10:00:00Z"})", false, true, true },
        { "unparsable date", R"({"checked_at":"last spring"})", false, false, false },
        { "date of the wrong type", R"({"checked_at":1700000000})", false, false, false },
        { "description for the editor", R"({"description":"Gothic"})", true, true, false },
        { "description on the detail page", R"({"description":"Gothic"})", false, false, false },
        { "description as an object", R"({"description":{"text":"Gothic"}})", true, false, false },
        { "a usable source", R"({"sources":["https://a.it"]})", false, true, false },
        { "only unusable sources", R"({"sources":["http://a.it","https://u@b.it"]})", false, false, false },
        { "pending", R"({"_automatic_information":{"status":"pending"}})", false, false, false },
    };
    for (const auto& c : cases) {
        const PlaceInformationView view
            = describePlaceInformation(Json::parse(c.document), false, c.takesDescription);
        EXPECT_EQ(view.options, c.options) << c.name;
        EXPECT_EQ(view.retrievedOn.has_value(), c.dated) << c.name;
    }
    // Progress needs a reason besides the marker: the last argument says that somebody is filling
    // the place. The second argument, a running lookup, is enough by itself, even with an empty
    // document.
    EXPECT_TRUE(describePlaceInformation(Json::parse(cases[8].document), false, false, true).progress);
    EXPECT_FALSE(describePlaceInformation(Json::parse(cases[8].document), false, false, false).progress)
        << "a pending marker nobody works on";
    EXPECT_TRUE(describePlaceInformation(Json::object(), true, false).progress);

    // On screen: only a date still gives the tile, which opens on the date line; without one, no tile.
    make(options(QStringLiteral("Duomo"), Json::parse(cases[0].document)));
    // Makes the launcher refuse links, for the source button pressed further down.
    launcher.setResult(false);
    store.replies.clear();
    press("recover-place-information");
    store.replies[0].setValue(
        Json::parse(R"({"checked_at":"2026-03-01T10:00:00Z","sources":["https://duomo.it/p"]})"));
    QApplication::processEvents();
    ASSERT_TRUE(button("place-information-options"));
    // The date label exists from the start but is hidden until the tile is opened, so visibility
    // is checked and not just presence.
    EXPECT_FALSE(label("place-information-date")->isVisible());
    press("place-information-options");
    ASSERT_TRUE(label("place-information-date")->isVisible());
    EXPECT_EQ(label("place-information-date")->text(), "Retrieved: Mar 1, 2026");
    EXPECT_EQ(label("place-information-phone")->text(), "Phone number unavailable for this location.");
    EXPECT_FALSE(button("place-information-call"));
    ASSERT_TRUE(button("place-information-source"));
    EXPECT_EQ(button("place-information-source")->text(), "duomo.it");
    press("place-information-source");
    EXPECT_EQ(messenger->currentText(), "Operation failed. Try again.") << "the system refused the link";

    // The changed name closes the section and drops the earlier answer, so the next press starts a
    // new lookup.
    section->setOptions(options(QStringLiteral("Duomo Milano"), Json::parse(cases[1].document)));
    press("recover-place-information");
    store.replies.back().setValue(Json::parse(cases[1].document));
    QApplication::processEvents();
    EXPECT_TRUE(section->shown());
    // The document was accepted and the section is open, but a date that cannot be read leaves
    // nothing for the tile to hold.
    EXPECT_FALSE(button("place-information-options"));
}

// The button needs both a name that is not blank and the flag the host passes. The test fails each
// condition once by itself before it meets both.
TEST_F(InformationSection, TheImageSearchNeedsANameAndOpensTheSearchPage)
{
    auto* images
        = new LocationImagesButton(QStringLiteral(" "), QStringLiteral("Via Roma"), true, &launcher, &host);
    host.show();
    auto* search = images->findChild<QAbstractButton*>(QStringLiteral("location-images"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->text(), "View location images");
    EXPECT_FALSE(search->isEnabled());
    images->setPlace(QStringLiteral("Duomo"), QStringLiteral("Via Roma"), false);
    EXPECT_FALSE(search->isEnabled());
    images->setPlace(QStringLiteral("Duomo"), QStringLiteral("Via Roma"), true);
    search->click();
    QApplication::processEvents();
    ASSERT_EQ(launcher.opened().size(), 1);
    // Decoded before comparing, so the space that joins name and address is compared as a plain
    // space, whatever its encoding in the link.
    EXPECT_EQ(launcher.opened()[0].query(QUrl::FullyDecoded), "tbm=isch&q=Duomo Via Roma");
}

} // namespace
