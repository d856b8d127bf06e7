#include "message_format.h"

#include "message_rules.h"

#include <QLocale>
#include <QVarLengthArray>
#include <QVariant>
#include <optional>

namespace orvanta::l10n {

namespace {

QString literal(std::u16string_view text)
{
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

QStringView view(std::u16string_view text)
{
    return QStringView(text.data(), qsizetype(text.size()));
}

// Whether `text` holds a letter written in the other direction than a message of `rightToLeft`.
bool writtenAgainst(const QString& text, bool rightToLeft)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL:
            if (rightToLeft)
                return true;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (!rightToLeft)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool readsRightToLeft(QStringView localeName)
{
    // Messages of one language follow each other: the locale is looked up once per change.
    thread_local QString lastName;
    thread_local bool lastRightToLeft = false;
    if (localeName != lastName) {
        lastName = localeName.toString();
        lastRightToLeft = QLocale(lastName).textDirection() == Qt::RightToLeft;
    }
    return lastRightToLeft;
}

// An inserted value written in the other direction (a Hebrew name in an English line, an amount
// with its currency code in a Hebrew one) is isolated: it keeps its own order, stays in its place
// and leaves the line the direction of its language, whichever character comes first.
QString placed(QString value, bool rightToLeft)
{
    if (!writtenAgainst(value, rightToLeft))
        return value;
    value.prepend(QChar(0x2068)); // FIRST STRONG ISOLATE
    value.append(QChar(0x2069)); // POP DIRECTIONAL ISOLATE
    return value;
}

// An entry with the table that gives it: its texts lie in that table's pool.
struct Entry {
    const MessageTable& table;
    const MessageText& message;

    std::u16string_view text() const { return table.view(message.text); }
};

Entry entry(const MessageTable& table, int index)
{
    for (const MessageTable* t = &table; t; t = t->base) {
        Q_ASSERT(index >= 0 && std::size_t(index) < t->texts.size());
        const MessageText& text = t->texts[std::size_t(index)];
        if (text.isGiven())
            return { *t, text };
    }
    // Unreachable: the English table, at the end of every chain, gives every text.
    static const MessageText none = textEntry(0, 0);
    static const MessageTable empty { u"" };
    return { empty, none };
}

// A plural form or select case with its texts.
struct Case {
    std::u16string_view name;
    std::u16string_view text;
};
using Cases = QVarLengthArray<Case, 8>;

Cases casesOf(const Entry& e)
{
    Cases cases;
    for (const MessageCase& c : e.table.casesOf(e.message))
        cases.append({ e.table.view(c.name), e.table.view(c.text) });
    return cases;
}

bool isNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(char16_t c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// The placeholder "{name}" starting at `open` (which holds "{"): the name, or nothing when the brace
// opens no placeholder and is an ordinary character. The generator reads templates the same way.
std::u16string_view placeholderAt(std::u16string_view text, std::size_t open)
{
    std::size_t end = open + 1;
    if (end >= text.size() || !isNameStart(text[end]))
        return {};
    while (end < text.size() && isNameChar(text[end]))
        ++end;
    if (end >= text.size() || text[end] != u'}')
        return {};
    return text.substr(open + 1, end - open - 1);
}

const MessageArgument* argumentNamed(
    std::initializer_list<MessageArgument> arguments, std::u16string_view name)
{
    for (const MessageArgument& a : arguments)
        if (a.name() == name)
            return &a;
    return nullptr;
}

bool hasPlaceholder(std::u16string_view text, std::u16string_view name)
{
    for (std::size_t open = text.find(u'{'); open != std::u16string_view::npos;
         open = text.find(u'{', open + 1))
        if (!name.empty() && placeholderAt(text, open) == name)
            return true;
    return false;
}

// A template's text with every placeholder replaced by its argument; the placeholder of
// `chosenName` (a select's choosing argument) receives `chosenText` instead.
QString fillIn(std::u16string_view text, std::initializer_list<MessageArgument> arguments, bool rightToLeft,
    std::u16string_view chosenName = {}, std::u16string_view chosenText = {})
{
    auto value = [&](std::u16string_view name) -> std::optional<QString> {
        if (!chosenName.empty() && name == chosenName)
            return literal(chosenText);
        if (const MessageArgument* a = argumentNamed(arguments, name))
            return a->text();
        return std::nullopt; // names no argument: the text shows it as written
    };
    if (text.empty())
        return QString();
    // A template that is one placeholder is that argument's text itself.
    if (const std::u16string_view only = placeholderAt(text, 0);
        !only.empty() && only.size() + 2 == text.size())
        if (auto whole = value(only))
            return *whole;
    const bool chosenIsTemplate = !chosenName.empty();
    if (text.find(u'{') == std::u16string_view::npos)
        return literal(text);

    QString out;
    out.reserve(qsizetype(text.size()) + 24);
    std::size_t done = 0;
    for (std::size_t open = text.find(u'{'); open != std::u16string_view::npos;
         open = text.find(u'{', open + 1)) {
        const std::u16string_view name = placeholderAt(text, open);
        if (name.empty())
            continue;
        const std::optional<QString> replacement = value(name);
        if (!replacement)
            continue;
        out.append(view(text.substr(done, open - done)));
        // A select's chosen case is the message's own text, not an inserted value.
        out.append(chosenIsTemplate && name == chosenName ? *replacement : placed(*replacement, rightToLeft));
        done = open + name.size() + 2;
        open = done - 1;
    }
    out.append(view(text.substr(done)));
    return out;
}

const Case* findCase(const Cases& cases, std::u16string_view name)
{
    for (const Case& c : cases)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The argument a plural counts by: the int named "count", else the first int.
const MessageArgument* countArgument(std::initializer_list<MessageArgument> arguments)
{
    if (const MessageArgument* count = argumentNamed(arguments, u"count"); count && count->isNumber())
        return count;
    for (const MessageArgument& a : arguments)
        if (a.isNumber())
            return &a;
    return nullptr;
}

QString formatPlural(const Cases& forms, QStringView localeName,
    std::initializer_list<MessageArgument> arguments, bool rightToLeft)
{
    const MessageArgument* counted = countArgument(arguments);
    const int count = counted ? counted->number() : 0;
    const std::u16string_view countName = counted ? counted->name() : std::u16string_view();
    const Case* one = findCase(forms, u"one");
    const PluralForms given {
        .zero = findCase(forms, u"zero") != nullptr,
        .two = findCase(forms, u"two") != nullptr,
        .few = findCase(forms, u"few") != nullptr,
        .many = findCase(forms, u"many") != nullptr,
        .oneMeansExactlyOne = one && !hasPlaceholder(one->text, countName),
    };
    // In the order of PluralForm.
    static constexpr std::u16string_view kFormNames[]
        = { u"zero", u"one", u"two", u"few", u"many", u"other" };
    const auto chosen = choosePluralForm(localeName, count, given);
    const Case* form = findCase(forms, kFormNames[std::size_t(chosen)]);
    if (!form)
        form = findCase(forms, u"other");
    return form ? fillIn(form->text, arguments, rightToLeft) : QString();
}

// The first argument chooses the case; the frame places the chosen text.
QString formatSelect(const Entry& message, std::initializer_list<MessageArgument> arguments, bool rightToLeft)
{
    if (arguments.size() == 0)
        return QString();
    const MessageArgument& chooser = *arguments.begin();
    const Cases cases = casesOf(message);
    QVarLengthArray<std::u16string_view, 32> values;
    for (const Case& c : cases)
        values.append(c.name);
    const int chosen
        = selectCase(chooser.text(), std::span<const std::u16string_view>(values.data(), values.size()));
    const Case* c = chosen >= 0 ? &cases[chosen] : findCase(cases, u"other");
    return fillIn(
        message.text(), arguments, rightToLeft, chooser.name(), c ? c->text : std::u16string_view(u""));
}

} // namespace

QString MessageArgument::text() const
{
    switch (m_kind) {
    case Kind::Number:
        return QString::number(m_number);
    case Kind::Text:
        return *m_text;
    case Kind::Value:
        return m_value->toString();
    }
    return QString();
}

QString plainText(const MessageTable& table, int index)
{
    return literal(entry(table, index).text());
}

QString formatMessage(const MessageTable& table, int index, QStringView localeName,
    std::initializer_list<MessageArgument> arguments)
{
    const Entry message = entry(table, index);
    const bool rightToLeft = readsRightToLeft(localeName);
    switch (message.message.kind) {
    case MessageText::Kind::Text:
        return fillIn(message.text(), arguments, rightToLeft);
    case MessageText::Kind::Plural:
        return formatPlural(casesOf(message), localeName, arguments, rightToLeft);
    case MessageText::Kind::Select:
        return formatSelect(message, arguments, rightToLeft);
    case MessageText::Kind::Missing:
        break;
    }
    return QString();
}

} // namespace orvanta::l10n
