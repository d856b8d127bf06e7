/*
 * Reads a backend group object on demand and turns malformed data into one kind of error.
 * Construction accepts any JSON; the getters find their values through a few shared readers that
 * throw a TypeError for a bad required value and treat a missing list as empty. The ledger is
 * rebuilt from the member ids and the body's entries, and `check` runs the throwing readers once,
 * so that a bad group is found before a screen uses it.
 */
#include "journeys/logic/journey_group.h"

#include "journeys/logic/journey_json.h"

namespace orvanta {

namespace {

// Shared by every malformed field, so the message does not tell which one was wrong.
const QString kInvalidGroup = QStringLiteral("Invalid group");

using journey_json::field;

QString requiredText(const Json& object, const char* key)
{
    // `field` also answers null when the object is no JSON object, so a group made from an array
    // or null ends in the same TypeError. An empty string is accepted.
    const Json* value = field(object, key);
    if (!value || !value->is_string())
        throw TypeError(kInvalidGroup);
    return toQString(*value);
}

// The elements of an optional list: none when missing or null.
QList<Json> copiesOf(const Json* list)
{
    if (!list || list->is_null())
        return {};
    if (!list->is_array())
        throw TypeError(kInvalidGroup);
    return QList<Json>(list->begin(), list->end());
}

} // namespace

JourneyGroup::JourneyGroup(Json json)
    : m_json(std::move(json))
{ }

QString JourneyGroup::id() const
{
    return requiredText(m_json, "id");
}

QString JourneyGroup::name() const
{
    return requiredText(m_json, "name");
}

QString JourneyGroup::currency() const
{
    return requiredText(m_json, "currency");
}

QString JourneyGroup::role() const
{
    return requiredText(m_json, "role");
}

QString JourneyGroup::myId() const
{
    return requiredText(m_json, "my_id");
}

bool JourneyGroup::closed() const
{
    const Json* value = field(m_json, "closed");
    return value && value->is_boolean() && value->get<bool>();
}

// A revision of 7.9 reads as 7, while 1e19 lies beyond 64 bits and throws like a missing one.
qint64 JourneyGroup::revision() const
{
    const Json* value = field(m_json, "revision");
    if (!value || !value->is_number())
        throw TypeError(kInvalidGroup);
    const std::optional<qint64> integer = journey_json::truncatedInteger(*value);
    if (!integer)
        throw TypeError(kInvalidGroup);
    return *integer;
}

bool JourneyGroup::owner() const
{
    return role() == u"owner";
}

bool JourneyGroup::editable() const
{
    // Tested first, so a closed group answers false even when its role cannot be read.
    if (closed())
        return false;
    return role() != u"viewer";
}

const Json& JourneyGroup::bodyObject() const
{
    // The result points into `m_json`, which spares a copy of the whole body but is valid only as
    // long as this group lives and is not assigned to.
    const Json* value = field(m_json, "body");
    if (!value || !value->is_object())
        throw TypeError(kInvalidGroup);
    return *value;
}

const Json& JourneyGroup::memberList() const
{
    // Static, so that a reference can be returned for a missing or null member list too.
    static const Json none = Json::array();
    const Json* value = field(m_json, "members");
    if (!value || value->is_null())
        return none;
    if (!value->is_array())
        throw TypeError(kInvalidGroup);
    return *value;
}

Json JourneyGroup::body() const
{
    return bodyObject();
}

QList<Json> JourneyGroup::entries() const
{
    return copiesOf(field(bodyObject(), "entries"));
}

QList<Json> JourneyGroup::rows() const
{
    // The rows are the group's members, not its expense entries.
    const Json& members = memberList();
    return QList<Json>(members.begin(), members.end());
}

QString JourneyGroup::memberName(const QString& id) const
{
    // Converted once, so each member's id is compared as stored. A member without a text id is
    // skipped here, whereas `memberIds` throws on it.
    const std::string wanted = id.toStdString();
    for (const Json& member : memberList()) {
        const Json* memberId = field(member, "id");
        if (!memberId || !memberId->is_string() || memberId->get_ref<const std::string&>() != wanted)
            continue;
        const Json* name = field(member, "name");
        return name && name->is_string() ? toQString(*name) : id;
    }
    return id;
}

std::optional<Json> JourneyGroup::tour() const
{
    const Json* value = field(bodyObject(), "tour");
    if (!value || !value->is_object())
        return std::nullopt;
    return *value;
}

bool JourneyGroup::tourLinked() const
{
    // Any value but null counts as a source, and the body is then not read at all. Without a
    // source, `tour` decides and throws if the body is no object.
    const Json* source = field(m_json, "source_tour_id");
    return (source && !source->is_null()) || tour().has_value();
}

QList<Json> JourneyGroup::tourMembers() const
{
    QList<Json> members;
    for (const Json& member : memberList()) {
        const Json* access = field(member, "tour_access");
        // Only the boolean false takes a member out; the text "false" does not.
        if (!(access && access->is_boolean() && !access->get<bool>()))
            members.append(member);
    }
    return members;
}

QStringList JourneyGroup::memberIds() const
{
    QStringList ids;
    for (const Json& member : memberList())
        ids.append(requiredText(member, "id"));
    return ids;
}

JourneyLedger JourneyGroup::ledger() const
{
    // Straight from the record: the replay only reads the entries.
    static const Json none = Json::array();
    const Json* entries = field(bodyObject(), "entries");
    // A missing or null list is replayed as an empty one, in line with `entries`.
    if (!entries || entries->is_null())
        entries = &none;
    else if (!entries->is_array())
        throw TypeError(kInvalidGroup);
    return JourneyLedger(memberIds(), *entries);
}

JourneyGroupCheck JourneyGroup::check() const noexcept
{
    JourneyGroupCheck outcome;
    // The values are dropped; the calls matter for what they throw, and the first failure is the
    // one reported. `ledger` comes last and covers the body, the entries and the member ids, so
    // the result holds a ledger only when everything before it could be read.
    try {
        id();
        name();
        currency();
        role();
        myId();
        revision();
        outcome.ledger = ledger();
    } catch (const Error& error) {
        // An Error brings its own message, such as one from the ledger; any other standard
        // exception is reported as an invalid group.
        outcome.failure = error.message();
    } catch (const std::exception&) {
        outcome.failure = kInvalidGroup;
    }
    return outcome;
}

} // namespace orvanta
