#include "core/errors.h"
#include "core/json_document.h"

#include <gtest/gtest.h>
#include <string>

using namespace orvanta;

namespace {

// Same value, same kinds all the way down (integer, unsigned and real are told apart), same key
// order.
bool sameTree(const Json& a, const Json& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_object() || a.is_array()) {
        if (a.size() != b.size())
            return false;
        auto left = a.begin();
        auto right = b.begin();
        for (; left != a.end(); ++left, ++right) {
            if (a.is_object() && left.key() != right.key())
                return false;
            if (!sameTree(*left, *right))
                return false;
        }
        return true;
    }
    return a == b;
}

std::string nested(int depth)
{
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

} // namespace

// parseJson takes the fast parser's document when it can and Json's own parser otherwise; either
// way a text gives what Json's parser gives: the same tree, or FormatError "Invalid JSON".
TEST(FastJsonParse, GivesTheTreeOrTheFailureOfJsonsOwnParser)
{
    const std::string cases[] = {
        R"({"b":1,"a":[true,false,null],"c":{"z":"x","y":-2}})",
        R"([0, 1, -1, 18446744073709551615, -9223372036854775808, 1.0, 1e2, -0.0, 0.1e-400])",
        R"(18446744073709551616)", // past 64 bits: a real for Json's parser
        R"(-9223372036854775809)", R"(123456789012345678901234567890)",
        R"([1e400])", // out of range: refused
        R"({"a":1,"b":2,"a":3})", // a repeated key keeps its place and takes the last value
        R"({"a":{"x":1},"a":[2]})",
        "\xEF\xBB\xBF[1]", // byte order mark
        R"(["caf\u00e9 \ud83c\udf5d","\u0000"])", "[\"caf\xC3\xA9\"]",
        "[\"\xC3\x28\"]", // invalid UTF-8
        "[\"\xED\xA0\x80\"]", // an encoded surrogate
        R"([1,2)", // truncated
        R"({"a":)",
        R"([1] x)", // trailing text
        R"([1][2])", R"([01])", R"(["tab	inside"])", "", "   ", nested(1000),
        nested(5000), // deeper than the fast parser goes
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const QByteArray bytes = QByteArray::fromStdString(text);
        Json expected;
        bool refused = false;
        try {
            expected = Json::parse(text);
        } catch (const Json::exception&) {
            refused = true;
        }
        if (refused) {
            EXPECT_THROW(parseJson(bytes), FormatError);
        } else {
            EXPECT_TRUE(sameTree(parseJson(bytes), expected));
        }
    }
}

TEST(FastJsonParse, DocumentValuesReadAsTreeValues)
{
    const Json tree
        = Json::parse(R"({"n":-3,"u":7,"r":2.5,"s":"é","b":true,"z":null,"l":[1,"x"],"k":1,"k":"last"})");
    JsonDocument document;
    ASSERT_TRUE(document.parse(QByteArray::fromStdString(tree.dump())));
    const JsonDocumentValue fast = document.root();
    const JsonTreeValue slow(tree);
    for (const char* key : { "n", "u", "r", "s", "b", "z", "l", "k", "missing" }) {
        SCOPED_TRACE(key);
        const auto a = fast.field(key);
        const auto b = slow.field(key);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a)
            continue;
        EXPECT_EQ(a->isNull(), b->isNull());
        EXPECT_EQ(a->isString(), b->isString());
        EXPECT_EQ(a->isNumber(), b->isNumber());
        EXPECT_EQ(a->isInteger(), b->isInteger());
        EXPECT_EQ(a->isUnsigned(), b->isUnsigned());
        EXPECT_EQ(a->isBool(), b->isBool());
        EXPECT_EQ(a->isArray(), b->isArray());
        EXPECT_EQ(a->size(), b->size());
        if (a->isString())
            EXPECT_EQ(a->text(), b->text());
        if (a->isNumber())
            EXPECT_EQ(a->number(), b->number());
        EXPECT_TRUE(sameTree(a->toJson(), b->toJson()));
    }
    // Two documents alive on one thread at once keep their own values.
    JsonDocument second;
    ASSERT_TRUE(second.parse(QByteArrayLiteral(R"({"n":"other"})")));
    EXPECT_EQ(fast.field("n")->integer(), -3);
    EXPECT_EQ(second.root().field("n")->text(), "other");
}

TEST(FastJsonParse, AnswersReadAsRowsFailLikeTheTreePath)
{
    const auto read = [](const char* body) {
        return readRows<QString>(
            QByteArray(body), QStringLiteral("Rows must be a list"), [](const auto& row) {
                const auto name = row.field("name");
                if (!name || !name->isString())
                    throw TypeError(QStringLiteral("A row needs a name"));
                return name->text();
            });
    };
    EXPECT_EQ(read(R"([{"name":"a"},{"name":"b","name":"c"}])"), (QList<QString> { "a", "c" }));
    struct Case {
        const char* body;
        const char* failure;
    } failures[] = {
        { "", "Rows must be a list" }, // an empty answer reads as null
        { "{}", "Rows must be a list" },
        { R"([{"name":"a"},{}])", "A row needs a name" },
        { R"([{"name":"a"},)", "Invalid JSON" },
        { "[\"\xC3\x28\"]", "Invalid JSON" },
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.body);
        try {
            read(c.body);
            ADD_FAILURE() << "no failure";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.failure));
        }
    }
}
