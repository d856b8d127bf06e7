// The cache takes the automatic web information of places as it is stored, without reloading the
// archive: fills that complete together reach the listeners at once, every one of them.
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "services/automatic_place_information.h"
#include "services/places_store.h"
#include "state/places_state.h"
#include "support/supabase.h"

#include <QTest>

using namespace orvanta;
using supabase::FakeHttpTransport;
using supabase::HttpRequest;
using Reply = FakeHttpTransport::Reply;

namespace {

// Calls differ only in the id, the name built from it and the status, so the same place can be
// shown before and after its fill. `placeRow("a", "pending")` and `placeRow("a", "complete")` are
// the two stages of one record.
Json placeRow(const QString& id, const char* status)
{
    Json row = Json::object();
    row["id"] = toJson(id);
    row["owner_id"] = "user-1";
    row["name"] = toJson(QStringLiteral("Place ") + id);
    row["latitude"] = 45.0;
    row["longitude"] = 9.0;
    row["web_info"] = Json { { "_automatic_information",
        { { "version", 1 }, { "status", status }, { "language", "it" } } } };
    return row;
}

// Signed-in fixture whose fake backend remembers which places were filled, so a later full load
// agrees with the earlier PATCH answers. The consent callback and the request handler both capture
// `this` and read these members when called.
struct InformationRefresh : supabase::test::ClientFixture {
    std::unique_ptr<SupabasePlacesStore> store;
    MemoryPreferences preferences;
    std::shared_ptr<AiDataConsent> consent;
    int placeLoads = 0;
    QSet<QString> filled; // places whose fill the backend stored

    void SetUp() override
    {
        ClientFixture::SetUp();
        store = std::make_unique<SupabasePlacesStore>(
            client.get(), QUrl(QStringLiteral("https://abcdefgh.example.co")));
        // The question put to the user is answered false here, so consent can come only from the
        // stored preference that a test writes.
        consent = std::make_shared<AiDataConsent>(
            &preferences, []() -> QCoro::Task<bool> { co_return false; },
            [this]() -> std::optional<QString> { return store->currentUserId(); });
        store->setAiConsent(consent);
        http->setHandler([this](const HttpRequest& request) -> std::optional<Reply> {
            const QString path = request.url.path();
            if (path.startsWith(QLatin1String("/auth/")))
                return std::nullopt;
            if (path == QLatin1String("/functions/v1/orvanta-ai"))
                return FakeHttpTransport::json(200, Json { { "result", { { "opening_hours", "9-17" } } } });
            // Must stand before the general places branch below: the path is the same, and a PATCH
            // falling through would be answered with both rows.
            if (path == QLatin1String("/rest/v1/places") && request.method == "PATCH") {
                // The id is cut out of the first query filter: `id=eq.a&select=*` gives `id=eq.a`,
                // and dropping its six leading characters leaves `a`.
                const QString id = QUrl::fromPercentEncoding(request.url.query().toUtf8())
                                       .section(QLatin1Char('&'), 0, 0)
                                       .mid(6);
                filled.insert(id);
                return FakeHttpTransport::json(200, Json::array({ placeRow(id, "complete") }));
            }
            if (path == QLatin1String("/rest/v1/places")) {
                // Full loads only; the change mark and the outlines asked beside each are not one.
                if (QUrl::fromPercentEncoding(request.url.query().toUtf8())
                        .startsWith(QLatin1String("select=*")))
                    ++placeLoads;
                Json rows = Json::array();
                for (const char* id : { "a", "b" })
                    rows.push_back(placeRow(
                        QLatin1String(id), filled.contains(QLatin1String(id)) ? "complete" : "pending"));
                return FakeHttpTransport::json(200, rows);
            }
            if (path.endsWith(QLatin1String("/my_account_status")))
                return FakeHttpTransport::json(200, Json { { "is_admin", false } });
            return FakeHttpTransport::json(200, Json::array());
        });
    }

    void settle()
    {
        // Handling one event can queue another, so a single pass may stop halfway through a chain
        // of replies. The fixed number of passes keeps the wait bounded.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(InformationRefresh, FillsCompletingTogetherReachTheCacheWithoutAReload)
{
    signIn();
    PlacesState state(store.get(), clock);
    settle();
    // Without consent the first load's two pending places wait and nothing reloads.
    EXPECT_EQ(placeLoads, 1);
    EXPECT_TRUE(filled.isEmpty());

    // The key is made for `user-1`, the same id that owns the rows. Writing the preference
    // directly starts no load, so `placeLoads` is still 1 here.
    supabase::test::await(preferences.setBool(AiDataConsent::key(QStringLiteral("user-1")), true));
    int heard = 0;
    state.addListener([&] { ++heard; });
    supabase::test::await(state.refresh()); // queues both again; both fills complete in this turn
    // Taken before settling, so that the refresh's own notifications are left out and only what
    // the fills cause is counted below.
    const int heardAfterRefresh = heard;
    settle();
    EXPECT_EQ(filled, (QSet<QString> { "a", "b" }));
    EXPECT_EQ(placeLoads, 2) << "the refresh alone: the fills are taken as they were stored";
    EXPECT_EQ(heard, heardAfterRefresh + 1) << "both fills in one notification";
    ASSERT_EQ(state.places().size(), 2);
    // The status is read from the cached places, with `placeLoads` still at 2, so it must have
    // come from the PATCH answers.
    for (const SavedPlace& place : state.places())
        EXPECT_EQ(automaticInformationStatus(place.webInfo), "complete") << place.id->toStdString();
}

} // namespace
