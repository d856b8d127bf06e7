#pragma once

#include "core/json.h"
#include "journeys/logic/journey_ledger.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvanta {

// What `JourneyGroup::check` found: the ledger when the group reads and its entries add up,
// otherwise the code message of the first failure.
struct JourneyGroupCheck {
    std::optional<JourneyLedger> ledger;
    QString failure;

    bool ok() const { return ledger.has_value(); }
};

// One shared expense group exactly as the backend returned it: a read-only view of the group
// object. Getters read the JSON on every call and hand out copies of what they return, so a caller
// may change what it received. A required key that is missing or of the wrong JSON type makes the
// getter reading it throw a TypeError; the others still work.
class JourneyGroup {
public:
    explicit JourneyGroup(Json json);

    const Json& json() const { return m_json; }

    QString id() const;
    QString name() const;
    QString currency() const;
    QString role() const;
    QString myId() const;
    // Only the JSON value true closes a group.
    bool closed() const;
    // The server's version of the group, sent back with every write; a fraction is dropped.
    qint64 revision() const;
    bool owner() const;
    // False when closed; otherwise true unless the role is "viewer" (an unknown role may edit).
    bool editable() const;

    Json body() const;
    QList<Json> entries() const;
    QList<Json> rows() const;
    // The name of the first member with this id; the id itself when none has it or it has no name.
    QString memberName(const QString& id) const;
    std::optional<Json> tour() const;
    bool tourLinked() const;
    // The members whose `tour_access` is not false (a missing or null one grants access).
    QList<Json> tourMembers() const;
    // Replays every entry on each call; throws the ledger's errors when they do not add up.
    JourneyLedger ledger() const;

    // Never throws: reads every required field, the member ids and the entries, and replays the
    // ledger; no getter of a group that passes throws. The service runs it on each group it
    // receives, and screens draw their figures from it, since a throw must not escape a paint or a
    // slot.
    JourneyGroupCheck check() const noexcept;

private:
    const Json& bodyObject() const;
    const Json& memberList() const;
    QStringList memberIds() const;

    Json m_json;
};

} // namespace orvanta
