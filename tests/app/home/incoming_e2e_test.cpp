// Incoming items against the local stand-in backend: a tour invitation is claimed once, and a
// received text gets the stand-in's place suggestions.
#include "home/ui/received_content_page.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "shared_backend.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

// This is a reference to the shared pointer, not a copy of it, so a value stored there after
// static initialization is seen here too.
TestBackend*& server = orvanta::testing::sharedBackend();

QString newToken()
{
    // 43 characters of the link alphabet, as the invite links carry them.
    const QByteArray random = (QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122()).left(32);
    // The two UUIDs give 16 + 16 = 32 bytes, or 256 bits. At 6 bits a character that takes 43
    // characters, and base64 would add one "=" to reach 44, which the option drops.
    return QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

TEST(IncomingEndToEnd, AnInvitationIsAcceptedOnceThenRefused)
{
    // The three accounts have separate roles: the owner sends, the guest claims first, and the
    // third comes after the invitation has been used.
    StandInAccount owner = signedInAccount("inviter");
    StandInAccount guest = signedInAccount("guest");
    StandInAccount late = signedInAccount("late");
    const QString tour = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString token = newToken();
    ASSERT_EQ(token.size(), 43);
    QString error;
    // The tour goes in first because the stop and the invitation carry its id. The invitation row
    // holds only the hex SHA-256 of the token, while the accounts below send the token itself, so
    // the digest here must match the one the backend computes.
    ASSERT_TRUE(server->runSql(
        QStringLiteral(
            "INSERT INTO public.tours (id, owner_id, name) VALUES ('%1', '%2', 'Roma in tre giorni');"
            "INSERT INTO public.tour_stops (tour_id, owner_id, name, latitude, longitude, position, notes, "
            "rating)"
            " VALUES ('%1', '%2', 'Colosseo', 41.8902, 12.4922, 0, 'my own note', 5);"
            "INSERT INTO public.tour_invites (tour_id, owner_id, token_hash)"
            " VALUES ('%1', '%2', encode(sha256(convert_to('%3', 'UTF8')), 'hex'));")
            .arg(tour, owner.id, token),
        &error))
        << error.toStdString();

    // The owner tries before anyone has claimed the token, so a used invitation cannot be the
    // cause of this refusal. The guest's success right after shows that the refused attempt did
    // not use it up.
    EXPECT_NE(failureOf<BackendError>(
                  owner.travel(TravelOperation::acceptInvite, Json { { "token", token.toStdString() } })),
        "")
        << "nobody accepts their own invitation";
    const Json answer
        = await(guest.travel(TravelOperation::acceptInvite, Json { { "token", token.toStdString() } }));
    EXPECT_EQ(answer["status"], "copied");
    const QList<Json> tours = await(guest.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    EXPECT_EQ(tours[0]["name"], "Roma in tre giorni");
    // The stop was stored with a note and a rating of 5, so the empty note and null rating below
    // mean that the copy dropped them, not that they were never set.
    ASSERT_EQ(tours[0]["tour_stops"].size(), 1u);
    EXPECT_EQ(tours[0]["tour_stops"][0]["notes"], "") << "the copy carries no notes of the sender";
    EXPECT_TRUE(tours[0]["tour_stops"][0]["rating"].is_null());

    // A repeat by the account that already holds the copy and a first try by another account must
    // end in the same message.
    for (StandInAccount* again : { &guest, &late }) {
        const QString refusal = failureOf<BackendError>(
            again->travel(TravelOperation::acceptInvite, Json { { "token", token.toStdString() } }));
        EXPECT_EQ(refusal, "Invitation is no longer valid");
    }
    EXPECT_TRUE(await(late.store->loadTours()).isEmpty());
}

TEST(IncomingEndToEnd, ALinkedTextGetsTheStandInsSuggestion)
{
    StandInAccount reader = signedInAccount("reader");
    MemoryPreferences preferences;
    // The callback answers false, so the test rests on the stored flag, which is written under
    // this reader's own id before the store receives the consent object.
    auto consent = std::make_shared<AiDataConsent>(
        &preferences, []() -> QCoro::Task<bool> { co_return false; },
        [&reader]() -> std::optional<QString> { return reader.store->currentUserId(); });
    await(preferences.setBool(AiDataConsent::key(reader.id), true));
    reader.store->setAiConsent(consent);

    QWidget root;
    installLocalizations(&root);
    auto* layout = new QVBoxLayout(&root);
    auto* navigator = new Navigator(&root);
    layout->addWidget(navigator);
    new SnackbarMessenger(&root);
    ReceivedContentArgs args;
    args.text = QStringLiteral(
        "https://example.org/stay?id=7 — a small hotel near Paris, five minutes from the Seine");
    args.store = reader.store.get();
    auto* page = new ReceivedContentPage(args, navigator);
    navigator->pushPage(page);
    root.show();

    root.findChild<QAbstractButton*>(QStringLiteral("received-content-identify"))->click();
    // The page stops being busy after a failure as well, so the suggestions are checked separately
    // afterwards.
    ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }, 30'000));
    ASSERT_FALSE(page->suggestions().isEmpty());
    EXPECT_EQ(page->suggestions().first(),
        (ReceivedSuggestion { QStringLiteral("Paris"), QStringLiteral("Named in the shared text"),
            QStringLiteral("Paris, FR") }));
}
