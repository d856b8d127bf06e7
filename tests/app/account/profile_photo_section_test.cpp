// The profile photo block and the avatar on a stub data layer (offscreen), and pictures of the
// sharing profile page in the build folder.
#include "account/ui/profile_photo_section.h"
#include "account/ui/sharing_profile_page.h"
#include "core/app_lifecycle.h"
#include "state/appearance_state.h"
#include "support/profile_support.h"
#include "support/settle_events.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/profile_avatar.h"
#include "ui/theme/orvanta_theme.h"

#include <QDir>
#include <QPainter>
#include <QPushButton>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kOwner = QStringLiteral("user-1");

// JSON text can't hold raw bytes, so the picture is added as a binary value after parsing. Without
// bytes the record has only its text fields.
Json record(const char* text, std::optional<QByteArray> bytes = std::nullopt)
{
    Json value = J(text);
    if (bytes)
        value["bytes"] = binaryOf(*bytes);
    return value;
}

// Hosts one photo section over a stub store. What the section sends never changes `current`; a
// test sets it by hand to the record the backend would hold afterwards, and has to do so before
// the action that makes the section reload.
struct Section : ::testing::Test {
    HeldStore store;
    ScreenHost screen;
    ProfilePhotoSection* section = nullptr;
    // While this is empty, a pick counts as cancelled.
    std::function<QCoro::Task<std::optional<QByteArray>>()> picker;
    int picks = 0;
    Json current = nullptr; // what the backend answers for the record

    void SetUp() override
    {
        // Only reading the photo record is answered from here; nullopt leaves the other operations
        // to the store's own handling. `current` is read at the time of the request, so later
        // changes to it take effect.
        store.onTravel = [this](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation == TravelOperation::profilePhoto)
                return current;
            return std::nullopt;
        };
    }
    void open(Json first)
    {
        current = std::move(first);
        // Looks up `picker` on each call, so a test can swap it after the section has been built,
        // and counts picks whether or not one is set.
        ProfilePhotoPicker counted = [this]() -> QCoro::Task<std::optional<QByteArray>> {
            ++picks;
            if (!picker)
                co_return std::nullopt;
            co_return co_await picker();
        };
        section = new ProfilePhotoSection(&store, counted);
        screen.navigator->pushRoute(new Route(section));
        settle();
    }
    // Gives up silently when the limit is reached; the checks that follow then report the problem.
    void settle()
    {
        spinUntil([this] { return !section->loading(); }, 3000);
    }
    int sent(TravelOperation operation) const { return store.count(operation); }
};

TEST_F(Section, ControlsFollowTheRecord)
{
    // Each control follows its own field. Choosing needs an owner_id, removing and the switch need
    // a path, and the switch is on only for a boolean true: the text "true" leaves it off. With no
    // record nothing can be used.
    const struct {
        const char* name;
        Json record;
        bool choose, removePresent, switchEnabled, switchOn;
    } cases[] = {
        { "no record", nullptr, false, false, false, false },
        { "no owner", J(R"({"path":"x/y.png","visible":true})"), false, true, true, true },
        { "owner without photo", J(R"({"owner_id":"user-1","path":null,"visible":false})"), true, false,
            false, false },
        { "photo, hidden", J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":false})"), true, true,
            true, false },
        { "photo, shown", J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":true})"), true, true,
            true, true },
        { "visible as text", J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":"true"})"), true, true,
            true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.record);
        EXPECT_EQ(section->chooseButton()->isEnabled(), c.choose);
        // Removing is hidden when there is no photo, whereas choosing and the switch stay in view
        // and are only disabled.
        EXPECT_EQ(section->removeButton()->isVisible(), c.removePresent);
        EXPECT_EQ(section->visibilitySwitch()->isEnabled(), c.switchEnabled);
        EXPECT_EQ(section->visibilitySwitch()->isChecked(), c.switchOn);
        EXPECT_FALSE(section->findChild<QWidget*>("profile-photo-progress")->isVisible());
        // Takes the page away before the next case opens its own, so only one section is on the
        // screen.
        screen.navigator->pop();
    }
}

TEST_F(Section, ConsentIsAskedOnlyToShowThePhoto)
{
    open(J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":false})"));
    section->visibilitySwitch()->click();
    ASSERT_TRUE(screen.click("profile-photo-cancel"));
    // After a refusal the switch has to return to off, although it was clicked.
    settle();
    EXPECT_EQ(sent(TravelOperation::profilePhotoVisibility), 0) << "declined consent sends nothing";
    EXPECT_FALSE(section->visibilitySwitch()->isChecked());

    section->visibilitySwitch()->click();
    // Set before confirming, because the confirmation sends the change and then reads the record
    // again; the switch ends up showing that answer.
    current = J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":true})");
    ASSERT_TRUE(screen.click("profile-photo-confirm"));
    settle();
    // Compares the whole argument object, so a missing or additional field would fail as well.
    EXPECT_EQ(store.lastArguments(TravelOperation::profilePhotoVisibility).dump(),
        R"({"user_id":"user-1","visible":true})");
    EXPECT_TRUE(section->visibilitySwitch()->isChecked());

    // Has to come before the click this time: switching off has no dialog in between, so the
    // request and the reload start right away.
    current = J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":false})");
    section->visibilitySwitch()->click();
    settle();
    EXPECT_FALSE(section->visibilitySwitch()->isChecked());
    EXPECT_EQ(screen.visible("profile-photo-dialog"), nullptr) << "switching off asks nothing";
    EXPECT_EQ(store.lastArguments(TravelOperation::profilePhotoVisibility).dump(),
        R"({"user_id":"user-1","visible":false})");
}

TEST_F(Section, DeletingAsksFirstAndActsForTheOwnerOnScreen)
{
    open(J(R"({"owner_id":"user-1","path":"user-1/a.png","visible":true})"));
    ASSERT_TRUE(screen.click("profile-photo-remove"));
    ASSERT_TRUE(screen.click("profile-photo-cancel"));
    settle();
    EXPECT_EQ(sent(TravelOperation::deleteProfilePhoto), 0);
    ASSERT_TRUE(screen.click("profile-photo-remove"));
    // Changed while the dialog is open, ready for the reload that follows the deletion.
    current = J(R"({"owner_id":"user-1","path":null,"visible":false})");
    ASSERT_TRUE(screen.click("profile-photo-confirm"));
    settle();
    // Carries the owner of the record on screen, which lets the data layer refuse if another
    // account has signed in since.
    EXPECT_EQ(store.lastArguments(TravelOperation::deleteProfilePhoto).dump(), R"({"user_id":"user-1"})");
    EXPECT_FALSE(section->removeButton()->isVisible()) << "the reloaded record has no photo";
}

TEST_F(Section, ChoosingSavesThePickedPhotoOrOnlyReloads)
{
    open(J(R"({"owner_id":"user-1","path":null,"visible":false})"));
    // The section has already loaded when it opened, so later loads are counted from here.
    const int loads = sent(TravelOperation::profilePhoto);
    ASSERT_TRUE(screen.click("profile-photo-choose"));
    settle();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(sent(TravelOperation::saveProfilePhoto), 0) << "a cancelled picker sends nothing";
    EXPECT_EQ(sent(TravelOperation::profilePhoto), loads + 1) << "but the record is read again";

    const QByteArray photo = solidPng(64, 64);
    picker = [photo]() -> QCoro::Task<std::optional<QByteArray>> { co_return photo; };
    // The reload after saving brings the bytes that the avatar shows; the picked bytes only go
    // into the save request.
    current = record(R"({"owner_id":"user-1","path":"user-1/b.png","visible":false})", photo);
    ASSERT_TRUE(screen.click("profile-photo-choose"));
    settle();
    const Json saved = store.lastArguments(TravelOperation::saveProfilePhoto);
    EXPECT_EQ(saved["user_id"], "user-1");
    EXPECT_EQ(saved["bytes"], binaryOf(photo));
    EXPECT_TRUE(section->avatar()->showsPhoto());

    // The co_return that is never reached makes this lambda a coroutine. Without it the exception
    // would leave the call itself instead of arriving through the awaited task.
    picker = []() -> QCoro::Task<std::optional<QByteArray>> {
        throw StateError(QStringLiteral("Image too large"));
        co_return std::nullopt;
    };
    ASSERT_TRUE(screen.click("profile-photo-choose"));
    settle();
    EXPECT_TRUE(section->failed());
    EXPECT_TRUE(screen.visible("profile-photo-error"));
    // Still the one save from before: a picker that fails ends the action before anything is sent.
    EXPECT_EQ(sent(TravelOperation::saveProfilePhoto), 1);
    EXPECT_TRUE(section->avatar()->showsPhoto()) << "the photo on screen stays";
}

TEST_F(Section, ASessionChangeClearsAtOnceAndLoadsTheNewAccount)
{
    open(record(R"({"owner_id":"user-1","path":"user-1/a.png","visible":true})", solidPng(32, 32)));
    ASSERT_TRUE(section->avatar()->showsPhoto());
    // Reserves the next photo request, which stays unanswered until setValue(). It has to be in
    // place before setUser(), which starts that request at once.
    Completion<Json> next = store.hold(TravelOperation::profilePhoto);
    store.setUser(QStringLiteral("user-2"));
    // No events are processed between setUser() and these checks, so they prove that the old photo
    // disappears immediately and not only when the new record arrives.
    EXPECT_TRUE(section->loading());
    EXPECT_FALSE(section->avatar()->showsPhoto()) << "the old account's photo is gone at once";
    EXPECT_TRUE(screen.visible("profile-photo-progress"));
    EXPECT_FALSE(section->chooseButton()->isEnabled());
    next.setValue(J(R"({"owner_id":"user-2","path":null,"visible":false})"));
    settle();
    EXPECT_EQ(section->record()["owner_id"], "user-2");
    EXPECT_TRUE(section->chooseButton()->isEnabled());
}

TEST_F(Section, AnOlderLoadNeverOverwritesANewerOne)
{
    open(J(R"({"owner_id":"user-1","path":null,"visible":false})"));
    // Holds are handed out in order: the first goes to the load for user-2, the second to the one
    // for user-3.
    Completion<Json> older = store.hold(TravelOperation::profilePhoto);
    Completion<Json> newer = store.hold(TravelOperation::profilePhoto);
    store.setUser(QStringLiteral("user-2"));
    store.setUser(QStringLiteral("user-3"));
    newer.setValue(J(R"({"owner_id":"user-3","path":null,"visible":false})"));
    // The answer for user-2 arrives last, after user-3's has been taken over. Were the last answer
    // to win, the section would show the record of an account that is no longer signed in.
    older.setValue(J(R"({"owner_id":"user-2","path":null,"visible":false})"));
    settle();
    EXPECT_EQ(section->record()["owner_id"], "user-3");
}

struct Avatar : ::testing::Test {
    HeldStore store;
    ScreenHost screen;
    AppLifecycle& lifecycle = AppLifecycle::instance();

    // The lifecycle is one instance shared by the whole process, so it is reset before and after
    // each test to keep a reported state from leaking into the next one.
    void SetUp() override { lifecycle.resetForTesting(); }
    void TearDown() override { lifecycle.resetForTesting(); }
    // A missing user means the signed-in account's own photo.
    ProfileAvatar* show(std::optional<QString> user)
    {
        auto* avatar = new ProfileAvatar(&store, std::move(user), 20, screen.caller);
        avatar->show();
        return avatar;
    }
    bool settled(ProfileAvatar* avatar)
    {
        return spinUntil([avatar] { return !avatar->loading(); }, 3000);
    }
};

TEST_F(Avatar, ShowsOnlyDecodablePhotosOfTheLatestLoad)
{
    const QByteArray good = solidPng(40, 40);
    // The header passes that check, so only the actual decoding can turn this picture down.
    QByteArray undecodable = good.left(33) + QByteArray(200, 'x'); // a header safeProfilePhoto accepts
    const struct {
        const char* name;
        Json answer;
        bool photo;
    } cases[] = {
        { "photo", record(R"({"owner_id":"u2","path":"u2/a.png","visible":true})", good), true },
        { "no bytes", J(R"({"owner_id":"u2","path":"u2/a.png","visible":true})"), false },
        { "undecodable bytes", record(R"({"owner_id":"u2","path":"u2/a.png"})", undecodable), false },
        { "hidden (null)", nullptr, false },
    };
    for (const auto& c : cases) {
        // Answered before the avatar exists, so its first load finds the value waiting.
        store.hold(TravelOperation::profilePhoto).setValue(c.answer);
        ProfileAvatar* avatar = show(QStringLiteral("u2"));
        ASSERT_TRUE(settled(avatar));
        EXPECT_EQ(avatar->showsPhoto(), c.photo) << c.name;
        // Removes the avatar before the next case, so that each hold is used by the avatar it is
        // meant for.
        delete avatar;
    }
    EXPECT_EQ(store.lastArguments(TravelOperation::profilePhoto).dump(), R"({"user_id":"u2"})");

    store.hold(TravelOperation::profilePhoto)
        .setValue(record(R"({"owner_id":"user-1","path":"user-1/a.png"})", good));
    ProfileAvatar* own = show(std::nullopt);
    ASSERT_TRUE(settled(own));
    EXPECT_TRUE(own->showsPhoto());
    EXPECT_EQ(store.lastArguments(TravelOperation::profilePhoto).dump(), R"({"user_id":null})")
        << "null: the own photo";

    // The avatar is showing a photo at this point, so the check below also proves that a failed
    // load takes the earlier picture away.
    store.failNext(
        QStringLiteral("travel"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    own->setSource(&store, QStringLiteral("u3"));
    ASSERT_TRUE(settled(own));
    EXPECT_FALSE(own->showsPhoto()) << "a failed load shows the icon";
}

TEST_F(Avatar, LoadsAgainOnResumeOnSessionChangeAndForAnotherUser)
{
    ProfileAvatar* avatar = show(QStringLiteral("u2"));
    ASSERT_TRUE(settled(avatar));
    EXPECT_EQ(avatar->loads(), 1);
    // Leaving the foreground loads nothing. It has to be reported first, so that the resume after
    // it is a real change of state.
    lifecycle.report(LifecycleState::inactive);
    EXPECT_EQ(avatar->loads(), 1);
    lifecycle.report(LifecycleState::resumed);
    EXPECT_EQ(avatar->loads(), 2);
    store.setUser(QStringLiteral("user-9"));
    EXPECT_EQ(avatar->loads(), 3);
    // Store and user are both compared: the same pair is ignored here, while the same user on
    // another store loads again further down.
    avatar->setSource(&store, QStringLiteral("u2"));
    EXPECT_EQ(avatar->loads(), 3) << "the same source is no change";
    avatar->setSource(&store, QStringLiteral("u3"));
    EXPECT_EQ(avatar->loads(), 4);

    // A late answer of a superseded load does not replace the newest one.
    Completion<Json> older = store.hold(TravelOperation::profilePhoto);
    // The resume takes the first hold and the session change the second, which makes them loads 5
    // and 6.
    Completion<Json> newer = store.hold(TravelOperation::profilePhoto);
    lifecycle.report(LifecycleState::inactive);
    lifecycle.report(LifecycleState::resumed);
    store.setUser(QStringLiteral("user-8"));
    // The newest answer is "no photo" and the older one carries a valid picture, so a photo on
    // screen would mean that the late answer had been accepted.
    newer.setValue(nullptr);
    older.setValue(record(R"({"owner_id":"u3","path":"u3/a.png"})", solidPng(20, 20)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(avatar->showsPhoto());

    HeldStore other;
    avatar->setSource(&other, QStringLiteral("u3"));
    store.setUser(QStringLiteral("user-7"));
    // Load 7 came from changing the store. The session change on the old store adds none, since
    // the avatar stopped listening to it.
    EXPECT_EQ(avatar->loads(), 7) << "only the new store's session changes count";
    EXPECT_EQ(store.listenerCount(), 0);
    other.setUser(QStringLiteral("user-6"));
    EXPECT_EQ(avatar->loads(), 8);
    // The second store is local to this test, so the avatar has to go before it does; the count
    // below shows that its destructor removes the listener.
    delete avatar;
    EXPECT_EQ(other.listenerCount(), 0);
}

TEST(SharingProfilePictures, EmptyAndFilledPagesAreDrawnToTheBuildFolder)
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    for (const bool filled : { false, true }) {
        HeldStore store;
        // The empty page gets an owner without a photo and no profile from here; the filled one
        // gets a complete profile and a drawn picture.
        store.onTravel = [filled](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (!filled)
                return operation == TravelOperation::profilePhoto
                    ? std::optional<Json>(J(R"({"owner_id":"user-1","path":null,"visible":false})"))
                    : std::nullopt;
            if (operation == TravelOperation::profile)
                return J(
                    R"({"first_name":"Ada","last_name":"Lovelace","username":"ada_l","discoverable":true})");
            if (operation == TravelOperation::profilePhoto) {
                QImage image(256, 256, QImage::Format_RGB32);
                image.fill(QColor(210, 120, 60));
                QPainter painter(&image);
                painter.setBrush(QColor(250, 220, 170));
                painter.drawEllipse(QRect(78, 50, 100, 120));
                // Painting has to be finished before the image is saved, as the painter is still
                // active on it until then.
                painter.end();
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                return record(R"({"owner_id":"user-1","path":"user-1/a.png","visible":true})", png);
            }
            return std::nullopt;
        };
        ScreenHost screen;
        Theme::installStyle();
        Theme::apply(&screen.window, orvantaTheme({ AppLayout::sage, AppTypeface::system }));
        auto* page = new SharingProfilePage(
            &store, []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
        screen.navigator->pushRoute(new Route(page));
        // The page and its photo section load separately, so both have to be done before the
        // picture is taken.
        ASSERT_TRUE(spinUntil([page] { return !page->busy() && !page->photoSection()->loading(); }, 3000));
        EXPECT_EQ(page->photoSection()->avatar()->showsPhoto(), filled);
        // The switches take their places (motion is instant under test) and the layout settles.
        settleEvents();
        const QString name = folder + (filled ? "/sharing-profile-filled.png" : "/sharing-profile-empty.png");
        // The pictures are for looking at and are not compared with anything; the test fails only
        // if the avatar is in the wrong state, loading does not end or a file can't be written.
        ASSERT_TRUE(screen.window.grab().toImage().save(name)) << name.toStdString();
    }
}

} // namespace
