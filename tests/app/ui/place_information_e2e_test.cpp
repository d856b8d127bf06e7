// Web information against the local stand-in backend: the automatic fill of a new place, the
// manual lookup, and a guarded write whose filter carries a document at the size cap.
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "services/automatic_place_information.h"
#include "shared_backend.h"
#include "supabase/client.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;
using supabase::test::J;

namespace {

// A reference to the shared pointer, not a copy, so it shows the backend that is set when a test
// runs. It must be set before memberWithConsent reads the base address through it.
TestBackend*& server = orvanta::testing::sharedBackend();

// The store works on a raw pointer to the client. Members are destroyed in reverse order, so the
// client must stay declared before the store.
struct Member {
    std::unique_ptr<supabase::Client> client;
    std::unique_ptr<SupabasePlacesStore> store;
    MemoryPreferences preferences;
    std::shared_ptr<AiDataConsent> consent;
};

// Signs up a new user and records consent in the preferences. The callback that would ask the user
// answers false, so the stored flag is what allows AI requests. The flag's key contains the user
// id, so sign-up has to come first.
std::unique_ptr<Member> memberWithConsent()
{
    auto member = std::make_unique<Member>();
    member->client = signedUpClient("info").client;
    member->store = std::make_unique<SupabasePlacesStore>(member->client.get(), server->baseUrl());
    // The callback keeps this pointer after the function returns. It stays valid because the
    // Member lives on the heap and only its unique_ptr moves.
    Member* raw = member.get();
    member->consent = std::make_shared<AiDataConsent>(
        &member->preferences, []() -> QCoro::Task<bool> { co_return false; },
        [raw]() -> std::optional<QString> { return raw->store->currentUserId(); });
    await(member->preferences.setBool(AiDataConsent::key(member->client->auth().currentUserId()), true));
    member->store->setAiConsent(member->consent);
    return member;
}

// The shape every place information answer of the stand-in has.
void expectAnswerShape(const Json& document, const char* where)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(document.is_object()) << where;
    EXPECT_TRUE(document["description"].is_string()) << where;
    EXPECT_TRUE(document["sources"].is_array()) << where;
    ASSERT_TRUE(document["checked_at"].is_string()) << where;
    const std::optional<QDateTime> checked = parseIso8601(toQString(document["checked_at"]));
    ASSERT_TRUE(checked) << where;
    EXPECT_EQ(checked->timeSpec(), Qt::UTC) << where;
    // The time may be up to ten minutes off in either direction, which leaves room for clocks that
    // differ.
    EXPECT_LT(std::abs(checked->secsTo(QDateTime::currentDateTimeUtc())), 600) << where;
    for (const char* invented : { "phone", "website", "opening_hours" })
        EXPECT_FALSE(document.contains(invented)) << where << ": " << invented;
}

TEST(PlaceInformationE2E, ANewPlaceIsFilledInAndTheLookupAnswersAlike)
{
    std::unique_ptr<Member> ada = memberWithConsent();
    std::optional<SavedPlace> completed;
    // Subscribed before the save, so that the fill cannot finish unheard. The subscription is kept
    // in a variable to last for the whole test.
    StoreSubscription updates = ada->store->automaticInformation().listenUpdates(
        [&](const SavedPlace& place) { completed = place; });

    SavedPlace place = manualPlace(QStringLiteral("Musei Capitolini"));
    place.address = QStringLiteral("Piazza del Campidoglio 1");
    const SavedPlace saved = await(ada->store->save(place, QStringLiteral("it")));
    // Saving returns before the information is there: the saved place is still marked pending, and
    // the finished one arrives later through the listener.
    EXPECT_EQ(automaticInformationStatus(saved.webInfo), "pending");
    ASSERT_TRUE(spinUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(completed->id, saved.id);
    EXPECT_EQ(automaticInformationStatus(completed->webInfo), "complete");
    EXPECT_EQ(completed->webInfo["_automatic_information"]["language"], "it");
    expectAnswerShape(completed->webInfo, "automatic");
    EXPECT_EQ(completed->description, "Musei Capitolini, Piazza del Campidoglio 1")
        << "an empty description is filled";

    // Loading again shows that the fill was stored, not merely announced.
    const QList<SavedPlace> loaded = await(ada->store->loadPlaces());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(automaticInformationStatus(loaded[0].webInfo), "complete");

    Json request = Json::object();
    request["action"] = "place_info";
    request["name"] = "Musei Capitolini";
    request["address"] = "Piazza del Campidoglio 1";
    request["language"] = "it";
    const Json lookedUp = await(ada->store->aiRequest(request));
    expectAnswerShape(lookedUp, "manual");
    // The marker belongs to the automatic fill; a manual answer comes without it.
    EXPECT_FALSE(lookedUp.contains("_automatic_information"));
}

TEST(PlaceInformationE2E, AGuardedWriteFilteringOnADocumentAtTheCapIsAccepted)
{
    std::unique_ptr<Member> bea = memberWithConsent();
    SavedPlace place = manualPlace(QStringLiteral("Pantheon"));
    place.webInfo = J(R"({"opening_hours":"9-19"})"); // not queued: it has a document already
    const SavedPlace saved = await(bea->store->save(place, QStringLiteral("it")));
    ASSERT_TRUE(saved.id);

    // Multi-byte text percent-encodes to three times its size in the request line.
    std::string text;
    // Each step adds one two-byte character. The compact JSON around the text takes 31 bytes,
    // which fits in the 40 held back, so the document ends just under the cap.
    while (text.size() + 2 < std::size_t(kMaxPlaceInformationBytes) - 40)
        text += "\xc3\xa8";
    Json large = Json { { "description", text }, { "sources", Json::array() } };
    ASSERT_TRUE(placeInformationFits(large));
    supabase::Client& client = *bea->client;
    // A plain write by id stores the large document first, so that the guarded write has something
    // to match.
    Json stored = await(client.from(QStringLiteral("places"))
                            .update(Json { { "web_info", large } })
                            .eq(QStringLiteral("id"), *saved.id)
                            .select(QStringLiteral("id"))
                            .execute());
    ASSERT_EQ(stored.size(), 1u);
    // The update applies only where the stored document equals the filter. The select returns the
    // rows changed, so a mismatch would show as an empty array and not as an error.
    const Json guarded = await(client.from(QStringLiteral("places"))
                                   .update(Json { { "description", "guarded" } })
                                   .eq(QStringLiteral("id"), *saved.id)
                                   .eq(QStringLiteral("web_info"), supabase::FilterValue::json(large))
                                   .select(QStringLiteral("id,description"))
                                   .execute());
    ASSERT_EQ(guarded.size(), 1u) << "the filter reached the database and matched";
    EXPECT_EQ(guarded[0]["description"], "guarded");
}

} // namespace
