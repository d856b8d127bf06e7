/*
 * Pins down how REST query strings and realtime channel filters are read into structures, and
 * which spellings are refused. The tests call the parse functions directly, without a server or a
 * database. Accepted input is checked field by field; refused input must raise RestError or, for
 * the channel filter, give an empty result. The last test edits good queries at random to show
 * that failures keep to that one error type.
 */
#include "backend/gateway/realtime_service.h"
#include "backend/gateway/rest_query.h"

#include <gtest/gtest.h>

using namespace orvanta::backend;

TEST(RestQuery, SelectReadsColumnsAliasesJsonPathsCastsAndEmbeds)
{
    // One list holds the different forms side by side, and the indexes below follow it: 0 the
    // star, 1 an aliased path, 2 a path ending in a number, 3 a cast, 4 an aliased inner embed, 5
    // a plain embed.
    const auto items = parseSelect(
        QStringLiteral("*,state:web_info->_automatic_information->>status,payload->items->0,id::text,"
                       "members:place_collection_memberships!inner(collection_id,collections(name)),tour_"
                       "planning(options)"));
    // The checks below index into the list, so a wrong count must end the test here. Commas inside
    // parentheses part an embed's children and not the items, which is why the count is six.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].kind, SelectItem::Star);

    EXPECT_EQ(items[1].alias, "state");
    EXPECT_EQ(items[1].field.column, "web_info");
    ASSERT_EQ(items[1].field.path.size(), 2u);
    // A step after -> stays JSON and one after ->> becomes text, so of the two steps here only the
    // last has asText set.
    EXPECT_FALSE(items[1].field.path[0].asText);
    EXPECT_TRUE(items[1].field.path[1].asText);
    EXPECT_EQ(items[1].field.path[1].key, "status");

    EXPECT_TRUE(items[2].field.path[1].index);
    // Without an alias the last path step names the output, even when that step is an array index.
    EXPECT_EQ(items[2].field.outputName(), "0");
    EXPECT_EQ(items[3].cast, "text");

    EXPECT_EQ(items[4].kind, SelectItem::Embed);
    EXPECT_EQ(items[4].relation, "place_collection_memberships");
    // The alias replaces the relation only as the output name; `relation` still holds the name as
    // written after the colon.
    EXPECT_EQ(items[4].embedName(), "members");
    EXPECT_TRUE(items[4].inner);
    ASSERT_EQ(items[4].children.size(), 2u);
    EXPECT_EQ(items[4].children[1].relation, "collections");
    EXPECT_FALSE(items[5].inner);
}

TEST(RestQuery, UnsupportedOrBrokenSyntaxIsRefused)
{
    // In order: a trailing comma, an unclosed embed, a cast to regclass, a spread embed, an alias
    // on the star, a stray closing parenthesis, and two ! parts on one embed.
    const QStringList selects = {
        QStringLiteral("id,"),
        QStringLiteral("rel(id"),
        QStringLiteral("id::regclass"),
        QStringLiteral("...rel(id)"),
        QStringLiteral("a:*"),
        QStringLiteral("id)"),
        QStringLiteral("rel!a!b(id)"),
    };
    for (const QString& s : selects)
        EXPECT_THROW(parseSelect(s), RestError) << s.toStdString();

    // In order: the operator fts, an operator without a value, a list without parentheses, an `is`
    // with an unknown word, a semicolon in a column name, and a `not` with nothing after it.
    const QList<QPair<QString, QString>> filters = {
        { QStringLiteral("name"), QStringLiteral("fts.word") },
        { QStringLiteral("name"), QStringLiteral("eq") },
        { QStringLiteral("name"), QStringLiteral("in.a,b") },
        { QStringLiteral("name"), QStringLiteral("is.maybe") },
        { QStringLiteral("na;me"), QStringLiteral("eq.1") },
        { QStringLiteral("name"), QStringLiteral("not.") },
    };
    for (const auto& [key, value] : filters)
        EXPECT_THROW(parseFilter(key, value), RestError) << key.toStdString() << "=" << value.toStdString();
    EXPECT_THROW(parseOrder(QStringLiteral("name.sideways")), RestError);
    EXPECT_THROW(parseLogic(true, false, QStringLiteral("(a.eq.1,b.eq.2")), RestError);
    EXPECT_THROW(parseQuery({ { QStringLiteral("limit"), QStringLiteral("-1") } }), RestError);
}

TEST(RestQuery, FiltersKeepValuesAsWritten)
{
    // Only the first dot parts the operator from the value. The later dot, the comma and the
    // quotes in the JSON all belong to the value.
    Condition eq = parseFilter(QStringLiteral("web_info"), QStringLiteral("eq.{\"a\":[1,\"x.y\"]}"));
    EXPECT_EQ(eq.filter.op, "eq");
    EXPECT_EQ(eq.filter.value, "{\"a\":[1,\"x.y\"]}");

    Condition in
        = parseFilter(QStringLiteral("status"), QStringLiteral("not.in.(accepted,\"pen,ding\",\"q\\\"t\")"));
    EXPECT_TRUE(in.negate);
    // Inside a list, quotes hold a comma and a backslash holds a quote, and both are dropped from
    // the result: the text gives three items, not four.
    EXPECT_EQ(in.filter.items,
        (QStringList { QStringLiteral("accepted"), QStringLiteral("pen,ding"), QStringLiteral("q\"t") }));
    // Empty parentheses mean no items, not one empty item.
    EXPECT_TRUE(parseFilter(QStringLiteral("x"), QStringLiteral("in.()")).filter.items.isEmpty());

    Condition tree = parseLogic(
        true, false, QStringLiteral("(name.eq.\"a,b\",and(day.gte.2,day.not.is.null),payload->>k.like.*x*)"));
    // Commas part the children only outside quotes and inner parentheses, so this group has three:
    // the name filter, the nested `and`, and the payload filter.
    ASSERT_EQ(tree.children.size(), 3u);
    // In a group the quotes around a value are taken off, unlike in the single eq filter above,
    // where they are kept.
    EXPECT_EQ(tree.children[0].filter.value, "a,b");
    EXPECT_EQ(tree.children[1].kind, Condition::And);
    EXPECT_TRUE(tree.children[1].children[1].negate);
    EXPECT_EQ(tree.children[2].filter.field.column, "payload");
    EXPECT_EQ(tree.children[2].filter.value, "*x*");
}

TEST(RestQuery, OrderAndLevelOptions)
{
    const auto order = parseOrder(QStringLiteral("payload->header->>started_at.desc.nullslast,device_id"));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(order[0].descending);
    // nullsFirst has three states: nullslast gives false, while an order without a suffix leaves
    // it empty, so a missing choice can be told from an explicit one.
    EXPECT_EQ(order[0].nullsFirst, std::optional<bool>(false));
    EXPECT_EQ(order[0].field.path.size(), 2u);
    EXPECT_FALSE(order[1].descending);
    EXPECT_FALSE(order[1].nullsFirst.has_value());

    const ParsedQuery q = parseQuery({ { QStringLiteral("select"), QStringLiteral("*,tour_stops(*)") },
        { QStringLiteral("tour_stops.order"), QStringLiteral("position") },
        { QStringLiteral("tour_stops.day"), QStringLiteral("eq.2") },
        { QStringLiteral("payload->>kind"), QStringLiteral("eq.history") },
        { QStringLiteral("not.or"), QStringLiteral("(a.eq.1,b.eq.2)") },
        { QStringLiteral("limit"), QStringLiteral("50") },
        { QStringLiteral("on_conflict"), QStringLiteral("owner_id,device_id") } });
    // Keys that start with an embed's name and a dot are filed under that embed; the root's own
    // options are found under the empty name.
    EXPECT_EQ(q.levels.value(QStringLiteral("tour_stops")).order.size(), 1u);
    EXPECT_EQ(q.levels.value(QStringLiteral("tour_stops")).conditions.size(), 1u);
    const LevelOptions root = q.levels.value(QString());
    // The two are the payload filter and the negated `or`, in the order given. The limit is an
    // option of the level, and on_conflict belongs to the whole query.
    ASSERT_EQ(root.conditions.size(), 2u);
    EXPECT_EQ(root.conditions[0].filter.field.path.size(), 1u);
    EXPECT_TRUE(root.conditions[1].negate);
    EXPECT_EQ(root.limit, std::optional<qint64>(50));
    EXPECT_EQ(q.onConflict, (QStringList { QStringLiteral("owner_id"), QStringLiteral("device_id") }));
}

TEST(RealtimeFilter, ReadsTheChannelFilterForm)
{
    auto eq = RealtimeService::parseFilter(
        QStringLiteral("recipient_id=eq.4b6c8f0e-0000-4000-8000-000000000001"));
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->column, "recipient_id");
    // A single eq value is stored as a list of one, so eq and in filters are read through the same
    // field.
    EXPECT_EQ(eq->values, QStringList { QStringLiteral("4b6c8f0e-0000-4000-8000-000000000001") });
    auto in = RealtimeService::parseFilter(QStringLiteral("status=in.(pending,accepted)"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->values.size(), 2);
    // In order: no operator, the operator like, a space in the column name, a list without
    // parentheses, and an empty column name.
    for (const char* bad :
        { "recipient_id", "recipient_id=like.x", "a b=eq.1", "status=in.pending", "=eq.1" })
        EXPECT_FALSE(RealtimeService::parseFilter(QString::fromLatin1(bad))) << bad;
}

// Mangled queries either parse or fail with the protocol error; nothing else escapes.
TEST(RestQuery, MangledInputOnlyEverFailsWithAProtocolError)
{
    // The seeds are well formed and rich in nesting, quotes and escapes, so a few edits still
    // leave enough structure to get past the first checks.
    const QList<QPair<QString, QString>> seeds = {
        { QStringLiteral("select"),
            QStringLiteral("*,m:place_collection_memberships!inner(collection_id,c:collections(name))") },
        { QStringLiteral("or"), QStringLiteral("(a.eq.\"x,y\",and(b.gt.1,c.not.is.null),d.in.(1,\"2\"))") },
        { QStringLiteral("payload->header->>started_at"), QStringLiteral("not.in.(\"a\\\"b\",c)") },
        { QStringLiteral("order"), QStringLiteral("payload->header->>started_at.desc.nullslast,id") },
    };
    const QString alphabet = QStringLiteral("(),.:!\"\\->*{}[]az09 _");
    // A fixed start value makes the same 4000 inputs on each run, so a failing one can be
    // repeated. The unsigned arithmetic wraps by design, and the shift drops the low bits, which
    // repeat soonest in this kind of generator.
    quint32 state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 4000; ++round) {
        // The pair is a copy, so edits do not pile up in the seeds from round to round.
        auto [key, value] = seeds[round % seeds.size()];
        QString& target = (next() % 4 == 0) ? key : value;
        for (int edits = 1 + int(next() % 4); edits > 0; --edits) {
            const int at = target.isEmpty() ? 0 : int(next() % (target.size() + 1));
            switch (next() % 3) {
            case 0:
                target.insert(at, alphabet[int(next() % alphabet.size())]);
                break;
            case 1:
                // `at` may equal the length, which suits inserting at the end and truncating, but
                // leaves no character to remove.
                if (at < target.size())
                    target.remove(at, 1);
                break;
            default:
                target.truncate(at);
                break;
            }
        }
        try {
            // A query that still parses passes whatever its result is; an exception of another
            // type is not caught here and fails the test.
            parseQuery({ { key, value } });
        } catch (const RestError& error) {
            EXPECT_EQ(error.status, 400) << key.toStdString() << "=" << value.toStdString();
        }
    }
}
