/*
 * Checks how a group read from JSON answers questions about roles, members, revision, tour and
 * ledger, and how it treats odd input. Most tests start from one sound group and change or remove
 * a single key, so a failure points at that key. Building the object accepts any JSON; a bad value
 * shows up when a getter reads it, as a TypeError, or as a failure text from check(). The ledger
 * is derived from the same members and entries, so its figures follow from the one expense in the
 * fixture.
 */
#include "journeys/logic/journey_group.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// One member of each status and role, with tour_access given as true, absent, false and null, and
// the last one without a name. The single expense of 900 is paid by m1 and shared by the other
// three, 300 each.
Json groupJson()
{
    return Json::parse(R"({
        "id": "g1", "name": "Lisbon", "currency": "EUR", "role": "owner", "my_id": "m1",
        "closed": false, "revision": 4, "source_tour_id": null,
        "members": [
            {"id": "m1", "name": "Ana", "role": "owner", "status": "accepted", "tour_access": true},
            {"id": "m2", "name": "Bruno", "role": "editor", "status": "pending"},
            {"id": "m3", "name": "Carla", "role": "viewer", "status": "declined", "tour_access": false},
            {"id": "m4", "role": "viewer", "status": "accepted", "tour_access": null}
        ],
        "body": {"entries": [
            {"id": "e1", "kind": "expense", "amount": 900, "status": "confirmed",
             "payers": [{"member": "m1", "amount": 900}], "shares": {"m2": 300, "m3": 300, "m4": 300}}
        ]}
    })");
}

// Returns the fixture with one top-level key replaced, or removed when the value is kMissing.
JourneyGroup groupWith(const char* key, Json value)
{
    Json json = groupJson();
    if (value.is_discarded())
        json.erase(key);
    else
        json[key] = std::move(value);
    return JourneyGroup(json);
}

// A discarded value stands for "no such key". Null could not do so, since null is itself one of
// the inputs under test.
const Json kMissing = Json(Json::value_t::discarded);

QStringList idsOf(const QList<Json>& rows)
{
    QStringList ids;
    for (const Json& row : rows)
        ids.append(toQString(row["id"]));
    return ids;
}

TEST(JourneyGroup, ReadsTheGroupObject)
{
    const JourneyGroup group(groupJson());
    EXPECT_EQ(group.id(), u"g1");
    EXPECT_EQ(group.name(), u"Lisbon");
    EXPECT_EQ(group.currency(), u"EUR");
    EXPECT_EQ(group.myId(), u"m1");
    EXPECT_EQ(group.revision(), 4);
    EXPECT_TRUE(group.owner());
    EXPECT_EQ(idsOf(group.rows()), (QStringList { "m1", "m2", "m3", "m4" }));
    EXPECT_EQ(group.entries().size(), 1);
    // Pending and declined members are members of the ledger too.
    const JourneyLedger ledger = group.ledger();
    // m1 paid 900 and has no share, which gives +900; the others paid nothing and owe 300 each.
    // The four add up to zero because no cash fund is involved.
    EXPECT_EQ(ledger.balances(),
        (JourneyAmounts { { "m1", 900 }, { "m2", -300 }, { "m3", -300 }, { "m4", -300 } }));
}

TEST(JourneyGroup, ClosedAndEditable)
{
    // Only the JSON value true closes a group; the text "true" and the number 1 leave it open. Of
    // the roles only the viewer is kept from editing, so an unknown role may edit.
    const struct {
        const char* name;
        Json closed;
        Json role;
        bool isClosed;
        bool editable;
    } cases[] = {
        { "open owner", false, "owner", false, true },
        { "closed owner", true, "owner", true, false },
        { "viewer", false, "viewer", false, false },
        { "editor", false, "editor", false, true },
        { "an unknown role", false, "auditor", false, true },
        { "closed as text", "true", "owner", false, true },
        { "closed as 1", 1, "owner", false, true },
        { "closed missing", kMissing, "viewer", false, false },
        { "closed with the role missing", true, kMissing, true, false },
    };
    for (const auto& c : cases) {
        Json json = groupJson();
        // Both keys go through the same step, so either can be set or removed in a case.
        for (const auto& [key, value] : { std::pair { "closed", c.closed }, std::pair { "role", c.role } }) {
            if (value.is_discarded())
                json.erase(key);
            else
                json[key] = value;
        }
        const JourneyGroup group(json);
        EXPECT_EQ(group.closed(), c.isClosed) << c.name;
        EXPECT_EQ(group.editable(), c.editable) << c.name;
    }
    // The fixture is open, so the role has to be read and its absence throws. In the last case
    // above the group is closed, which settles the answer before the role is needed.
    EXPECT_THROW(groupWith("role", kMissing).editable(), TypeError);
    EXPECT_FALSE(groupWith("role", "editor").owner());
}

TEST(JourneyGroup, RevisionIsTruncatedOrRefused)
{
    // Fractions are cut towards zero, so 3.9 gives 3 and −0.5 gives 0. Text, null and an absent
    // key are refused, and so is 1e300, which does not fit into 64 bits.
    const struct {
        Json revision;
        std::optional<qint64> expected;
    } cases[] = {
        { 3.9, 3 },
        { 7, 7 },
        { -0.5, 0 },
        { "3", std::nullopt },
        { nullptr, std::nullopt },
        { kMissing, std::nullopt },
        { 1e300, std::nullopt },
    };
    for (const auto& c : cases) {
        // Building the group must not throw even for the refused values; only the getter does.
        const JourneyGroup group = groupWith("revision", c.revision);
        if (c.expected)
            EXPECT_EQ(group.revision(), *c.expected) << c.revision.dump();
        else
            EXPECT_THROW(group.revision(), TypeError) << c.revision.dump();
    }
}

TEST(JourneyGroup, MembersAndTour)
{
    const JourneyGroup group(groupJson());
    // m3, who declined and has tour_access false, is left out. The pending m2 without the key and
    // m4 with null both stay, so an absent or null access does not exclude a member.
    EXPECT_EQ(idsOf(group.tourMembers()), (QStringList { "m1", "m2", "m4" }));
    EXPECT_EQ(group.memberName(QStringLiteral("m2")), u"Bruno");
    EXPECT_EQ(group.memberName(QStringLiteral("m4")), u"m4"); // no name
    EXPECT_EQ(group.memberName(QStringLiteral("gone")), u"gone"); // left the group

    const Json tour = Json { { "name", "Coast" } };
    // A group counts as linked if it has a source id or a tour object. The first case is linked
    // although tour() is empty, so callers cannot take one for the other.
    const struct {
        const char* name;
        Json source;
        Json tour;
        bool linked;
    } cases[] = {
        { "a source without a tour", "t1", kMissing, true },
        { "a tour with a null source", nullptr, tour, true },
        { "neither", nullptr, kMissing, false },
        { "a tour that is no object", kMissing, "Coast", false },
    };
    for (const auto& c : cases) {
        Json json = groupJson();
        if (c.source.is_discarded())
            json.erase("source_tour_id");
        else
            json["source_tour_id"] = c.source;
        if (!c.tour.is_discarded())
            json["body"]["tour"] = c.tour;
        const JourneyGroup linked(json);
        EXPECT_EQ(linked.tourLinked(), c.linked) << c.name;
        EXPECT_EQ(linked.tour().has_value(), c.tour.is_object()) << c.name;
    }
}

TEST(JourneyGroup, AMissingKeyFailsOnlyItsGetter)
{
    const JourneyGroup group = groupWith("currency", kMissing);
    EXPECT_THROW(group.currency(), TypeError);
    EXPECT_EQ(group.name(), u"Lisbon");
    // The ledger works without a currency, whereas check() refuses such a group, as
    // CheckNeverThrows shows.
    EXPECT_EQ(group.ledger().spent(), 900);

    // Absent lists of members or entries read as empty, and a ledger without entries is settled. A
    // missing body or a list of the wrong type throws instead.
    Json bare = groupJson();
    bare.erase("members");
    bare["body"].erase("entries");
    const JourneyGroup empty(bare);
    EXPECT_TRUE(empty.rows().isEmpty());
    EXPECT_TRUE(empty.entries().isEmpty());
    EXPECT_TRUE(empty.ledger().settled());
    EXPECT_THROW(groupWith("body", kMissing).entries(), TypeError);
    EXPECT_THROW(groupWith("members", "m1").rows(), TypeError);
}

TEST(JourneyGroup, HandsOutCopies)
{
    Json json = groupJson();
    json["body"]["tour"] = Json { { "name", "Coast" } };
    const JourneyGroup group(json);
    // Each value handed out is changed before the group is read again; a shared reference would
    // show in the checks below.
    QList<Json> rows = group.rows();
    rows[0]["name"] = "Changed";
    QList<Json> entries = group.entries();
    entries[0]["amount"] = 1;
    Json body = group.body();
    body["entries"] = Json::array();
    std::optional<Json> tour = group.tour();
    (*tour)["name"] = "Changed";
    EXPECT_EQ(group.memberName(QStringLiteral("m1")), u"Ana");
    EXPECT_EQ(group.entries()[0]["amount"], 900);
    EXPECT_EQ(group.tour()->at("name"), "Coast");
    EXPECT_EQ(group.json(), json);
}

TEST(JourneyGroup, CheckNeverThrows)
{
    Json unbalanced = groupJson();
    // The payers and the shares still add up to 900, so an amount of 901 matches neither.
    unbalanced["body"]["entries"][0]["amount"] = 901;
    Json strayMember = groupJson();
    strayMember["members"][1]["id"] = 2;
    // An empty failure means the check passed. Entries that do not add up keep the ledger's own
    // message, while malformed input of any kind here gives the same "Invalid group".
    const struct {
        const char* name;
        Json json;
        const char* failure;
    } cases[] = {
        { "a sound group", groupJson(), "" },
        { "entries that do not add up", unbalanced, "Unbalanced expense" },
        { "a missing currency", groupWith("currency", kMissing).json(), "Invalid group" },
        { "a member id that is no text", strayMember, "Invalid group" },
        { "entries that are no list", groupWith("body", Json { { "entries", "none" } }).json(),
            "Invalid group" },
        { "no object at all", Json::array(), "Invalid group" },
    };
    for (const auto& c : cases) {
        const JourneyGroupCheck check = JourneyGroup(c.json).check();
        EXPECT_EQ(check.failure, QString::fromLatin1(c.failure)) << c.name;
        EXPECT_EQ(check.ok(), *c.failure == 0) << c.name;
    }
    // A passed check also carries the ledger, whose fund is zero because the only entry is an
    // expense without cash.
    EXPECT_EQ(JourneyGroup(groupJson()).check().ledger->fund(), 0);
}

} // namespace
