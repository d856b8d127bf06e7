// The sharing profile and the profile photo against the local stand-in backend over HTTPS, on a
// temporary PostgreSQL cluster: what is stored, what is taken back, and what another account sees.
#include "account/profile_photo_picker.h"
#include "account/sharing_profile.h"
#include "account/ui/sharing_profile_page.h"
#include "services/profile_photo_store.h"
#include "support/profile_support.h"
#include "support/stand_in_account.h"
#include "support/travel_support.h"
#include "toolkit/text_field.h"

#include <QPushButton>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

const QString kBucket = ProfilePhotoStore::kBucket;

// The real network, recording every request ("METHOD /path"); a test may answer a request itself
// instead of sending it, and act once an upload to the photo bucket has been stored.
class RecordingNetwork : public supabase::HttpTransport {
public:
    // Loads the shared backend's own certificate authority, so that the HTTPS connections to it
    // can be verified.
    RecordingNetwork()
        : m_inner(std::make_shared<supabase::NetworkTransport>(
            supabase::loadCaCertificates(orvanta::testing::sharedBackend()->authorityCertificatePath())))
    { }
    QStringList requests;
    // Path inside the bucket of the last upload that succeeded; a refused upload leaves the
    // earlier value.
    QString uploaded;
    // Returning nullopt lets the request go out to the backend. A returned response ends it here,
    // though it has already been recorded in requests.
    std::function<std::optional<supabase::HttpResponse>(const supabase::HttpRequest&)> answerInstead;
    std::function<void()> afterUpload;

    QCoro::Task<supabase::HttpResponse> send(
        supabase::HttpRequest request, std::shared_ptr<supabase::AbortSignal> abort) override
    {
        // Path and method are read before the request is moved into the inner transport below;
        // afterwards its contents can't be relied on.
        const QString path = request.url.path();
        requests << QString::fromLatin1(request.method) + QLatin1Char(' ') + path;
        if (answerInstead)
            if (std::optional<supabase::HttpResponse> answer = answerInstead(request))
                co_return *answer;
        const QString uploads = QStringLiteral("/storage/v1/object/") + kBucket + QLatin1Char('/');
        const bool upload = request.method == "POST" && path.startsWith(uploads);
        supabase::HttpResponse response = co_await m_inner->send(std::move(request), std::move(abort));
        if (upload && response.ok()) {
            // Cuts off the fixed prefix: "/storage/v1/object/<bucket>/id/a.png" becomes
            // "id/a.png", the form that canDownload() and the stored record use.
            uploaded = path.mid(uploads.size());
            // The member is emptied before the call, so the hook runs for one upload only, even if
            // it causes further requests itself. It runs before the response is returned, so the
            // code waiting for the upload has not gone on yet.
            if (auto then = std::exchange(afterUpload, {}))
                then();
        }
        co_return response;
    }
    // The requests of the profile photo, in order, without the sign-in ones.
    QStringList photoRequests() const
    {
        QStringList kept;
        // The record calls carry "profile_photo" in their path and the storage calls carry the
        // bucket name, so both kinds are kept in the order they were sent.
        for (const QString& line : requests)
            if (line.contains(QLatin1String("profile_photo")) || line.contains(kBucket))
                kept << line;
        return kept;
    }

private:
    std::shared_ptr<supabase::HttpTransport> m_inner;
};

// An account with its own recording transport. The network has to stay declared before the
// account, since members are initialised in that order and the account is built with it.
struct Photographed {
    std::shared_ptr<RecordingNetwork> network = std::make_shared<RecordingNetwork>();
    StandInAccount account = signedInAccount("pho", network);

    // Hands back the task for the caller to await, so a test can expect either success or a
    // certain failure. The account's id goes along, which lets a save notice that the account has
    // changed meanwhile.
    QCoro::Task<Json> save(const QByteArray& png)
    {
        Json arguments { { "user_id", toJson(account.id) } };
        arguments["bytes"] = binaryOf(png);
        return account.travel(TravelOperation::saveProfilePhoto, arguments);
    }
    // Asks the backend anew on each call, so it shows what is stored now; nullopt when there is no
    // photo path.
    std::optional<QString> path()
    {
        return optionalString(await(account.travel(TravelOperation::profilePhoto)), "path");
    }
};

// Runs the source through the real preparation: the middle 600 x 600 of 900 x 600 is scaled down
// to 512 x 512. Different colours give different pictures.
QByteArray photo(QColor color)
{
    return prepareProfilePhotoNow(solidPng(900, 600, color));
}

TEST(ProfilePhotoEndToEnd, ASavedPhotoReplacesTheOldObject)
{
    Photographed ada;
    await(ada.save(photo(Qt::red)));
    const std::optional<QString> first = ada.path();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith(ada.account.id + QLatin1Char('/')));
    EXPECT_TRUE(ada.account.canDownload(kBucket, *first));

    await(ada.save(photo(Qt::blue)));
    const std::optional<QString> second = ada.path();
    ASSERT_TRUE(second);
    // A save writes a new object instead of overwriting, so the old photo stays intact until the
    // record points to the new one.
    EXPECT_NE(*second, *first);
    EXPECT_TRUE(ada.account.canDownload(kBucket, *second));
    EXPECT_FALSE(ada.account.canDownload(kBucket, *first)) << "the old object is gone";
    const Json own = await(ada.account.travel(TravelOperation::profilePhoto));
    ASSERT_TRUE(own["bytes"].is_binary());
    EXPECT_EQ(QImage::fromData(QByteArray(reinterpret_cast<const char*>(own["bytes"].get_binary().data()),
                                   qsizetype(own["bytes"].get_binary().size())))
                  .size(),
        QSize(512, 512));
}

TEST(ProfilePhotoEndToEnd, AFailedRecordUpdateTakesTheUploadBack)
{
    Photographed ada;
    await(ada.save(photo(Qt::red)));
    const std::optional<QString> kept = ada.path();
    ada.network->answerInstead
        = [](const supabase::HttpRequest& request) -> std::optional<supabase::HttpResponse> {
        // Only the call that ties the record to the new object is refused. The upload before it
        // and the clean-up after it still reach the backend, and "set_profile_photo_visibility"
        // does not match because the path must end here.
        if (!request.url.path().endsWith(QLatin1String("/rpc/set_profile_photo")))
            return std::nullopt;
        supabase::HttpResponse refused;
        refused.status = 500;
        refused.body = R"({"code":"XX000","message":"unavailable"})";
        return refused;
    };
    EXPECT_FALSE(failureOf<BackendError>(ada.save(photo(Qt::green))).isEmpty());
    ada.network->answerInstead = {};
    ASSERT_FALSE(ada.network->uploaded.isEmpty());
    // The first save had set this to the kept path, so a different value proves that the green
    // photo really was uploaded before the record failed.
    EXPECT_NE(ada.network->uploaded, *kept);
    EXPECT_FALSE(ada.account.canDownload(kBucket, ada.network->uploaded));
    EXPECT_EQ(ada.path(), kept) << "the record and its object stay as they were";
    EXPECT_TRUE(ada.account.canDownload(kBucket, *kept));
}

TEST(ProfilePhotoEndToEnd, ASignOutBetweenUploadAndRecordLeavesNoObject)
{
    Photographed ada;
    supabase::Client* client = ada.account.client.get();
    // The hook is a plain function and can't await, so the sign-out is started detached. It begins
    // before the upload's response gets back to the save, which then finds another session state
    // than it started with.
    ada.network->afterUpload = [client] { runDetached(client->auth().signOut(kStandInDeadline)); };
    EXPECT_EQ(failureOf<AuthError>(ada.save(photo(Qt::red))), "Account changed");
    ASSERT_TRUE(client->auth().currentUserId().isEmpty());
    const QString uploaded = ada.network->uploaded;
    ASSERT_TRUE(uploaded.startsWith(ada.account.id + QLatin1Char('/')));

    // Signing in again as the owner makes the next check meaningful: a failed download now means
    // that the object is gone, not that nobody is signed in.
    await(client->auth().signInWithPassword(ada.account.email, StandInAccount::kPassword, kStandInDeadline));
    EXPECT_FALSE(ada.account.canDownload(kBucket, uploaded))
        << "taken back with the token of the account that uploaded it";
    EXPECT_EQ(ada.path(), std::nullopt);
}

TEST(ProfilePhotoEndToEnd, RemovingHidesThePhotoBeforeDeletingIt)
{
    Photographed ada;
    StandInAccount bea = signedInAccount("bea");
    await(ada.save(photo(Qt::red)));
    const QString path = *ada.path();
    // When reading, this id says whose photo is wanted. When deleting, it says which account is
    // expected to act, so bea's attempt with it fails as a changed account.
    const Json ofAda { { "user_id", toJson(ada.account.id) } };
    // A hidden photo is answered with null, not with an error, just like one that does not exist.
    EXPECT_EQ(await(bea.travel(TravelOperation::profilePhoto, ofAda)), Json(nullptr)) << "hidden";
    EXPECT_FALSE(bea.canDownload(kBucket, path));

    await(ada.account.travel(TravelOperation::profilePhotoVisibility,
        Json { { "visible", true }, { "user_id", toJson(ada.account.id) } }));
    const Json shown = await(bea.travel(TravelOperation::profilePhoto, ofAda));
    EXPECT_TRUE(shown["bytes"].is_binary()) << "shown with consent";
    EXPECT_EQ(
        failureOf<AuthError>(bea.travel(TravelOperation::deleteProfilePhoto, ofAda)), "Account changed");

    // Drops the requests of the save and the visibility change, so the list below holds the
    // deletion alone.
    ada.network->requests.clear();
    await(ada.account.travel(TravelOperation::deleteProfilePhoto, ofAda));
    const QString rpc = QStringLiteral("POST /rest/v1/rpc/");
    // The order matters: look up the path, hide the photo, delete the object, then clear the
    // record. If a step after the hiding fails, other accounts still no longer see the photo.
    EXPECT_EQ(ada.network->photoRequests(),
        (QStringList { rpc + "get_profile_photo", rpc + "set_profile_photo_visibility",
            QStringLiteral("DELETE /storage/v1/object/") + kBucket, rpc + "set_profile_photo" }));
    EXPECT_EQ(await(bea.travel(TravelOperation::profilePhoto, ofAda)), Json(nullptr));
    EXPECT_FALSE(ada.account.canDownload(kBucket, path));
    EXPECT_EQ(await(ada.account.travel(TravelOperation::profilePhoto))["owner_id"], toJson(ada.account.id))
        << "the own record stays, without a photo, so a new one can be chosen";
}

TEST(SharingProfileEndToEnd, ThePageStoresTheProfileAndATakenUsernameFails)
{
    StandInAccount ada = signedInAccount("ada");
    StandInAccount bea = signedInAccount("bea");
    // Built from the account's id, so it differs between accounts on the shared backend.
    const QString username = QStringLiteral("u_") + ada.id.left(8);

    auto fill = [](SharingProfilePage* page, const char* first, const char* last, const QString& name) {
        page->firstNameField()->setText(QString::fromUtf8(first));
        page->lastNameField()->setText(QString::fromUtf8(last));
        page->usernameField()->setText(name);
    };
    ScreenHost screen;
    auto* page = new SharingProfilePage(
        ada.store.get(), []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    screen.navigator->pushRoute(new Route(page));
    ASSERT_TRUE(spinUntil([page] { return !page->busy(); }));
    // Typed with stray spaces and in capitals; the stored values below are trimmed and the
    // username is in lower case again.
    fill(page, " Ada ", "Lovelace", QStringLiteral(" ") + username.toUpper());
    page->saveButton()->click();
    // Success closes the page, so the test asks the screen by name and no longer touches the page
    // pointer.
    ASSERT_TRUE(spinUntil([&screen] { return !screen.visible("sharing-profile-page"); }));
    const Json stored = await(ada.travel(TravelOperation::profile));
    EXPECT_EQ(stored["display_name"], "Ada Lovelace");
    EXPECT_EQ(stored["username"], toJson(username));
    EXPECT_TRUE(sharingProfileComplete(stored));
    EXPECT_EQ(await(bea.travel(TravelOperation::profile)), Json(nullptr)) << "each reads only their own row";

    auto* taken = new SharingProfilePage(
        bea.store.get(), []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    screen.navigator->pushRoute(new Route(taken));
    ASSERT_TRUE(spinUntil([taken] { return !taken->busy(); }));
    fill(taken, "Bea", "Bee", username);
    taken->saveButton()->click();
    // A failed save leaves the page open, so its own busy state can be polled here, and the typed
    // username must still be in the field.
    ASSERT_TRUE(spinUntil([taken] { return !taken->busy(); }));
    EXPECT_TRUE(taken->failed());
    EXPECT_TRUE(screen.visible("profile-error"));
    EXPECT_EQ(taken->usernameField()->text(), username);
    EXPECT_EQ(await(bea.travel(TravelOperation::profile)), Json(nullptr)) << "nothing stored half";
}

} // namespace
