/*
 * Turns the query string of a table request into a ParsedQuery without looking at tables or
 * columns; SqlBuilder checks those names when it writes the SQL. parseQuery takes the parameters
 * one at a time and hands each value to the parser for its key, and a key that is no known option
 * becomes a column filter. Select lists and and/or groups are read by recursion with a depth
 * limit, while names and JSON paths go through a Cursor that moves along the text. Text that
 * cannot be read ends the parse with a RestError of status 400, so no half-filled query comes
 * back.
 */
#include "backend/gateway/rest_query.h"

namespace orvanta::backend {

namespace {

// operation() refuses a word missing from this list, and SqlBuilder::filter has a branch for each
// entry. A new operator needs both: listed here alone, it passes the parser and ends in that
// method's "Unsupported operator" error.
const QStringList kOperators = {
    QStringLiteral("eq"),
    QStringLiteral("neq"),
    QStringLiteral("gt"),
    QStringLiteral("gte"),
    QStringLiteral("lt"),
    QStringLiteral("lte"),
    QStringLiteral("like"),
    QStringLiteral("ilike"),
    QStringLiteral("match"),
    QStringLiteral("imatch"),
    QStringLiteral("in"),
    QStringLiteral("is"),
    QStringLiteral("isdistinct"),
    QStringLiteral("cs"),
    QStringLiteral("cd"),
    QStringLiteral("ov"),
};

// SqlBuilder::selectList writes the cast into the SQL as plain text, not as a parameter, so this
// list decides which words can get there. Entries are lower case because items() lowers the word
// before the lookup.
const QStringList kCasts = {
    QStringLiteral("text"),
    QStringLiteral("integer"),
    QStringLiteral("int"),
    QStringLiteral("int4"),
    QStringLiteral("bigint"),
    QStringLiteral("int8"),
    QStringLiteral("numeric"),
    QStringLiteral("float8"),
    QStringLiteral("real"),
    QStringLiteral("boolean"),
    QStringLiteral("bool"),
    QStringLiteral("date"),
    QStringLiteral("json"),
    QStringLiteral("jsonb"),
    QStringLiteral("uuid"),
    QStringLiteral("timestamptz"),
};

// Bounds the recursion of logic(). The outermost group has depth 0 and depth 8 still passes, so
// nine groups may stand inside one another and a tenth is refused.
constexpr int kMaxDepth = 8;
// Each level of embedding multiplies the work of a read; the program nests three deep at most.
constexpr int kMaxEmbedDepth = 3;

[[noreturn]] void parseFailure(const QString& what, const QString& details)
{
    throw RestError(
        400, QStringLiteral("PGRST100"), QStringLiteral("\"failed to parse %1\"").arg(what), details);
}

// Letters and digits of other scripts count too. A dot, colon, hyphen or parenthesis ends an
// unquoted name, which is how the parsers find the operator, the cast, the JSON arrow and the
// embed after it.
bool identChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
// A hyphen stays out, since it starts the next arrow: in "a b->c" the first key ends after "a b".
bool keyChar(QChar c)
{
    return identChar(c) || c == QLatin1Char('@') || c == QLatin1Char(' ');
}

// A reading position in one text, shared by the small parsers below. It keeps a reference to the
// text, so the string must outlive the cursor and a temporary must not be passed in; `what` is its
// own copy and names the parameter in error messages.
class Cursor {
public:
    Cursor(const QString& text, QString what)
        : s(text)
        , what(std::move(what))
    { }
    const QString& s;
    QString what;
    int pos = 0;

    bool atEnd() const { return pos >= s.size(); }
    // Past the end this gives a null QChar, which equals none of the characters the parsers ask
    // for, so callers can compare without a bounds check first.
    QChar peek(int ahead = 0) const { return pos + ahead < s.size() ? s[pos + ahead] : QChar(); }
    bool startsWith(const QString& token) const { return QStringView(s).mid(pos).startsWith(token); }
    void skipBlanks()
    {
        while (!atEnd() && s[pos].isSpace())
            ++pos;
    }
    // Positions count from 0. The key "a)" given to parseFilter stops at the parenthesis and
    // reports: unexpected ")" at position 1, expecting end of the column.
    [[noreturn]] void fail(const QString& expected) const
    {
        parseFailure(what,
            QStringLiteral("unexpected \"%1\" at position %2, expecting %3")
                .arg(atEnd() ? QStringLiteral("end of input") : QString(s[pos]))
                .arg(pos)
                .arg(expected));
    }
    void expect(QChar c)
    {
        if (peek() != c)
            fail(QStringLiteral("\"%1\"").arg(c));
        ++pos;
    }
    // A backslash takes the next character as it is, so "a\"b" yields a"b. Input that ends before
    // the closing quote fails in the second expect().
    QString quoted()
    {
        expect(QLatin1Char('"'));
        QString out;
        while (!atEnd() && s[pos] != QLatin1Char('"')) {
            if (s[pos] == QLatin1Char('\\') && pos + 1 < s.size())
                ++pos;
            out += s[pos++];
        }
        expect(QLatin1Char('"'));
        return out;
    }
    QString identifier()
    {
        if (peek() == QLatin1Char('"'))
            return quoted();
        int start = pos;
        while (!atEnd() && identChar(s[pos]))
            ++pos;
        if (start == pos)
            fail(QStringLiteral("a name"));
        return s.mid(start, pos - start);
    }
    // The key becomes an array index when the whole of it reads as an int: 0 and -1 do, 12a does
    // not. A quoted "0" returns before that test and so stays an object key.
    QString jsonKey(bool* index)
    {
        *index = false;
        if (peek() == QLatin1Char('"'))
            return quoted();
        int start = pos;
        // The minus sign is taken only ahead of a digit; elsewhere a hyphen is no part of an
        // unquoted key.
        if (peek() == QLatin1Char('-') && peek(1).isDigit())
            ++pos;
        while (!atEnd() && keyChar(s[pos]))
            ++pos;
        if (start == pos)
            fail(QStringLiteral("a JSON key"));
        QString key = s.mid(start, pos - start);
        bool ok = false;
        key.toInt(&ok);
        *index = ok;
        return key;
    }
    // Reads a column and its path, and leaves whatever follows to the caller. For
    // payload->header->>started_at the column is payload, the first step is header as JSON and the
    // second is started_at as text.
    FieldRef field()
    {
        FieldRef out;
        out.column = identifier();
        // "->" also matches the start of "->>", so one loop test covers both arrows and the longer
        // one is told apart inside.
        while (startsWith(QStringLiteral("->"))) {
            JsonStep step;
            step.asText = startsWith(QStringLiteral("->>"));
            pos += step.asText ? 3 : 2;
            step.key = jsonKey(&step.index);
            out.path.push_back(step);
        }
        return out;
    }
};

// Reads one comma-separated list and stops at the end of the text or at a closing parenthesis,
// which it leaves unread. The embed branch below consumes that parenthesis; parseSelect, at the
// outermost level, refuses it.
std::vector<SelectItem> items(Cursor& c, int depth)
{
    // The outermost list has depth 0, so a(b(c(id))) reads its innermost list at depth 3 and
    // passes, while one more embed around a column reaches 4 and is refused.
    if (depth > kMaxEmbedDepth)
        throw RestError(400, QStringLiteral("PGRST100"),
            QStringLiteral("Embedded resources may nest at most %1 levels deep").arg(kMaxEmbedDepth));
    std::vector<SelectItem> out;
    for (;;) {
        c.skipBlanks();
        SelectItem item;
        if (c.peek() == QLatin1Char('*')) {
            item.kind = SelectItem::Star;
            ++c.pos;
        } else if (c.startsWith(QStringLiteral("..."))) {
            throw RestError(
                400, QStringLiteral("PGRST100"), QStringLiteral("Spread embedding is not supported"));
        } else {
            // The first name may be an alias or already the column, and only the character after
            // it tells. Without an alias the cursor goes back and the name is read again as the
            // head.
            const int start = c.pos;
            QString name = c.identifier();
            // A single colon marks an alias, as in total:price; a double one is a cast, as in
            // price::text, and must not be taken for an alias.
            if (c.peek() == QLatin1Char(':') && c.peek(1) != QLatin1Char(':')) {
                item.alias = name;
                ++c.pos;
                c.skipBlanks();
                if (c.peek() == QLatin1Char('*'))
                    c.fail(QStringLiteral("a column or resource after the alias"));
            } else {
                c.pos = start;
            }
            const int fieldStart = c.pos;
            QString head = c.identifier();
            if (c.peek() == QLatin1Char('!') || c.peek() == QLatin1Char('(')) {
                item.kind = SelectItem::Embed;
                item.relation = head;
                // The words inner and left choose the join, and any other word names the
                // relationship. The two kinds may come in either order, as in
                // stops!inner!fk_a(id), but a second relationship name is refused.
                while (c.peek() == QLatin1Char('!')) {
                    ++c.pos;
                    QString hint = c.identifier();
                    if (hint == QLatin1String("inner"))
                        item.inner = true;
                    else if (hint == QLatin1String("left"))
                        item.inner = false;
                    else if (item.hint.isEmpty())
                        item.hint = hint;
                    else
                        c.fail(QStringLiteral("one relationship hint"));
                }
                c.expect(QLatin1Char('('));
                c.skipBlanks();
                // Empty parentheses leave the children empty, which SqlBuilder::embed reads as a
                // request for the related table's whole row. Calling items() here would fail,
                // because it expects at least one entry.
                if (c.peek() != QLatin1Char(')'))
                    item.children = items(c, depth + 1);
                c.skipBlanks();
                c.expect(QLatin1Char(')'));
            } else {
                // The head was read just to look for "!" or "(". A plain column may go on with a
                // JSON path, so field() reads it again from its start.
                c.pos = fieldStart;
                item.kind = SelectItem::Column;
                item.field = c.field();
                if (c.startsWith(QStringLiteral("::"))) {
                    c.pos += 2;
                    item.cast = c.identifier().toLower();
                    if (!kCasts.contains(item.cast))
                        throw RestError(400, QStringLiteral("PGRST100"),
                            QStringLiteral("Unsupported cast \"%1\"").arg(item.cast));
                }
            }
        }
        out.push_back(std::move(item));
        c.skipBlanks();
        if (c.atEnd() || c.peek() == QLatin1Char(')'))
            return out;
        // After a comma the loop needs another entry, so a trailing comma such as "id," fails with
        // "expecting a name".
        c.expect(QLatin1Char(','));
    }
}

// Splits the operand of "in". (1,"a,b",) gives three items: 1, then a,b from the quotes, then an
// empty one after the last comma. Blanks are kept, so (a, b) has " b" as its second item.
QStringList listItems(const QString& operand, const QString& what)
{
    if (!operand.startsWith(QLatin1Char('(')) || !operand.endsWith(QLatin1Char(')')))
        parseFailure(what, QStringLiteral("a list must be written as (a,b,c)"));
    QStringList out;
    const QString inner = operand.mid(1, operand.size() - 2);
    // "()" is a valid empty list; SqlBuilder::filter turns it into a condition that matches no
    // row.
    if (inner.isEmpty())
        return out;
    int i = 0;
    // Running up to and including the size yields the empty item after a trailing comma. When the
    // last item reaches the end, the step over the comma puts i at size + 1 and the loop stops.
    while (i <= inner.size()) {
        QString item;
        if (i < inner.size() && inner[i] == QLatin1Char('"')) {
            ++i;
            while (i < inner.size() && inner[i] != QLatin1Char('"')) {
                if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size())
                    ++i;
                item += inner[i++];
            }
            if (i >= inner.size())
                parseFailure(what, QStringLiteral("unterminated quote in list"));
            ++i;
            if (i < inner.size() && inner[i] != QLatin1Char(','))
                parseFailure(what, QStringLiteral("text after a quoted list item"));
        } else {
            while (i < inner.size() && inner[i] != QLatin1Char(','))
                item += inner[i++];
        }
        out.append(item);
        ++i; // the comma
    }
    return out;
}

// "[not.]op.operand"
Condition operation(const FieldRef& field, const QString& text, const QString& what, bool unquote)
{
    Condition out;
    QString rest = text;
    // One "not." is taken off. In "not.not.eq.1" the second is then read as the operator and
    // refused as unknown.
    if (rest.startsWith(QLatin1String("not."))) {
        out.negate = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates, so "eq.1.5" is the operator eq with the operand 1.5.
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    const QString op = dot < 0 ? rest : rest.left(dot);
    if (!kOperators.contains(op))
        parseFailure(what, QStringLiteral("unknown operator \"%1\"").arg(op));
    if (dot < 0)
        parseFailure(what, QStringLiteral("the operator \"%1\" needs a value").arg(op));
    QString operand = rest.mid(dot + 1);
    out.filter.field = field;
    out.filter.op = op;
    if (op == QLatin1String("in")) {
        out.filter.items = listItems(operand, what);
    } else if (op == QLatin1String("is")) {
        // Stored in lower case because SqlBuilder::filter looks the word up in its own table;
        // these five words and the keys of that table must stay the same.
        const QString v = operand.toLower();
        if (v != QLatin1String("null") && v != QLatin1String("not_null") && v != QLatin1String("true")
            && v != QLatin1String("false") && v != QLatin1String("unknown"))
            parseFailure(what, QStringLiteral("\"is\" takes null, not_null, true, false or unknown"));
        out.filter.value = v;
    } else {
        // In a logic group quotes protect commas and parentheses, so they are taken off here:
        // name.eq."a,b" compares with a,b. A filter that is a parameter of its own needs no such
        // protection, and parseFilter passes false so that its quotes stay part of the value.
        if (unquote && operand.size() >= 2 && operand.startsWith(QLatin1Char('"'))
            && operand.endsWith(QLatin1Char('"'))) {
            QString plain;
            for (int i = 1; i < operand.size() - 1; ++i) {
                if (operand[i] == QLatin1Char('\\') && i + 1 < operand.size() - 1)
                    ++i;
                plain += operand[i];
            }
            operand = plain;
        }
        out.filter.value = operand;
    }
    return out;
}

// Splits "a,b(c,d),\"e,f\"" at the commas outside parentheses and quotes.
QStringList topLevelTerms(const QString& inner, const QString& what)
{
    // The example above gives three terms: a, then b(c,d), then "e,f" with its quotes. Quotes and
    // backslashes stay in the terms because Cursor and operation() still need them to read names
    // and values.
    QStringList out;
    QString current;
    int depth = 0;
    bool inQuote = false;
    for (int i = 0; i < inner.size(); ++i) {
        const QChar ch = inner[i];
        // Inside quotes nothing counts but the closing quote, and an escaped character is copied
        // together with its backslash so that \" does not end the quote.
        if (inQuote) {
            current += ch;
            if (ch == QLatin1Char('\\') && i + 1 < inner.size())
                current += inner[++i];
            else if (ch == QLatin1Char('"'))
                inQuote = false;
            continue;
        }
        if (ch == QLatin1Char('"'))
            inQuote = true;
        else if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')') && --depth < 0)
            parseFailure(what, QStringLiteral("unbalanced parentheses"));
        if (ch == QLatin1Char(',') && depth == 0) {
            out.append(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (depth != 0 || inQuote)
        parseFailure(what, QStringLiteral("unbalanced parentheses or quotes"));
    out.append(current);
    return out;
}

// Builds a group from "(a,b)" and calls itself for groups inside it.
// (a.eq.1,not.and(b.gt.2,c.is.null)) becomes a leaf for a and a negated And with two leaves. An
// empty group is refused, as it would give SQL with nothing between its parentheses.
Condition logic(bool isOr, bool negate, const QString& value, const QString& what, int depth)
{
    if (depth > kMaxDepth)
        parseFailure(what, QStringLiteral("too deeply nested"));
    if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')) || value.size() < 3)
        parseFailure(what, QStringLiteral("conditions must be written as (a,b)"));
    Condition out;
    out.kind = isOr ? Condition::Or : Condition::And;
    out.negate = negate;
    for (const QString& term : topLevelTerms(value.mid(1, value.size() - 2), what)) {
        QString t = term;
        bool termNegate = false;
        // The opening parenthesis is part of the test, so a column called "and" still works as a
        // leaf: and.eq.1 does not match.
        if (t.startsWith(QLatin1String("not.and(")) || t.startsWith(QLatin1String("not.or("))) {
            termNegate = true;
            t = t.mid(4);
        }
        if (t.startsWith(QLatin1String("and(")) || t.startsWith(QLatin1String("or("))) {
            const bool nestedOr = t.startsWith(QLatin1String("or("));
            // Cuts off the word alone, two letters for "or" and three for "and", so that the
            // nested call gets its text starting with the parenthesis it demands.
            out.children.push_back(logic(nestedOr, termNegate, t.mid(nestedOr ? 2 : 3), what, depth + 1));
            continue;
        }
        Cursor c(term, what);
        FieldRef field = c.field();
        c.expect(QLatin1Char('.'));
        out.children.push_back(operation(field, term.mid(c.pos), what, true));
    }
    return out;
}

} // namespace

// The base class is initialized before the members, so it reads the message parameter before that
// is moved into the field of the same name.
RestError::RestError(int status, QString code, QString message, QString details, QString hint)
    : std::runtime_error(message.toStdString())
    , status(status)
    , code(std::move(code))
    , message(std::move(message))
    , details(std::move(details))
    , hint(std::move(hint))
{ }

FieldRef parseField(const QString& text)
{
    Cursor c(text, QStringLiteral("column"));
    FieldRef out = c.field();
    if (!c.atEnd())
        c.fail(QStringLiteral("end of the column"));
    return out;
}

// A blank select gives an empty list, which selection() in the service later replaces by the whole
// row.
std::vector<SelectItem> parseSelect(const QString& text)
{
    Cursor c(text, QStringLiteral("select parameter (%1)").arg(text));
    c.skipBlanks();
    if (c.atEnd())
        return {};
    std::vector<SelectItem> out = items(c, 0);
    if (!c.atEnd())
        c.fail(QStringLiteral("\",\" or end of input"));
    return out;
}

Condition parseFilter(const QString& key, const QString& value)
{
    const QString what = QStringLiteral("filter (%1)").arg(value);
    Cursor c(key, what);
    FieldRef field = c.field();
    if (!c.atEnd())
        c.fail(QStringLiteral("end of the column"));
    return operation(field, value, what, false);
}

Condition parseLogic(bool isOr, bool negate, const QString& value)
{
    return logic(isOr, negate, value, QStringLiteral("logic tree (%1)").arg(value), 0);
}

// Reads terms such as a.desc.nullslast. The two flags allow one direction and one nulls word per
// term, in either order; a repeated one falls through to the error. Without a nulls word
// nullsFirst stays unset and the database's own default applies.
std::vector<OrderTerm> parseOrder(const QString& text)
{
    const QString what = QStringLiteral("order (%1)").arg(text);
    std::vector<OrderTerm> out;
    for (const QString& term : text.split(QLatin1Char(','))) {
        Cursor c(term, what);
        OrderTerm order;
        order.field = c.field();
        bool direction = false, nulls = false;
        while (!c.atEnd()) {
            c.expect(QLatin1Char('.'));
            QString word = c.identifier();
            if (!direction && (word == QLatin1String("asc") || word == QLatin1String("desc"))) {
                order.descending = word == QLatin1String("desc");
                direction = true;
            } else if (!nulls
                && (word == QLatin1String("nullsfirst") || word == QLatin1String("nullslast"))) {
                order.nullsFirst = word == QLatin1String("nullsfirst");
                nulls = true;
            } else {
                parseFailure(what, QStringLiteral("unexpected \"%1\" in order").arg(word));
            }
        }
        out.push_back(order);
    }
    return out;
}

// Conditions given for the same level add up, and the service joins them with AND. A repeated
// order, limit or offset replaces the earlier one, and a second select is refused.
ParsedQuery parseQuery(const QList<QPair<QString, QString>>& query)
{
    ParsedQuery out;
    auto count = [](const QString& text, const QString& name) {
        bool ok = false;
        qint64 n = text.toLongLong(&ok);
        if (!ok || n < 0)
            throw RestError(400, QStringLiteral("PGRST100"),
                QStringLiteral("\"failed to parse %1 (%2)\"").arg(name, text));
        // No table holds this many rows; larger values would overflow once offsets add up.
        return std::min<qint64>(n, qint64(1) << 53);
    };
    for (const auto& [key, value] : query) {
        if (key == QLatin1String("select")) {
            if (out.selectGiven)
                throw RestError(400, QStringLiteral("PGRST100"), QStringLiteral("select given twice"));
            out.selectGiven = true;
            out.select = parseSelect(value);
            continue;
        }
        if (key == QLatin1String("on_conflict")) {
            for (const QString& column : value.split(QLatin1Char(',')))
                out.onConflict.append(parseField(column.trimmed()).column);
            continue;
        }
        if (key == QLatin1String("columns")) {
            QStringList columns;
            for (const QString& column : value.split(QLatin1Char(',')))
                columns.append(parseField(column.trimmed()).column);
            out.columns = columns;
            continue;
        }
        // Options of a level: "order", "limit", "offset", "or", "and", "not.or", "not.and",
        // each optionally behind the embed path of the level they apply to.
        const qsizetype arrow = key.indexOf(QLatin1String("->"));
        // Only the part before the JSON arrow is split at dots, so dots in a quoted key are left
        // alone. tour_stops.payload->>a gives the level tour_stops and the column payload, to
        // which the path is added again below. With an arrow the last word is never an option, so
        // order->>x filters a column named order.
        const QString head = arrow < 0 ? key : key.left(arrow);
        QStringList parts = head.split(QLatin1Char('.'));
        QString last = parts.takeLast();
        bool negateLogic = false;
        // For stops.not.or the parts are stops and not: the "not" moves into the flag and the
        // level stays stops.
        if (arrow < 0 && !parts.isEmpty() && parts.last() == QLatin1String("not")
            && (last == QLatin1String("or") || last == QLatin1String("and"))) {
            parts.removeLast();
            negateLogic = true;
        }
        const QString level = parts.join(QLatin1Char('.'));
        // This creates the entry if it is new. Its key alone matters later, as
        // SqlBuilder::checkLevels refuses a request with an entry for a level that the select list
        // does not embed.
        LevelOptions& options = out.levels[level];
        if (arrow < 0 && last == QLatin1String("order")) {
            options.order = parseOrder(value);
        } else if (arrow < 0 && last == QLatin1String("limit")) {
            options.limit = count(value, QStringLiteral("limit"));
        } else if (arrow < 0 && last == QLatin1String("offset")) {
            options.offset = count(value, QStringLiteral("offset"));
        } else if (arrow < 0 && (last == QLatin1String("or") || last == QLatin1String("and"))) {
            options.conditions.push_back(parseLogic(last == QLatin1String("or"), negateLogic, value));
        } else {
            const QString fieldText = arrow < 0 ? last : last + key.mid(arrow);
            options.conditions.push_back(parseFilter(fieldText, value));
        }
    }
    return out;
}

} // namespace orvanta::backend
