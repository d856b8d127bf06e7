// AI requests through the data layer and the automatic web information of new places.
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "services/automatic_place_information.h"
#include "services/gallery_importer.h"
#include "support/travel_support.h"

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// Adds a consent question that the test answers by hand. The consent object calls back into the
// fixture, which counts the question and waits on answer; the test then completes answer, or
// stores the consent beforehand with allow().
struct AiFixture : TravelFixture {
    MemoryPreferences preferences;
    int asked = 0;
    // Empty until the first question. Each question replaces it, so it belongs to the latest one.
    std::optional<Completion<bool>> answer;
    std::shared_ptr<AiDataConsent> consent;

    void SetUp() override
    {
        // The base set-up has to come first, because the lines below hand the consent object to
        // the store it prepares.
        TravelFixture::SetUp();
        consent = std::make_shared<AiDataConsent>(
            &preferences,
            [this]() -> QCoro::Task<bool> {
                ++asked;
                answer.emplace();
                // The copy shares its result with the member, so setting a value on answer resumes
                // this wait. As a local of the coroutine it also stays valid if a later question
                // replaces answer.
                Completion<bool> waiting = *answer;
                co_return co_await waiting;
            },
            [this]() -> std::optional<QString> { return store->currentUserId(); });
        store->setAiConsent(consent);
    }

    // Writes the stored consent for kUser directly, so no question is raised and asked keeps its
    // value. The key is built from the user, so the consent belongs to that account.
    void allow() { await(preferences.setBool(AiDataConsent::key(kUser), true)); }
};

TEST_F(AiFixture, SeaRoutesGoOutWithoutAskingAndEveryRequestIsJournaled)
{
    replyJson(QStringLiteral("POST /functions/v1/orvanta-ai"), J(R"({"result":{"route":[1,2]},"usage":3})"));
    const Json request = J(R"({"action":"marine_route","from_port":"Genova","to_port":"Olbia"})");
    // The caller gets the content of "result" alone; "usage" and the envelope are dropped.
    EXPECT_EQ(await(store->aiRequest(request)), J(R"({"route":[1,2]})"));
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(requestJson(sent[0]).dump(), request.dump())
        << "the body is the request as given, key order included";
    EXPECT_EQ(QString::fromUtf8(sent[0].header("Authorization")), "Bearer access-1");
    // The last part of an entry is a journal name, not always the action: marine_route and
    // tour_compose are both recorded as "ai", while place_info keeps its own name.
    EXPECT_EQ(entries(), (QStringList { "ai/started/ai", "ai/completed/ai" }));

    journal.clear();
    // The consent is stored up front because nothing in this test would complete a question.
    allow();
    await(store->aiRequest(J(R"({"action":"tour_compose","days":2})")));
    await(store->aiRequest(J(R"({"action":"place_info","name":"Duomo"})")));
    EXPECT_EQ(entries(),
        (QStringList {
            "ai/started/ai", "ai/completed/ai", "ai/started/place_info", "ai/completed/place_info" }));
}

TEST_F(AiFixture, OtherActionsWaitForTheConsentQuestion)
{
    replyJson(QStringLiteral("POST /functions/v1/orvanta-ai"), J(R"({"result":{"place":"Duomo"}})"));
    // The task runs as far as the question when it is created, before it is awaited. That is why
    // asked is already 1 on the next check and the empty sent list means something.
    QCoro::Task<Json> photo
        = store->aiRequest(J(R"({"action":"photo","language":"it","image":"data:image/jpeg;base64,AA=="})"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sent.empty()) << "nothing leaves before the user allowed it";
    answer->setValue(true);
    EXPECT_EQ(await(std::move(photo)), J(R"({"place":"Duomo"})"));
    // The "started" entry belongs to the time after the answer; a refusal, as below, leaves the
    // journal empty.
    EXPECT_EQ(entries(), (QStringList { "ai/started/photo", "ai/completed/photo" }));

    journal.clear();
    sent.clear();
    // A store without a consent object must treat the request as declined, not as allowed.
    store->setAiConsent(nullptr);
    EXPECT_FALSE(failureOf<AiConsentDeclined>(store->aiRequest(J(R"({"action":"shared_place","text":"x"})")))
                     .isEmpty());
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(journal.empty()) << "a declined request never started";
}

TEST_F(AiFixture, AReplyWithoutAResultObjectIsATypeError)
{
    allow();
    // Three ways to lack a result object: "result" is text, the reply is an array, and the member
    // is absent. In each case the request had started, so the journal shows a start and a failure.
    for (const char* body : { R"({"result":"text"})", R"([1])", R"({"answer":{}})" }) {
        journal.clear();
        replyJson(QStringLiteral("POST /functions/v1/orvanta-ai"), J(body));
        EXPECT_FALSE(failureOf<TypeError>(store->aiRequest(J(R"({"action":"shared_place"})"))).isEmpty())
            << body;
        EXPECT_EQ(entries(), (QStringList { "ai/started/shared_place", "ai/failed/shared_place!" }));
    }
    // The last malformed reply is still installed and would give a TypeError. Getting the
    // AuthError instead shows that the missing sign-in is noticed before a reply is read.
    signOut();
    EXPECT_EQ(failureOf<AuthError>(store->aiRequest(J(R"({"action":"marine_ports"})"))), "Sign in required");
}

// --- the queue ---

SavedPlace pendingPlace(const QString& id, const char* language = "it")
{
    SavedPlace place;
    place.id = id;
    place.name = QStringLiteral("Place ") + id;
    place.point = PlacePoint { 45.0, 9.0 };
    // The marker with status "pending" is what makes the queue accept a place. No provider or
    // import metadata is set, so the place counts as made by hand.
    place.webInfo = Json { { "_automatic_information",
        { { "version", 1 }, { "status", "pending" }, { "language", language } } } };
    return place;
}

// Runs the queue without network or store. A job passes through the fetcher, which records the id
// in started and waits on requests, then through the writer, which records it in persisted, and
// reaches published if a row came back. Tests steer it by completing requests, moving the clock or
// changing owner.
struct QueueFixture : ::testing::Test {
    FakeClock clock { QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC) };
    // The queue reads this through a callback, so a test can change the user in the middle of a
    // request without telling the queue.
    std::optional<QString> owner = QStringLiteral("u1");
    std::map<QString, Completion<Json>> requests; // by place id, in flight
    QStringList started;
    std::vector<std::pair<PlaceInformationJob, Json>> persisted;
    QStringList published;
    bool rowMatches = true; // false: the guarded write finds the place changed
    std::unique_ptr<AutomaticPlaceInformation> queue;
    StoreSubscription updates;

    void SetUp() override
    {
        queue = std::make_unique<AutomaticPlaceInformation>([this] { return owner; },
            [this](PlaceInformationJob job) -> QCoro::Task<Json> {
                const QString id = *job.place.id;
                started << id;
                // A new Completion for each request matters when a place is fetched twice: the
                // earlier one is already completed and would answer the second request at once.
                requests[id] = Completion<Json>();
                Completion<Json> reply = requests[id];
                co_return co_await reply;
            },
            [this](PlaceInformationJob job, Json document) -> QCoro::Task<std::optional<SavedPlace>> {
                // Recorded before the row check, so persisted counts attempts to write, including
                // those that match no row.
                persisted.emplace_back(job, document);
                if (!rowMatches)
                    co_return std::nullopt;
                co_return job.place.withWebInformation(document);
            },
            clock);
        // The subscription is declared after the queue and is therefore destroyed before it.
        updates = queue->listenUpdates([this](const SavedPlace& place) { published << *place.id; });
    }
};

TEST_F(QueueFixture, AtMostTwoRequestsRunInTheOrderThePlacesCame)
{
    for (const char* id : { "a", "b", "c", "d", "e" })
        queue->enqueue(pendingPlace(QLatin1String(id)));
    // Two slots are taken by a and b. When b is answered, its slot passes to c within the same
    // call, so started can be checked straight away.
    EXPECT_EQ(started, (QStringList { "a", "b" }));
    requests["b"].setValue(J(R"({"phone":"+39 02 1"})"));
    EXPECT_EQ(started, (QStringList { "a", "b", "c" }));
    ASSERT_EQ(persisted.size(), 1u);
    // The reply's own members come first and the marker is appended with its status changed from
    // "pending" to "complete".
    EXPECT_EQ(persisted[0].second.dump(),
        R"({"phone":"+39 02 1","_automatic_information":{"version":1,"status":"complete","language":"it"}})");
    EXPECT_EQ(published, QStringList { "b" });

    // A finished or running place is not queued again; one waiting twice keeps one turn.
    queue->enqueue(pendingPlace("b"));
    queue->enqueue(pendingPlace("a"));
    queue->enqueue(pendingPlace("d"));
    // Running are a and c, waiting are d and e. The three extra calls added nothing: b is
    // finished, a is running and d already has a turn.
    EXPECT_EQ(queue->pendingCount(), 2);
    // A failed request frees its slot just as an answered one does, so d starts here and e after c
    // is answered. The failure of a is the second write, hence index 1 below.
    requests["a"].setError(std::make_exception_ptr(StateError(QStringLiteral("Account changed"))));
    requests["c"].setValue(J("{}"));
    EXPECT_EQ(started, (QStringList { "a", "b", "c", "d", "e" }));
    EXPECT_EQ(persisted[1].second["_automatic_information"]["status"], "failed");
    EXPECT_EQ(persisted[1].second.size(), 1u) << "a failure stores only the marker";
}

// Each place misses one condition: an import provider, import metadata, a marker that is already
// complete, no id, or no marker at all. The final call has a good place but no signed-in user.
TEST_F(QueueFixture, OnlyHandMadePlacesWaitingForInformationAreQueued)
{
    SavedPlace imported = pendingPlace("i1");
    imported.provider = QStringLiteral("import_csv");
    SavedPlace withMetadata = pendingPlace("i2");
    withMetadata.importMetadata = J(R"({"photo_links":[]})");
    SavedPlace complete = pendingPlace("i3");
    complete.webInfo["_automatic_information"]["status"] = "complete";
    SavedPlace unsaved = pendingPlace("i4");
    unsaved.id.reset();
    for (const SavedPlace& place : { imported, withMetadata, complete, unsaved, SavedPlace {} })
        queue->enqueue(place);
    owner.reset();
    queue->enqueue(pendingPlace("i5"));
    // With free slots a job starts inside enqueue, so an empty list means that the places were
    // refused and are not just waiting.
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(QueueFixture, ARequestTakingLongerThan65SecondsEndsAsFailed)
{
    queue->enqueue(pendingPlace("slow", "zh_Hans_CN"));
    // The clock counts milliseconds: 64,999 is still in time, and one more reaches 65,000, where
    // the queue gives up and writes the failed marker.
    clock.advance(64999);
    EXPECT_TRUE(persisted.empty());
    clock.advance(1);
    ASSERT_EQ(persisted.size(), 1u);
    // The marker also carries the resolved language: "zh_Hans_CN" is stored as "zh-Hans".
    EXPECT_EQ(persisted[0].second.dump(),
        R"({"_automatic_information":{"version":1,"status":"failed","language":"zh-Hans"}})");
    // The answer that comes at 70 seconds is too late to be written.
    clock.advance(5000);
    requests["slow"].setValue(J(R"({"phone":"+39 02 1"})"));
    EXPECT_EQ(persisted.size(), 1u);
    // A failed document is published as well, and the late answer adds no second update.
    EXPECT_EQ(published, QStringList { "slow" });
}

TEST_F(QueueFixture, APlaceChangedDuringItsRequestIsQueuedAgainByTheNextLoad)
{
    rowMatches = false;
    queue->enqueue(pendingPlace("renamed"));
    requests["renamed"].setValue(J(R"({"phone":"+39 02 1"})"));
    ASSERT_EQ(persisted.size(), 1u);
    EXPECT_TRUE(published.isEmpty());
    // Keys join the user and the place id with a colon. Staying unfinished is what allows the
    // place to be queued again, and the slot must be free too, or repeated mismatches would block
    // the queue.
    EXPECT_FALSE(queue->isFinished(QStringLiteral("u1:renamed")));
    EXPECT_EQ(queue->runningCount(), 0);

    rowMatches = true;
    queue->enqueue(pendingPlace("renamed")); // the next load still reads "pending"
    EXPECT_EQ(started, (QStringList { "renamed", "renamed" }));
}

TEST_F(QueueFixture, AnAnswerTooLargeToStoreIsStoredAsFailed)
{
    // The marker adds 71 bytes of JSON text; the cap is on the whole document.
    const std::string marker
        = R"(,"_automatic_information":{"version":1,"status":"complete","language":"it"}})";
    const std::string opening = R"({"description":")";
    // Room is what the cap leaves for the text itself. The opening takes 16 bytes, the closing
    // quote 1 and the marker with the final brace 76, so a text of n bytes makes a document of n +
    // 93 bytes.
    const std::size_t room = kMaxPlaceInformationBytes - opening.size() - 1 - marker.size();
    const struct {
        const char* name;
        Json reply;
        const char* status;
    } cases[] = {
        { "exactly at the cap", Json { { "description", std::string(room, 'x') } }, "complete" },
        { "one byte over", Json { { "description", std::string(room + 1, 'x') } }, "failed" },
        { "over in multi-byte text",
            Json { { "description",
                [&] {
                    std::string text;
                    // Each character takes two bytes, so room / 2 + 1 of them exceed room in bytes
                    // while being only about half as many characters. A cap counted in characters
                    // would wrongly accept this text.
                    for (std::size_t i = 0; i < room / 2 + 1; ++i)
                        text += "\xc3\xa8";
                    return text;
                }() } },
            "failed" },
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each row needs its own id, because a finished place is not queued again. The index is
        // raised here, so below it equals the number of writes expected so far.
        const QString id = QStringLiteral("big") + QString::number(index++);
        queue->enqueue(pendingPlace(id));
        requests[id].setValue(c.reply);
        ASSERT_EQ(persisted.size(), std::size_t(index)) << c.name;
        const Json& written = persisted.back().second;
        EXPECT_EQ(written["_automatic_information"]["status"], c.status) << c.name;
        // A complete document has the description and the marker; a failed one keeps the marker
        // alone, so the oversized text is gone.
        EXPECT_EQ(written.size(), std::string(c.status) == "complete" ? 2u : 1u) << c.name;
        EXPECT_LE(dumpJson(written).toUtf8().size(), kMaxPlaceInformationBytes) << c.name;
    }
}

TEST_F(QueueFixture, WithoutConsentThePlaceKeepsWaitingAndNothingIsWritten)
{
    queue->enqueue(pendingPlace("later"));
    // A missing consent is not a failure of the request. Storing "failed" would end the place's
    // turn for good, so the queue writes nothing, frees the slot and accepts the place again
    // later.
    requests["later"].setError(std::make_exception_ptr(AiConsentDeclined()));
    EXPECT_TRUE(persisted.empty());
    EXPECT_FALSE(queue->isFinished(QStringLiteral("u1:later")));
    EXPECT_EQ(queue->runningCount(), 0);

    queue->enqueue(pendingPlace("later"));
    requests["later"].setValue(J(R"({"opening_hours":"9-17"})"));
    ASSERT_EQ(persisted.size(), 1u);
    EXPECT_EQ(persisted[0].second["_automatic_information"]["status"], "complete");
}

TEST(PlaceInformationDocument, OnlyNewHandMadePlacesStartPending)
{
    SavedPlace manual;
    manual.name = QStringLiteral(" Duomo ");
    manual.point = PlacePoint { 45, 9 };
    SavedPlace oneCharacter = manual;
    // Blanks around the name do not count: this one shrinks to "D" and is too short, while " Duomo
    // " still qualifies.
    oneCharacter.name = QStringLiteral("  D  ");
    SavedPlace stored = manual;
    stored.id = QStringLiteral("p1");
    SavedPlace imported = manual;
    imported.provider = QStringLiteral("import_gpx");
    SavedPlace withMetadata = manual;
    withMetadata.importMetadata = J(R"({"source_rating":4})");
    SavedPlace filled = manual;
    filled.webInfo = J(R"({"phone":"+39 02 123456"})");
    // An expected "{}" means that no marker is set, so the queue will pass the place over. A
    // document the place already has is returned unchanged.
    const struct {
        const char* name;
        SavedPlace place;
        QString tag;
        Json expected;
    } cases[] = {
        { "new manual place", manual, "pt_BR",
            J(R"({"_automatic_information":{"version":1,"status":"pending","language":"pt"}})") },
        { "unknown language", manual, "xx",
            J(R"({"_automatic_information":{"version":1,"status":"pending","language":"en"}})") },
        { "one character", oneCharacter, "it", J("{}") },
        { "stored place", stored, "it", J("{}") },
        { "import provider", imported, "it", J("{}") },
        { "import metadata", withMetadata, "it", J("{}") },
        { "own document", filled, "it", filled.webInfo },
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialPlaceInformation(c.place, c.tag).dump(), c.expected.dump()) << c.name;
}

TEST_F(QueueFixture, AChangeOfUserStopsWritingAndDropsTheOldUsersWaitingJobs)
{
    for (const char* id : { "a", "b", "c" })
        queue->enqueue(pendingPlace(QLatin1String(id)));
    // At this point a and b are running and c is waiting. The queue notices the change when a's
    // reply arrives: the reply is not written, and c is dropped instead of taking the free slot.
    owner = QStringLiteral("u2");
    requests["a"].setValue(J(R"({"phone":"1"})"));
    EXPECT_TRUE(persisted.empty());
    EXPECT_EQ(started, (QStringList { "a", "b" })) << "c belonged to the user who left";
    EXPECT_EQ(queue->pendingCount(), 0);
    EXPECT_FALSE(queue->isFinished(QStringLiteral("u1:a")));
}

TEST(PlaceInformationJob, TheMarkerLanguageIsResolvedToAnInterfaceLanguage)
{
    // Region suffixes are cut off, "iw" is the older code for Hebrew, and plain "zh" means the
    // simplified script. Traditional Chinese, unsupported codes and values that are not text fall
    // back to English.
    const struct {
        Json language;
        QString code;
    } cases[] = { { "it", "it" }, { "pt_BR", "pt" }, { "iw", "he" }, { "zh-Hant-TW", "en" },
        { "zh", "zh-Hans" }, { "sw", "en" }, { 5, "en" }, { nullptr, "en" } };
    for (const auto& c : cases)
        EXPECT_EQ(automaticInformationLanguage(c.language), c.code) << c.language.dump();
    EXPECT_EQ(automaticInformationStatus(J(R"({"_automatic_information":{"status":"pending"}})")), "pending");
    // A marker that is not an object has no status, even if its text reads "pending".
    EXPECT_EQ(automaticInformationStatus(J(R"({"_automatic_information":"pending"})")), std::nullopt);
}

// --- the store's fetcher and guarded write ---

TEST_F(AiFixture, TheBackgroundRequestNeverAsksAndWaitsForConsentWithoutWriting)
{
    SavedPlace place = pendingPlace("p1");
    place.address = QStringLiteral("Piazza del Duomo");
    place.city = QStringLiteral("  ");
    place.country = QStringLiteral("IT");
    // The write has a reply ready, so a write made by mistake would show up in sent.
    replyJson(QStringLiteral("PATCH /rest/v1/places"), J("[]"));

    store->automaticInformation().enqueue(place);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(sent.empty()) << "neither an AI request nor a write without consent";
    EXPECT_FALSE(store->automaticInformation().isFinished(kUser + ":p1"));

    // With consent: the request names the place and joins the non-blank address parts.
    allow();
    sent.clear();
    replyJson(QStringLiteral("POST /functions/v1/orvanta-ai"), J(R"({"result":{"phone":"+39 02"}})"));
    store->automaticInformation().enqueue(pendingPlace("p2"));
    SavedPlace third = pendingPlace("p3");
    third.address = QStringLiteral("Piazza del Duomo");
    third.country = QStringLiteral("IT");
    store->automaticInformation().enqueue(third);
    // Writes are in the sent list too, and p2 has its own request, so the search goes by path and
    // by name.
    const auto body = std::find_if(sent.begin(), sent.end(), [](const HttpRequest& r) {
        return r.url.path() == "/functions/v1/orvanta-ai" && requestJson(r)["name"] == "Place p3";
    });
    ASSERT_NE(body, sent.end());
    EXPECT_EQ(requestJson(*body).dump(),
        R"({"action":"place_info","language":"it","name":"Place p3","address":"Piazza del Duomo, IT","latitude":45.0,"longitude":9.0})");
    EXPECT_TRUE(journal.empty()) << "the background request is not journaled";
}

TEST_F(AiFixture, TheGuardedWriteLeavesEditedPlacesAloneAndFillsOnlyAnEmptyDescription)
{
    allow();
    SavedPlace place = pendingPlace("p1");
    place.address = QStringLiteral("Via Roma 1");
    // Builds the row the database returns after a write: the place with the given document and a
    // description chosen by the test. It is wrapped in an array because the reply to a PATCH is a
    // list of the matching rows.
    const auto storedRow = [&](const Json& webInfo, const char* description) {
        Json row = place.withWebInformation(webInfo).toJson();
        row["id"] = "p1";
        row["description"] = description;
        return Json::array({ row });
    };
    const Json information = J(R"({"description":"Gothic cathedral","phone":"1"})");
    replyJson(QStringLiteral("POST /functions/v1/orvanta-ai"), Json { { "result", information } });
    Json written = information;
    written["_automatic_information"] = J(R"({"version":1,"status":"complete","language":"it"})");
    // The first write returns an empty description, which leads to the second write; that one
    // returns the filled row.
    replySequence(QStringLiteral("PATCH /rest/v1/places"),
        { FakeHttpTransport::json(200, storedRow(written, "")),
            FakeHttpTransport::json(200, storedRow(written, "Gothic cathedral")) });
    std::vector<SavedPlace> updates;
    StoreSubscription listening = store->automaticInformation().listenUpdates(
        [&](const SavedPlace& updated) { updates.push_back(updated); });

    store->automaticInformation().enqueue(place);
    // One AI request and two writes: first the document, then the description.
    ASSERT_EQ(sent.size(), 3u);
    // The values the request was based on become filters of the write. If the user has changed the
    // name, the address or the position meanwhile, no row matches and the edit stays untouched.
    const QString guard = QStringLiteral(
        "PATCH /rest/v1/places?id=eq.p1&owner_id=eq.%1&name=eq.Place p1&address=eq.Via Roma 1"
        "&latitude=eq.45&longitude=eq.9")
                              .arg(kUser);
    // The filter on web_info holds the pending document, so the write applies only while that
    // marker is still in place.
    EXPECT_EQ(describe(sent[1]),
        guard + "&web_info=eq." + dumpJson(place.webInfo)
            + "&select=*,place_collection_memberships(collection_id)");
    EXPECT_EQ(requestJson(sent[1]), (Json { { "web_info", written } }));
    // The second write expects the document just stored and a description that is still empty, so
    // a text entered between the two writes is kept.
    EXPECT_EQ(describe(sent[2]),
        guard + "&description=eq.&web_info=eq." + dumpJson(written)
            + "&select=*,place_collection_memberships(collection_id)");
    EXPECT_EQ(requestJson(sent[2]), J(R"({"description":"Gothic cathedral"})"));
    // Two writes but a single update, which carries the row of the second.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].description, "Gothic cathedral");

    // A description the user wrote meanwhile stays; only the document is written.
    sent.clear();
    updates.clear();
    // A new id is needed because p1 is finished and would not be queued again.
    place.id = QStringLiteral("p2");
    replySequence(QStringLiteral("PATCH /rest/v1/places"),
        { FakeHttpTransport::json(200, storedRow(written, "Mine")) });
    store->automaticInformation().enqueue(place);
    // One AI request and one write: the returned row already has a description, so the second
    // write is left out.
    EXPECT_EQ(sent.size(), 2u);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].description, "Mine");

    // A description of one blank is the user's too.
    sent.clear();
    updates.clear();
    place.id = QStringLiteral("p4");
    replySequence(
        QStringLiteral("PATCH /rest/v1/places"), { FakeHttpTransport::json(200, storedRow(written, " ")) });
    store->automaticInformation().enqueue(place);
    EXPECT_EQ(sent.size(), 2u);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].description, " ");

    // A place renamed meanwhile matches no row: nothing is published and it stays unfinished.
    sent.clear();
    updates.clear();
    place.id = QStringLiteral("p3");
    replySequence(QStringLiteral("PATCH /rest/v1/places"), { FakeHttpTransport::json(200, J("[]")) });
    store->automaticInformation().enqueue(place);
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(store->automaticInformation().isFinished(kUser + ":p3"));
}

// --- gallery import hand-off ---

TEST_F(TravelFixture, AGalleryImportNeedsAProgressCallbackThatReallyIsOne)
{
    EXPECT_EQ(failureOf<ArgumentError>(
                  travel(TravelOperation::importGallery, J(R"({"rows":[{}],"onProgress":"log"})"))),
        "Invalid gallery import progress callback");
    // Callbacks travel as std::any, so the compiler cannot catch a wrong type. A text under the
    // right name must be refused at run time, like the text in the JSON arguments above.
    TravelCallbacks wrong { { QStringLiteral("onProgress"), std::any(QStringLiteral("log")) } };
    EXPECT_EQ(failureOf<ArgumentError>(travel(TravelOperation::importGallery, J(R"({"rows":[{}]})"), wrong)),
        "Invalid gallery import progress callback");
    EXPECT_TRUE(sent.empty());
    // Both refusals are journaled as failed without a "started" entry, since the check comes
    // before the import begins.
    EXPECT_EQ(entries(), (QStringList { "import/failed/gallery_import!", "import/failed/gallery_import!" }));
}

} // namespace
