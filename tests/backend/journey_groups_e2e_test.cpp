// Shared expense groups on the stand-in, end to end over HTTPS: two and three users, their
// procedures, group storage and the group photo function.
#include "http_client.h"
#include "shared_backend.h"
#include "test_backend.h"

#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Makes a new client with no access token, so its requests are anonymous until the caller sets
// one. Each client owns its network manager, which belongs to the thread that made it; calling
// this afresh in every thread is what lets the concurrent test below work.
HttpClient client()
{
    TestBackend* server = sharedBackend();
    return HttpClient(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

// What the tests need of a signed-in user: the id, which member lists, entries and storage folders
// use, and the token that makes a request theirs.
struct Account {
    QString id;
    QString accessToken;
};

// Registers a user in the three steps a person would take: sign up, verify with the code mailed to
// the address, then store a sharing profile. The display name given here is the one that group
// member lists and invitations show later.
Account newAccount(const char* who, const char* displayName)
{
    // The tests share one backend and reuse names such as "owner", so twelve hex digits of a fresh
    // UUID keep the addresses from clashing.
    const QString email = QStringLiteral("%1-%2@example.org")
                              .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
    HttpClient http = client();
    // The answer is not looked at here: if the sign-up failed, the session below lacks its fields
    // and at() throws.
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", email.toStdString() },
                                     { "token", sharedBackend()->mailedCode(email).toStdString() } })
                             .json();
    Account account { toQString(session.at("user").at("id")), toQString(session.at("access_token")) };
    // The profile is posted with the new user's own token, since the row belongs to the caller and
    // the body names no user.
    HttpClient me = client();
    me.accessToken = account.accessToken;
    const HttpReply profile
        = me.postJson(QStringLiteral("/rest/v1/sharing_profiles"), Json { { "display_name", displayName } });
    EXPECT_EQ(profile.status, 201) << profile.body.toStdString();
    return account;
}

// One user's side of the group interface.
struct Member {
    Account account;

    // Builds a client on each call instead of keeping one, so that a Member stays copyable and can
    // be used from several threads.
    HttpClient http() const
    {
        HttpClient h = client();
        h.accessToken = account.accessToken;
        return h;
    }
    std::string id() const { return account.id.toStdString(); }

    // Calls the one procedure behind all group actions and answers the raw reply, so that refusals
    // can be examined as well as successes. Reads leave the request id and the expected revision
    // null; writes on a group pass both; "create" passes an id but no revision, because there is
    // no group yet.
    HttpReply api(const std::string& action, const Json& group = nullptr, const Json& data = Json::object(),
        const Json& request = nullptr, const Json& expected = nullptr) const
    {
        return http().postJson(QStringLiteral("/rest/v1/rpc/journey_groups_api"),
            Json { { "p_action", action }, { "p_group", group }, { "p_data", data }, { "p_request", request },
                { "p_expected", expected } });
    }
    // A write on `group` at its current revision with a fresh request id; answers the new group.
    Json change(const Json& group, const std::string& action, const Json& data) const
    {
        // The revision comes from the caller's copy of the group, so a copy older than the last
        // write ends in a conflict here. That is why the tests assign the result back to their
        // group after each change.
        const HttpReply reply = api(action, group.at("id"), data, newId(), group.at("revision"));
        EXPECT_EQ(reply.status, 200) << action << ": " << reply.body.toStdString();
        return reply.json();
    }
    // Does not check the status: for someone who may not read the group this answers the error
    // body instead of a group.
    Json get(const Json& group) const { return api("get", group.at("id")).json(); }

    // Without the option, QUuid would put braces around the text.
    static std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }
};

// The error code in the reply's body. A reply without one gives its status in brackets, such as
// "(200)", so a write that unexpectedly succeeded shows as that in the failed comparison instead
// of throwing.
std::string codeOf(const HttpReply& reply)
{
    const Json body = reply.json();
    return body.is_object() && body.contains("code") && body.at("code").is_string()
        ? body.at("code").get<std::string>()
        : std::string("(") + std::to_string(reply.status) + ")";
}

// Empty when the body carries no message, so comparing with an expected message fails cleanly on a
// successful reply too.
std::string messageOf(const HttpReply& reply)
{
    const Json body = reply.json();
    return body.is_object() && body.contains("message") && body.at("message").is_string()
        ? body.at("message").get<std::string>()
        : std::string();
}

// One payer covers the whole amount, which keeps the payers' side balanced by construction. The
// shares are taken as given, so a test can pass ones that do not add up. The payer is a member's
// id, or "cash" when the group's fund pays.
Json expense(const std::string& payer, qint64 amount, const Json& shares)
{
    return Json { { "kind", "expense" }, { "title", "Dinner" }, { "amount", amount }, { "currency", "EUR" },
        { "payers", Json::array({ Json { { "member", payer }, { "amount", amount } } }) },
        { "shares", shares } };
}

// Money a member pays into the fund, from which "cash" expenses are later taken.
Json contribution(const std::string& from, qint64 amount)
{
    return Json { { "kind", "contribution" }, { "title", "Fund" }, { "amount", amount },
        { "currency", "EUR" }, { "from", from } };
}

// The owner and an accepted editor in a new EUR group.
std::pair<Member, Member> groupOfTwo(Json& group)
{
    Member owner { newAccount("owner", "Ada") };
    Member editor { newAccount("editor", "Ben") };
    // The group is handed out through the parameter and the two members as the result, so that a
    // test can unpack the pair and keep updating its own group.
    group
        = owner.api("create", nullptr, Json { { "name", "Lisbon" }, { "currency", "EUR" } }, Member::newId())
              .json();
    group = owner.change(group, "invite",
        Json { { "recipient", editor.id() }, { "role", "editor" }, { "expenses_only", false } });
    EXPECT_EQ(editor.api("accept", group.at("id")).status, 200);
    // Read again after the acceptance, so that the caller starts with both members accepted and
    // with the revision its first write must name.
    group = owner.get(group);
    return { owner, editor };
}

// Only the start of a JPEG, not a picture that could be decoded. The length is given explicitly
// because these are raw bytes, and the tag makes contents differ, so a test can tell which photo
// came back and whether two objects have equal bytes.
QByteArray jpegBytes(const char* tag)
{
    return QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(tag);
}

// Stores the bytes as a new object: with x-upsert false it asks not to replace one already at that
// path. The bucket and path are the caller's choice, so the same helper serves allowed and refused
// uploads.
HttpReply upload(const Member& member, const QString& bucket, const QString& path, const QByteArray& bytes)
{
    return member.http().send("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, path), bytes,
        { { "Content-Type", "image/jpeg" }, { "cache-control", "0" }, { "x-upsert", "false" } });
}

// Asks the function that hands out group photos, which takes the group and the path separately;
// the tests use this to pair a group with a path outside it.
HttpReply groupPhoto(const Member& member, const QString& group, const QString& path)
{
    return member.http().postJson(QStringLiteral("/functions/v1/journey-photo"),
        Json { { "group", group.toStdString() }, { "path", path.toStdString() } });
}

// Counts the files on disk in all subdirectories of the object store. The backend is shared, so
// files from other tests are included and only the difference between two counts means anything.
int storedFiles()
{
    int count = 0;
    QDirIterator it(sharedBackend()->dataDir() + QStringLiteral("/storage/objects"), QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

TEST(JourneyGroupsBackend, TwoMembersWriteWithRevisionsAndRequestIds)
{
    Json group;
    auto [owner, editor] = groupOfTwo(group);
    ASSERT_EQ(group.at("role"), "owner");
    ASSERT_EQ(group.at("members").size(), 2u);
    EXPECT_EQ(group.at("members")[1].at("name"), "Ben");
    EXPECT_EQ(group.at("members")[1].at("status"), "accepted");
    // Once accepted, an invitation is no longer listed for its recipient.
    EXPECT_EQ(editor.api("invitations").json(), Json::array());
    const Json preflight
        = owner.http()
              .postJson(QStringLiteral("/rest/v1/rpc/account_deletion_preflight"), Json::object())
              .json();
    // jsonb keeps no key order.
    EXPECT_EQ(nlohmann::json::parse(preflight.dump()),
        nlohmann::json::parse(
            Json({ { "groups",
                     Json::array({ Json { { "id", group.at("id") }, { "name", "Lisbon" },
                         { "revision", group.at("revision") },
                         { "members",
                             Json::array({ Json { { "id", editor.id() }, { "name", "Ben" } } }) } } }) } })
                .dump()));

    // Puts 3000 into the fund first, since the dinner below is paid from "cash" and needs money to
    // be there.
    group = owner.change(group, "save_entry", Json { { "entry", contribution(owner.id(), 3000) } });
    const qint64 revision = group.at("revision").get<qint64>();
    // Kept in a variable because the same id is sent three times: for the write, for its repeat
    // and for a different payload.
    const std::string request = Member::newId();
    const Json dinner = expense("cash", 1000, Json { { owner.id(), 500 }, { editor.id(), 500 } });
    HttpReply first
        = editor.api("save_entry", group.at("id"), Json { { "entry", dinner } }, request, revision);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    // Index 1, because the contribution is entry 0.
    const Json saved = first.json().at("body").at("entries")[1];
    EXPECT_EQ(saved.at("actor_id"), editor.id());
    EXPECT_EQ(saved.at("status"), "confirmed");
    // One applied write raises the revision by exactly one; the checks for a replay and a conflict
    // below build on this.
    EXPECT_EQ(first.json().at("revision"), revision + 1);
    EXPECT_EQ(first.json().at("role"), "editor");

    // The reply was lost: the retry with the same id and payload answers the group unapplied.
    HttpReply replay
        = editor.api("save_entry", group.at("id"), Json { { "entry", dinner } }, request, revision);
    // The retry still names the revision before the first write, which by now is outdated. It must
    // be recognised by its request id before the revision is compared, or a client that lost a
    // reply would be told of a conflict with itself.
    ASSERT_EQ(replay.status, 200) << replay.body.toStdString();
    EXPECT_EQ(replay.json().at("body").at("entries").size(), 2u);
    EXPECT_EQ(replay.json().at("revision"), revision + 1);
    // Sent with the current revision, so that the refusal can only be due to the id having been
    // used for another payload.
    HttpReply reused = editor.api("save_entry", group.at("id"),
        Json { { "entry", expense("cash", 900, Json { { owner.id(), 900 } }) } }, request, revision + 1);
    EXPECT_EQ(codeOf(reused), "22023");
    EXPECT_EQ(messageOf(reused), "request_reused");

    // A write against the revision before is a conflict, and changes nothing.
    HttpReply stale = owner.api("save_entry", group.at("id"),
        Json { { "entry", contribution(owner.id(), 5) } }, Member::newId(), revision);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(codeOf(stale), "PT409");
    group = owner.get(group);
    EXPECT_EQ(group.at("revision"), revision + 1);
    // The total is the 1000 of the one dinner, not the 3000 paid in nor the 2000 left in the fund.
    EXPECT_EQ(owner.api("list").json()[0].at("balances").at("total"), 1000);

    // The fund holds 2000: a cash expense beyond it is refused whole.
    HttpReply beyond = owner.api("save_entry", group.at("id"),
        Json { { "entry", expense("cash", 2001, Json { { owner.id(), 2001 } }) } }, Member::newId(),
        group.at("revision"));
    // 3000 paid in less 1000 spent leaves 2000, so 2001 is just one too many.
    EXPECT_EQ(codeOf(beyond), "P0001");
    EXPECT_EQ(messageOf(beyond), "insufficient_fund");

    // Editors change only their own entries; the owner any.
    Json mine = owner.get(group).at("body").at("entries")[0];
    // The stored entry carries its id, so sending it back with another amount is an edit of the
    // owner's contribution and not a new entry by the editor.
    mine["amount"] = 3100;
    HttpReply foreign = editor.api(
        "save_entry", group.at("id"), Json { { "entry", mine } }, Member::newId(), group.at("revision"));
    EXPECT_EQ(codeOf(foreign), "42501");
}

// Takes one group through its whole life in order: a viewer joins, a settlement is made, the group
// is closed and reopened, and members are removed. Each step starts from the revision and the
// entries the step before it left behind.
TEST(JourneyGroupsBackend, RolesClosingSettlementsAndLeavingMembers)
{
    Json group;
    auto [owner, editor] = groupOfTwo(group);
    Member viewer { newAccount("viewer", "Cleo") };
    group = owner.change(group, "invite",
        Json { { "recipient", viewer.id() }, { "role", "viewer" }, { "expenses_only", true } });
    // The invitation tells its recipient who invites and whether the tour is included:
    // expenses_only true comes back as tour_access false.
    const Json invitation = viewer.api("invitations").json();
    ASSERT_EQ(invitation.size(), 1u);
    EXPECT_EQ(invitation[0].at("inviter"), "Ada");
    EXPECT_EQ(invitation[0].at("tour_access"), false);
    EXPECT_EQ(viewer.api("get", group.at("id")).status, 404) << "an invitation is no membership";
    ASSERT_EQ(viewer.api("accept", group.at("id")).status, 200);
    group = owner.get(group);

    // The viewer has accepted by now, so the refusal is about the role and not about missing
    // membership.
    HttpReply viewing = viewer.api("save_entry", group.at("id"),
        Json { { "entry", contribution(viewer.id(), 100) } }, Member::newId(), group.at("revision"));
    EXPECT_EQ(codeOf(viewing), "42501");
    EXPECT_EQ(
        codeOf(editor.api("close", group.at("id"), Json::object(), Member::newId(), group.at("revision"))),
        "42501");

    // A settlement waits for its receiver, also in a closed group.
    group = owner.change(group, "save_entry",
        Json { { "entry",
            Json { { "kind", "settlement" }, { "amount", 700 }, { "currency", "EUR" }, { "from", owner.id() },
                { "to", editor.id() } } } });
    const Json settlement = group.at("body").at("entries")[0];
    // Unlike an expense, which is confirmed as soon as it is saved, money said to have been handed
    // over counts as pending at first.
    EXPECT_EQ(settlement.at("status"), "pending");
    group = owner.change(group, "close", Json::object());
    EXPECT_EQ(group.at("closed"), true);
    HttpReply refused = owner.api("save_entry", group.at("id"),
        Json { { "entry", contribution(owner.id(), 100) } }, Member::newId(), group.at("revision"));
    // The owner may normally add entries, so this code stands for the closed state of the group; a
    // caller lacking the right gets 42501, as in the next check.
    EXPECT_EQ(codeOf(refused), "PT403");
    EXPECT_EQ(codeOf(owner.api("confirm_payment", group.at("id"),
                  Json { { "entry_id", settlement.at("id") } }, Member::newId(), group.at("revision"))),
        "42501")
        << "only the receiver confirms";
    // The group is still closed here. The two refusals above left the revision alone, otherwise
    // this change would be a conflict.
    group = editor.change(group, "confirm_payment", Json { { "entry_id", settlement.at("id") } });
    EXPECT_EQ(group.at("body").at("entries")[0].at("status"), "confirmed");
    group = owner.change(group, "reopen", Json::object());

    // Removing members: one named in entries stays as declined, the other goes.
    group = owner.change(group, "remove", Json { { "recipient", editor.id() }, { "role", "remove" } });
    group = owner.change(group, "remove", Json { { "recipient", viewer.id() }, { "role", "remove" } });
    // The owner and the editor remain. The editor is the receiver of the settlement, so the entry
    // would otherwise name somebody missing from the list; the viewer appears in no entry.
    ASSERT_EQ(group.at("members").size(), 2u);
    EXPECT_EQ(group.at("members")[1].at("id"), editor.id());
    EXPECT_EQ(group.at("members")[1].at("status"), "declined");
    // Staying in the list as declined gives no access: for the editor the group no longer exists.
    EXPECT_EQ(editor.api("get", group.at("id")).status, 404);
    EXPECT_EQ(viewer.api("list").json(), Json::array());
    // The owner cannot simply leave, which would leave the group with nobody in charge.
    EXPECT_EQ(
        codeOf(owner.api("leave", group.at("id"), Json::object(), Member::newId(), group.at("revision"))),
        "22023");
}

// Every case carries one mistake in an otherwise acceptable call. They all answer the same code,
// so the message is what shows that the intended check refused it and not an earlier one.
TEST(JourneyGroupsBackend, BadInputIsRefusedWithoutAPartialWrite)
{
    Json group;
    auto [owner, editor] = groupOfTwo(group);
    // A well-formed id that belongs to no account, so it passes as an id and fails only as a
    // member.
    const std::string stranger = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    struct Case {
        const char* what;
        std::string action;
        Json data;
        Json expected;
        const char* message;
    };
    // The negative share is chosen so that 200 - 100 still adds up to the amount of 100: only a
    // check of each share's sign can refuse it. The case of shares below the amount is the
    // reverse, with a valid share of 50 that leaves the sum short.
    const Case cases[] = {
        { "unknown action", "rename", Json::object(), group.at("revision"), "unknown_action" },
        { "data not an object", "mute", Json::array({ 1 }), group.at("revision"), "invalid_data" },
        { "text revision", "mute", Json { { "muted", true } }, "3", "invalid_expected" },
        { "stranger among the shares", "save_entry",
            Json { { "entry", expense(owner.id(), 100, Json { { stranger, 100 } }) } }, group.at("revision"),
            "invalid_share" },
        { "negative share", "save_entry",
            Json {
                { "entry", expense(owner.id(), 100, Json { { owner.id(), 200 }, { editor.id(), -100 } }) } },
            group.at("revision"), "invalid_share" },
        { "shares below the amount", "save_entry",
            Json { { "entry", expense(owner.id(), 100, Json { { owner.id(), 50 } }) } }, group.at("revision"),
            "unbalanced_expense" },
        { "amount 0", "save_entry", Json { { "entry", contribution(owner.id(), 0) } }, group.at("revision"),
            "invalid_amount" },
        { "settlement to oneself", "save_entry",
            Json { { "entry",
                Json { { "kind", "settlement" }, { "amount", 5 }, { "currency", "EUR" },
                    { "from", owner.id() }, { "to", owner.id() } } } },
            group.at("revision"), "invalid_member" },
        { "unknown currency", "create", Json { { "name", "X" }, { "currency", "XXX" } }, nullptr,
            "invalid_currency" },
        { "name too long", "create", Json { { "name", std::string(121, 'n') }, { "currency", "EUR" } },
            nullptr, "invalid_name" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A create has no group to act on and passes null. The fresh request id below keeps a case
        // from being taken for a repeat of the one before.
        const Json target = c.action == "create" ? Json() : group.at("id");
        const HttpReply reply = owner.api(c.action, target, c.data, Member::newId(), c.expected);
        EXPECT_EQ(codeOf(reply), "22023");
        EXPECT_EQ(messageOf(reply), c.message);
    }
    // The revision from before the loop and an empty entry list show that no refused call wrote
    // anything; the single group in the list shows the same for the two refused creates.
    const Json after = owner.get(group);
    EXPECT_EQ(after.at("revision"), group.at("revision"));
    EXPECT_EQ(after.at("body").at("entries"), Json::array());
    EXPECT_EQ(owner.api("list").json().size(), 1u);
    // An anonymous client tries the table directly. Dividing by 100 accepts any 4xx, as the exact
    // status does not matter here.
    EXPECT_EQ(
        client().postJson(QStringLiteral("/rest/v1/journey_groups"), Json { { "name", "x" } }).status / 100,
        4)
        << "the tables are reached only through the procedures";
}

TEST(JourneyGroupsBackend, GroupToursPhotosConversionsAndDeletion)
{
    Json group;
    // The pair is kept and referred to by name because the lambda below uses the owner, and older
    // C++ standards do not let a lambda capture a structured binding.
    const std::pair<Member, Member> members = groupOfTwo(group);
    const Member& owner = members.first;
    const Member& editor = members.second;
    Member outsider { newAccount("outsider", "Dan") };
    const QString groupId = toQString(group.at("id"));

    // A saved tour of the owner with a stop photo in the owner's place photos.
    const QString placePhoto = owner.account.id + QStringLiteral("/stop.jpg");
    ASSERT_EQ(upload(owner, QStringLiteral("place-photos"), placePhoto, jpegBytes("stop")).status, 200);
    // Carries the three private fields, notes, rating and tour_notes, whose absence from the
    // linked tour is checked below, and a photo path that lies in the owner's own folder.
    const Json stop { { "name", "Belém" }, { "latitude", 38.69 }, { "longitude", -9.21 },
        { "notes", "private" }, { "rating", 4 },
        { "photos", Json::array({ Json { { "path", placePhoto.toStdString() } } }) },
        { "tour_notes", "bring water" } };
    ASSERT_EQ(owner.http()
                  .postJson(QStringLiteral("/rest/v1/rpc/save_tour_with_planning"),
                      Json { { "p_name", "Lisbon walk" }, { "p_days", 2 }, { "p_mode", "walking" },
                          { "p_icon", nullptr }, { "p_stops", Json::array({ stop }) } })
                  .status
            / 100,
        2);
    // The owner's account is new, so the tour just saved is the only one and comes first.
    const std::string tourId
        = owner.http().get(QStringLiteral("/rest/v1/tours?select=id")).json()[0].at("id");

    group = owner.change(group, "link_tour", Json { { "tour_id", tourId }, { "include_notes", false } });
    // With include_notes false the owner's private remarks must not reach the other members.
    const Json linked = group.at("body").at("tour").at("tour_stops")[0];
    EXPECT_FALSE(linked.contains("notes"));
    EXPECT_FALSE(linked.contains("rating"));
    EXPECT_FALSE(linked.contains("tour_notes"));
    // The path is no longer the one saved with the stop: linking gives the photo a place under the
    // group's id and the owner's id, where the group's access rules apply.
    const QString groupPath = toQString(linked.at("photos")[0].at("path"));
    EXPECT_TRUE(groupPath.startsWith(groupId + QLatin1Char('/') + owner.account.id + QLatin1Char('/')));
    EXPECT_EQ(group.at("source_tour_id"), tourId);

    // Members read group photos; nobody else, and nothing outside the group's folder.
    const HttpReply read = groupPhoto(editor, groupId, groupPath);
    ASSERT_EQ(read.status, 200) << read.body.toStdString();
    EXPECT_EQ(read.body, jpegBytes("stop"));
    EXPECT_EQ(groupPhoto(outsider, groupId, groupPath).status, 403);
    // The editor is a member, but the path lies in the owner's place photos; naming a group one
    // belongs to does not open other folders.
    EXPECT_EQ(groupPhoto(editor, groupId, placePhoto).status, 403);
    // This path begins with the group's id, so a plain comparison of the beginning would accept it
    // although it leads out of the folder.
    EXPECT_EQ(groupPhoto(editor, groupId, groupId + QStringLiteral("/../") + placePhoto).status, 403);
    EXPECT_EQ(groupPhoto(editor, groupId, groupId + QStringLiteral("/missing.jpg")).status, 404);

    // Group storage takes uploads only from members, only into their own folder.
    const QString editorPath = groupId + QLatin1Char('/') + editor.account.id + QStringLiteral("/a.jpg");
    EXPECT_EQ(upload(editor, QStringLiteral("group-media"), editorPath, jpegBytes("a")).status, 200);
    // Being a member is not enough: the second part of the path must be the uploader's own id.
    EXPECT_EQ(upload(editor, QStringLiteral("group-media"),
                  groupId + QLatin1Char('/') + owner.account.id + QStringLiteral("/b.jpg"), jpegBytes("b"))
                  .status,
        403);
    EXPECT_EQ(upload(outsider, QStringLiteral("group-media"),
                  groupId + QLatin1Char('/') + outsider.account.id + QStringLiteral("/c.jpg"), jpegBytes("c"))
                  .status,
        403);

    // The editor saves the tour: a photo of the own place folder is dropped, the group's is kept.
    Json tour = group.at("body").at("tour");
    tour["tour_stops"][0]["photos"].push_back(Json { { "path", editorPath.toStdString() } });
    tour["tour_stops"][0]["photos"].push_back(Json { { "path", placePhoto.toStdString() } });
    group = editor.change(group, "save_tour", Json { { "tour", tour } });
    // Three photos were sent: the one from linking, the editor's upload and the place photo. Two
    // are left.
    EXPECT_EQ(group.at("body").at("tour").at("tour_stops")[0].at("photos").size(), 2u);

    // A group tour made from the editor invites its recipients with the role chosen, 1 to 49 of them.
    const Json editorTour { { "name", "Sintra" }, { "tour_stops", Json::array({ stop }) } };
    // Only the recipients vary between the calls. The tour_id is null because the tour comes from
    // the editor and not from a saved one, and each call has its own request id.
    const auto createTour = [&](const Json& recipients) {
        return owner.api("create_tour", nullptr,
            Json { { "tour", editorTour }, { "recipients", recipients }, { "tour_id", nullptr },
                { "language", "pt" }, { "participant_role", "viewer" } },
            Member::newId());
    };
    const HttpReply created = createTour(Json::array({ editor.id() }));
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    EXPECT_EQ(created.json().at("name"), "Sintra");
    // Recipients are invited, not added: they still have to accept, even though the editor already
    // shares another group with the owner.
    EXPECT_EQ(created.json().at("members")[1].at("status"), "pending");
    EXPECT_EQ(created.json().at("members")[1].at("role"), "viewer");
    // rfind with position 0 looks only at the beginning, so a result of 0 means that the path
    // starts with the new group's id.
    EXPECT_EQ(created.json()
                  .at("body")
                  .at("tour")
                  .at("tour_stops")[0]
                  .at("photos")[0]
                  .at("path")
                  .get<std::string>()
                  .rfind(created.json().at("id").get<std::string>() + "/", 0),
        0u)
        << "the stop photo is copied into the new group";
    // Fifty recipients are one above the limit; the empty list after it is one below.
    Json fifty = Json::array();
    for (int i = 0; i < 50; ++i)
        fifty.push_back(editor.id());
    EXPECT_EQ(messageOf(createTour(fifty)), "invalid_recipients");
    EXPECT_EQ(messageOf(createTour(Json::array())), "invalid_recipients");

    // Conversions: the status names the group made from the tour; a copy needs a free name.
    EXPECT_EQ(owner.api("conversion_status", nullptr, Json { { "tour_id", tourId } }).json().at("id"),
        group.at("id"));
    // The tour belongs to the owner. The editor, though a member of the group made from it, gets
    // an empty object and no hint that a conversion exists.
    EXPECT_EQ(
        editor.api("conversion_status", nullptr, Json { { "tour_id", tourId } }).json(), Json::object());
    // The group is called "Lisbon", so a name counts as taken regardless of letter case and
    // surrounding spaces.
    HttpReply taken = owner.api("copy_conversion", nullptr,
        Json { { "tour_id", tourId }, { "group_id", group.at("id") }, { "name", "  lisbon " } },
        Member::newId(), group.at("revision"));
    EXPECT_EQ(codeOf(taken), "23505");
    EXPECT_EQ(messageOf(taken), "conversion_name_taken");
    HttpReply copied = owner.api("copy_conversion", nullptr,
        Json { { "tour_id", tourId }, { "group_id", group.at("id") }, { "name", "Lisbon again" } },
        Member::newId(), group.at("revision"));
    ASSERT_EQ(copied.status, 200) << copied.body.toStdString();
    // The linked tour had lost its tour_notes, so the copy is not merely a duplicate of what the
    // group holds.
    EXPECT_EQ(copied.json().at("body").at("tour").at("tour_stops")[0].at("tour_notes"), "bring water");

    // Only the owner deletes, at the current revision; the group's objects go, shared files stay
    // while another row names them.
    const int filesBefore = storedFiles();
    EXPECT_EQ(codeOf(editor.http().postJson(QStringLiteral("/rest/v1/rpc/delete_journey_group"),
                  Json { { "p_group", group.at("id") }, { "p_expected", group.at("revision") } })),
        "42501");
    // One revision too old: the owner would be deleting a state they have not seen, which is a
    // conflict as with any other write.
    EXPECT_EQ(owner.http()
                  .postJson(QStringLiteral("/rest/v1/rpc/delete_journey_group"),
                      Json { { "p_group", group.at("id") },
                          { "p_expected", group.at("revision").get<qint64>() - 1 } })
                  .status,
        409);
    const HttpReply deleted = owner.http().postJson(QStringLiteral("/rest/v1/rpc/delete_journey_group"),
        Json { { "p_group", group.at("id") }, { "p_expected", group.at("revision") } });
    ASSERT_EQ(deleted.status, 200) << deleted.body.toStdString();
    EXPECT_EQ(deleted.json(), Json({ { "id", group.at("id") } }));
    // The bytes of the stop photo are also used by the owner's place photo, so that file must
    // survive; the bytes of the editor's a.jpg are named by nothing else.
    EXPECT_EQ(storedFiles(), filesBefore - 1) << "only the editor's upload owned its file alone";
    // With the group gone nobody is a member of it, so the answer is 403 as for an outsider and
    // not 404 for a missing photo.
    EXPECT_EQ(groupPhoto(editor, groupId, editorPath).status, 403);
    EXPECT_EQ(
        owner.http().get(QStringLiteral("/storage/v1/object/authenticated/place-photos/") + placePhoto).body,
        jpegBytes("stop"));
}

TEST(JourneyGroupsBackend, ADeletedOwnerHandsTheGroupToAnAcceptedMember)
{
    Json group;
    const std::pair<Member, Member> members = groupOfTwo(group);
    const Member& owner = members.first;
    const Member& editor = members.second;
    Member outsider { newAccount("outsider", "Dan") };
    // Asks to delete the owner's account. The transfers map the id of each owned group to its new
    // owner and to the revision on which that choice was based, so that a group changed in the
    // meantime is not handed over unseen.
    const auto deletion = [&](const std::string& successor, const Json& revision) {
        Json transfers = Json::object();
        transfers[group.at("id").get<std::string>()]
            = Json { { "owner", successor }, { "revision", revision } };
        return owner.http().postJson(QStringLiteral("/functions/v1/delete-account"),
            Json { { "confirm", ORVANTA_DELETION_PHRASE }, { "transfers", transfers } });
    };
    // Both refusals must leave the account intact, because the accepted request after them is made
    // with the same token.
    EXPECT_EQ(deletion(outsider.id(), group.at("revision")).status, 409) << "a successor must be a member";
    EXPECT_EQ(deletion(editor.id(), group.at("revision").get<qint64>() - 1).status, 409)
        << "at the revision seen";
    ASSERT_EQ(deletion(editor.id(), group.at("revision")).status, 202);
    // The account goes in the background: the group changes hands once it has gone.
    Json handed;
    pollUntil([&] {
        handed = editor.get(group);
        // The order of the conditions matters: value() throws on anything but an object, and an
        // error body has no members. Asking for the role first, with an empty default, keeps at()
        // from being reached until the group really is the editor's.
        return handed.is_object() && handed.value("role", "") == "owner" && handed.at("members").size() == 1;
    });
    EXPECT_EQ(handed.at("role"), "owner");
    ASSERT_EQ(handed.at("members").size(), 1u);
    EXPECT_EQ(handed.at("members")[0].at("id"), editor.id());
}

// Who may read and add group photos follows the member's role and access to the tour, and a
// signed link works only while its signer still may read what it names.
TEST(JourneyGroupsBackend, GroupPhotoRightsFollowRoleTourAccessAndMembership)
{
    // Four members cover the combinations that matter. The bookkeeper is an editor by role but
    // sees expenses only, which separates the right given by the role from access to the tour.
    Member owner { newAccount("photo-owner", "Ada") };
    Member editor { newAccount("photo-editor", "Ben") };
    Member viewer { newAccount("photo-viewer", "Cy") };
    Member bookkeeper { newAccount("photo-bookkeeper", "Dee") };
    Json group
        = owner.api("create", nullptr, Json { { "name", "Porto" }, { "currency", "EUR" } }, Member::newId())
              .json();
    // Invites and accepts in one go, then refreshes the shared group so that the next invitation
    // names the current revision. A failed ASSERT_EQ leaves only the lambda, which must return
    // nothing for the macro to compile; the test itself goes on.
    const auto join = [&](const Member& member, const char* role, bool expensesOnly) {
        group = owner.change(group, "invite",
            Json { { "recipient", member.id() }, { "role", role }, { "expenses_only", expensesOnly } });
        ASSERT_EQ(member.api("accept", group.at("id")).status, 200);
        group = owner.get(group);
    };
    join(editor, "editor", false);
    join(viewer, "viewer", false);
    join(bookkeeper, "editor", true);
    const QString groupId = toQString(group.at("id"));
    // Builds group id, member id and file name into the path where that member may upload.
    const auto pathOf = [&](const Member& member, const char* name) {
        return groupId + QLatin1Char('/') + member.account.id + QLatin1Char('/') + QLatin1String(name);
    };

    // A tour photo and a receipt photo that an entry names.
    const QString tourPhoto = pathOf(owner, "stop.jpg");
    const QString receipt = pathOf(owner, "receipt.jpg");
    ASSERT_EQ(upload(owner, QStringLiteral("group-media"), tourPhoto, jpegBytes("stop")).status, 200);
    ASSERT_EQ(upload(owner, QStringLiteral("group-media"), receipt, jpegBytes("receipt")).status, 200);
    // Names the receipt in a saved entry. This has to happen before the reads below, since it is
    // the entry that opens the receipt to a member without the tour; the tour photo is uploaded to
    // the same folder but named by no entry.
    Json entry = expense(owner.id(), 1200, Json { { owner.id(), 600 }, { bookkeeper.id(), 600 } });
    entry["photos"] = Json::array({ Json { { "path", receipt.toStdString() } } });
    group = owner.change(group, "save_entry", Json { { "entry", entry } });

    struct Case {
        const char* what;
        HttpReply reply;
        int status;
    };
    // The requests are sent while the array is being built, from top to bottom; the loop
    // afterwards only compares. For the same tour photo the bookkeeper gets 404 from the photo
    // function and 403 from storage, and both are deliberate expectations here.
    const Case reads[] = {
        { "an editor with the tour reads its photos", groupPhoto(editor, groupId, tourPhoto), 200 },
        { "a viewer with the tour reads its photos", groupPhoto(viewer, groupId, tourPhoto), 200 },
        { "an expenses-only member reads no tour photo", groupPhoto(bookkeeper, groupId, tourPhoto), 404 },
        { "nor straight from storage",
            bookkeeper.http().get(
                QStringLiteral("/storage/v1/object/authenticated/group-media/") + tourPhoto),
            403 },
        { "but reads the receipts of the entries", groupPhoto(bookkeeper, groupId, receipt), 200 },
        { "a viewer adds no photo to the group",
            upload(viewer, QStringLiteral("group-media"), pathOf(viewer, "v.jpg"), jpegBytes("v")), 403 },
        { "nor does an expenses-only member",
            upload(bookkeeper, QStringLiteral("group-media"), pathOf(bookkeeper, "b.jpg"), jpegBytes("b")),
            403 },
        { "an editor with the tour does",
            upload(editor, QStringLiteral("group-media"), pathOf(editor, "e.jpg"), jpegBytes("e")), 200 },
    };
    for (const Case& c : reads)
        EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body.toStdString();

    // A signed link stops working when its signer leaves the group.
    const auto sign = [](const Member& member, const QString& bucket, const QString& path, int seconds) {
        return member.http().postJson(QStringLiteral("/storage/v1/object/sign/%1/%2").arg(bucket, path),
            Json { { "expiresIn", seconds } });
    };
    // Follows a link with neither token nor API key, so the link itself is the only credential.
    // Whether it works then depends on the rights of whoever signed it.
    const auto fetch = [](const HttpReply& signedReply) {
        const QString link = toQString(signedReply.json().at("signedURL"));
        return client().send("GET", QStringLiteral("/storage/v1") + link, {}, {}, false);
    };
    EXPECT_EQ(sign(editor, QStringLiteral("group-media"), tourPhoto, 365 * 24 * 3600).status, 400)
        << "a link lives no longer than the program asks for";
    const HttpReply editorsLink = sign(editor, QStringLiteral("group-media"), tourPhoto, 300);
    ASSERT_EQ(editorsLink.status, 200) << editorsLink.body.toStdString();
    // Signed while both are members and kept as a comparison: it names the same photo, so if it
    // still works after the removal, the photo is there and only the signer's rights have changed.
    const HttpReply ownersLink = sign(owner, QStringLiteral("group-media"), tourPhoto, 300);
    ASSERT_EQ(fetch(editorsLink).status, 200);
    group = owner.change(group, "remove", Json { { "recipient", editor.id() } });
    EXPECT_EQ(fetch(editorsLink).status, 403) << "the removed member's link";
    EXPECT_EQ(fetch(ownersLink).status, 200) << "a remaining member's link";

    // A link to a profile photo stops working when its owner hides it.
    const QString profilePath = owner.account.id + QStringLiteral("/avatar.png");
    // The length is given because the bytes are binary. Eight bytes are enough for the upload to
    // be accepted as a PNG.
    ASSERT_EQ(owner.http()
                  .send("POST", QStringLiteral("/storage/v1/object/profile-photos/") + profilePath,
                      QByteArray("\x89PNG\r\n\x1a\n", 8), { { "Content-Type", "image/png" } })
                  .status,
        200);
    // Answers the status alone, since the callers below only ask whether the call was a success.
    const auto rpc = [](const Member& member, const char* name, const Json& args) {
        return member.http().postJson(QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), args).status;
    };
    ASSERT_EQ(rpc(owner, "set_profile_photo",
                  Json { { "p_path", profilePath.toStdString() }, { "p_expected_user", owner.id() } })
            / 100,
        2);
    const auto visibility = [&](bool visible) {
        return rpc(owner, "set_profile_photo_visibility",
            Json { { "p_visible", visible }, { "p_consent_version", "profile-photo-visibility-v1" },
                { "p_expected_user", owner.id() } });
    };
    ASSERT_EQ(visibility(true) / 100, 2);
    // The viewer signs, not the owner. The owner could presumably read their own photo in any
    // case, while the viewer's right depends on the visibility being switched on.
    const HttpReply avatarLink = sign(viewer, QStringLiteral("profile-photos"), profilePath, 300);
    ASSERT_EQ(avatarLink.status, 200) << avatarLink.body.toStdString();
    EXPECT_EQ(fetch(avatarLink).status, 200);
    // The viewer is still a member and the link has not run out, so only the owner's choice can
    // stop it.
    ASSERT_EQ(visibility(false) / 100, 2);
    EXPECT_EQ(fetch(avatarLink).status, 403) << "a hidden profile photo";
}

// An entry keeps only the keys of its kind, each within its bounds, so that one member cannot
// make every member's read of the group large.
TEST(JourneyGroupsBackend, EntriesKeepOnlyTheirOwnKeysWithinBounds)
{
    Json group;
    auto [owner, editor] = groupOfTwo(group);
    // Starts from a valid expense and adds allowed keys, keys with unwanted parts inside and keys
    // that do not belong, so that one save shows what is kept and what is dropped without a
    // refusal.
    Json dinner = expense(owner.id(), 1000, Json { { owner.id(), 500 }, { editor.id(), 500 } });
    dinner["notes"] = "Rua Augusta";
    // A real leap day must pass; its counterpart, the 30th of February, is among the refused cases
    // below.
    dinner["date"] = "2024-02-29";
    dinner["original_amount"] = 1100;
    dinner["rate"] = "0.91";
    dinner["photos"]
        = Json::array({ Json { { "path", "receipt.jpg" }, { "thumbnail", std::string(500, 't') } } });
    // Three known keys and one unknown: the size of 3 checked below means that "colour" was
    // dropped from inside the object as well.
    dinner["tour_cost"]
        = Json { { "day", 2 }, { "category", "food" }, { "stop_key", "k1" }, { "colour", "red" } };
    dinner["junk"] = std::string(1000, 'j');
    dinner["payers"][0]["note"] = "kept nowhere";
    // A key that is valid in a contribution or a settlement but not in an expense, so filtering by
    // a single list for all kinds would let it through.
    dinner["from"] = editor.id();
    group = owner.change(group, "save_entry", Json { { "entry", dinner } });
    const Json stored = group.at("body").at("entries")[0];
    EXPECT_FALSE(stored.contains("junk"));
    EXPECT_FALSE(stored.contains("from")) << "an expense has no paying member of a contribution";
    // jsonb keeps no key order.
    EXPECT_EQ(nlohmann::json::parse(stored.at("payers").dump()),
        nlohmann::json::parse(Json::array({ Json { { "member", owner.id() }, { "amount", 1000 } } }).dump()));
    // Only the path is left; the 500 characters of thumbnail sent with it are gone.
    EXPECT_EQ(stored.at("photos"), Json::array({ Json { { "path", "receipt.jpg" } } }));
    EXPECT_EQ(stored.at("tour_cost").size(), 3u);
    EXPECT_EQ(stored.at("original_amount"), 1100);
    EXPECT_EQ(stored.at("rate"), "0.91");
    EXPECT_EQ(stored.at("date"), "2024-02-29");

    struct Case {
        const char* what;
        const char* key;
        Json value;
        const char* message;
    };
    // Several values lie just past what is allowed, such as 2,001 characters or 21 photos. The
    // junk key would be dropped anyway, yet 1e308 under it is refused: written out in full it is a
    // 1 with 308 zeros, so numbers are checked before the unknown keys are removed.
    const Case cases[] = {
        { "a title of 2 MB", "title", std::string(2 * 1024 * 1024, 't'), "invalid_title" },
        { "notes of 2,001 characters", "notes", std::string(2001, 'n'), "invalid_notes" },
        { "a negative amount as typed", "original_amount", -5, "invalid_original_amount" },
        { "an amount as typed of 1e300", "original_amount", 1e300, "invalid_data" },
        { "an amount as typed in text", "original_amount", "NaN", "invalid_original_amount" },
        { "a fractional amount as typed", "original_amount", 10.5, "invalid_original_amount" },
        { "a negative rate", "rate", "-5", "invalid_rate" },
        { "a rate in exponent form", "rate", "1e300", "invalid_rate" },
        { "a rate that is no number", "rate", "NaN", "invalid_rate" },
        { "a rate of 0", "rate", "0", "invalid_rate" },
        { "the 30th of February", "date", "2023-02-30", "invalid_date" },
        { "a number written back as 309 digits", "junk", 1e308, "invalid_data" },
        { "21 receipt photos", "photos", Json(std::vector<Json>(21, Json { { "path", "r.jpg" } })),
            "invalid_photos" },
        { "a tour day of 1e9", "tour_cost", Json { { "day", 1000000000 } }, "invalid_tour_cost" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with a fresh valid expense and sets one key, replacing the title where
        // that is the key under test, so nothing carries over from the case before.
        Json entry = expense(owner.id(), 100, Json { { owner.id(), 100 } });
        entry[c.key] = c.value;
        const HttpReply reply = owner.api(
            "save_entry", group.at("id"), Json { { "entry", entry } }, Member::newId(), group.at("revision"));
        EXPECT_EQ(codeOf(reply), "22023");
        EXPECT_EQ(messageOf(reply), c.message);
    }
    // The one entry is the dinner saved at the start; none of the refused ones was stored.
    EXPECT_EQ(owner.get(group).at("body").at("entries").size(), 1u);
}

// A member with access to the expenses only receives no tour, neither in the group nor in the
// list, and reaches neither the tour's budget nor its categories; a pending invitee's name shows
// only to the owner who invited.
TEST(JourneyGroupsBackend, ExpensesOnlyMembersReachNoTourAndPendingNamesStayWithTheOwner)
{
    Json group;
    auto [owner, editor] = groupOfTwo(group);
    Member cashier { newAccount("cashier", "Cleo") };
    // The tour has notes both on its stop and in its planning, so there is something private to
    // leak if the cashier's access were too wide.
    ASSERT_EQ(owner.http()
                  .postJson(QStringLiteral("/rest/v1/rpc/save_tour_with_planning"),
                      Json { { "p_name", "Sintra" }, { "p_days", 1 }, { "p_mode", "walking" },
                          { "p_icon", nullptr },
                          { "p_stops",
                              Json::array({ Json { { "name", "Pena" }, { "latitude", 38.78 },
                                  { "longitude", -9.39 }, { "tour_notes", "Book tickets" } } }) },
                          { "p_planning", Json { { "destination", "Sintra" }, { "notes", "Train at 9" } } } })
                  .status,
        204);
    const std::string tourId
        = owner.http().get(QStringLiteral("/rest/v1/tours?select=id")).json()[0].at("id");
    group = owner.change(group, "link_tour", Json { { "tour_id", tourId }, { "include_notes", false } });
    group = owner.change(group, "invite",
        Json { { "recipient", cashier.id() }, { "role", "editor" }, { "expenses_only", true } });

    // Tells a hidden name from a missing member: a member whose name is withheld gives null, and
    // one who is not in the list gives "(absent)". Comparing with null would otherwise pass for
    // both.
    auto nameOf = [](const Json& g, const std::string& id) {
        for (const Json& m : g.at("members"))
            if (m.at("id") == id)
                return m.at("name");
        return Json("(absent)");
    };
    EXPECT_EQ(nameOf(owner.get(group), cashier.id()), "Cleo");
    EXPECT_EQ(nameOf(editor.get(group), cashier.id()), nullptr)
        << "an invitation is the owner's until answered";
    ASSERT_EQ(cashier.api("accept", group.at("id")).status, 200);
    // The same query as before the acceptance, now with the name: it is the answer to the
    // invitation that makes it visible to other members.
    EXPECT_EQ(nameOf(editor.get(group), cashier.id()), "Cleo");

    const Json seen = cashier.get(group);
    EXPECT_FALSE(seen.at("body").contains("tour"));
    // The key is present with null and not left out, as at() would throw on a missing one.
    EXPECT_TRUE(seen.at("source_tour_id").is_null());
    ASSERT_EQ(cashier.api("list").json().size(), 1u);
    EXPECT_FALSE(cashier.api("list").json()[0].contains("tour"));
    // The editor's view of the same group has the tour, so its absence above is due to the
    // cashier's access and not to a failed link.
    EXPECT_TRUE(editor.get(group).at("body").contains("tour"));
    EXPECT_TRUE(editor.api("list").json()[0].contains("tour"));

    // Calls the tour cost procedure for this group; p_group true says that p_id is the id of a
    // group.
    auto costs = [&](const Member& who, const std::string& action, const Json& data, const Json& expected) {
        return who.http().postJson(QStringLiteral("/rest/v1/rpc/tour_costs_api"),
            Json { { "p_id", group.at("id") }, { "p_group", true }, { "p_action", action },
                { "p_data", data }, { "p_expected", expected } });
    };
    const HttpReply sheet = costs(editor, "get", Json::object(), nullptr);
    ASSERT_EQ(sheet.status, 200) << sheet.body.toStdString();
    // Taken from the editor's reply and passed in the cashier's writes, so that these cannot fail
    // merely because of an outdated revision.
    const Json revision = sheet.json().at("revision");
    EXPECT_EQ(costs(cashier, "get", Json::object(), nullptr).status, 404);
    EXPECT_EQ(costs(cashier, "set_budget", Json { { "budget", 5000 } }, revision).status, 404);
    EXPECT_EQ(
        costs(cashier, "save_category", Json { { "id", "c1" }, { "name", "Boats" } }, revision).status, 404);
    // Read again by someone with access: a budget still null and no categories show that the
    // refused writes had no effect behind their 404.
    const HttpReply after = costs(editor, "get", Json::object(), nullptr);
    EXPECT_TRUE(after.json().at("budget").is_null());
    EXPECT_EQ(after.json().at("categories"), Json::object());
}

// A group name must show: names made only of invisible characters are refused.
TEST(JourneyGroupsBackend, GroupNamesNeedAVisibleCharacter)
{
    Member owner { newAccount("owner", "Ada") };
    // Zero-width characters, direction controls and a filler letter, one pair with an ordinary
    // space between them. Such a name has a length above zero, so testing for an empty or blank
    // text would not catch it.
    const char* names[] = { "\u200B\u200B", "\u202E\u202D", "\uFEFF \u2060", "\u2066\u2069\u200D", "\u3164" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const HttpReply reply
            = owner.api("create", nullptr, Json { { "name", name }, { "currency", "EUR" } }, Member::newId());
        EXPECT_EQ(codeOf(reply), "22023");
        EXPECT_EQ(messageOf(reply), "invalid_name");
    }
    // The counterpart: a direction control in front of visible letters is accepted, so the rule
    // asks for something visible and does not ban the invisible.
    EXPECT_EQ(
        owner
            .api("create", nullptr, Json { { "name", "\u202EOslo" }, { "currency", "EUR" } }, Member::newId())
            .status,
        200);
}

// Ten creates with one request id at once: one group, and every caller gets it.
TEST(JourneyGroupsBackend, ConcurrentRepeatsOfOneRequestAnswerTheSameGroup)
{
    Member owner { newAccount("owner", "Ada") };
    const std::string request = Member::newId();
    // Sized before the threads are made, because each of them writes through a reference to its
    // own element; growing the vector later would leave those references dangling.
    std::vector<HttpReply> replies(10);
    std::vector<QThread*> threads;
    for (HttpReply& reply : replies)
        threads.push_back(QThread::create([&owner, &request, &reply] {
            reply
                = owner.api("create", nullptr, Json { { "name", "Bergen" }, { "currency", "NOK" } }, request);
        }));
    // Started in a loop of their own after all have been created, which brings the ten requests
    // closer together in time.
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        // Waiting comes first, as a QThread must not be deleted while it runs and the replies may
        // be read only once their writers have finished. QThread::create leaves the deletion to
        // the caller.
        thread->wait();
        delete thread;
    }
    for (const HttpReply& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.json().at("id"), replies[0].json().at("id"));
    }
    // Equal ids in the replies would not rule out further groups that no reply mentions, so the
    // list is counted as well.
    EXPECT_EQ(owner.api("list").json().size(), 1u);
}
