/*
 * Reads the JSON message files and turns them into checked catalogues of messages. The English
 * file is read first, since it fixes the keys, arguments and kinds that each further language is
 * measured against. Texts with arguments are split into literal runs and argument references, and
 * those references are compared with the declared arguments. The helpers for plural tables and
 * frames return an error text instead of throwing, because the two readers treat errors
 * differently: a fault in English ends the run with DefinitionError, while a fault in another
 * language is recorded against its key and reading goes on.
 */
#include "message_catalogue.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace l10ngen {

using Json = nlohmann::ordered_json;

namespace {

// Plain ASCII ranges, so the result does not depend on the locale, and the bytes of a non-ASCII
// UTF-8 letter are refused. The same rule governs message keys, argument names and placeholders:
// "title2" is a name, "2title" is not.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// Throws when the file cannot be opened and when the JSON is malformed. Both exceptions derive
// from std::exception, which is what the two readers catch around this call. The ordered JSON type
// keeps the members in file order, and the English message order rests on that.
Json readJson(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    return Json::parse(buffer.str());
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names) {
        if (!out.empty())
            out += ", ";
        out += "{" + n + "}";
    }
    return out;
}

// Placeholders in `text` that name no argument of `def`.
std::vector<std::string> unknownPlaceholders(const MessageDefinition& def, const Template& text)
{
    std::vector<std::string> unknown;
    for (const auto& name : placeholders(text))
        if (!def.argument(name))
            unknown.push_back(name);
    return unknown;
}

// The arguments a whole rendering uses, in any of its texts.
std::set<std::string> usedArguments(const Rendering& r)
{
    // Select cases are not searched: they are stored as raw strings, so a {name} inside a case
    // text does not count as a use of that argument. A name counts once it appears in the frame or
    // in at least one plural form.
    std::set<std::string> used;
    auto add = [&](const Template& t) {
        for (const auto& p : t)
            if (p.isArgument)
                used.insert(p.text);
    };
    add(r.text);
    for (const auto& [category, form] : r.forms)
        add(form);
    return used;
}

// The match is exact, including case and spaces: "count: int" yields the type name " int", which
// gives nullopt and so an error in readEnglish.
std::optional<ArgType> parseType(const std::string& name)
{
    if (name == "int")
        return ArgType::Int;
    if (name == "String")
        return ArgType::String;
    if (name == "Object")
        return ArgType::Object;
    return std::nullopt;
}

// Reads a plural table; returns an error text or nothing.
std::optional<std::string> readPlural(const MessageDefinition& def, const Json& table, Rendering& out)
{
    if (!table.is_object())
        return "\"plural\" must be an object of forms";
    if (def.pluralArgument().empty())
        return "a plural needs an int argument";
    // From here on an error return can leave `out` partly filled, so a caller must drop the
    // rendering whenever an error text comes back.
    out.kind = Rendering::Kind::Plural;
    // Walks the fixed category list rather than the table, so the forms are stored in category
    // order whatever the file's order: a table giving "other" before "one" still yields one,
    // other. Names outside the list are passed over here, which is why a second loop looks for
    // them.
    for (const auto& category : pluralCategories()) {
        if (!table.contains(category))
            continue;
        const Json& form = table.at(category);
        if (!form.is_string())
            return "plural form \"" + category + "\" must be a text";
        Template t = parseTemplate(form.get<std::string>());
        if (auto unknown = unknownPlaceholders(def, t); !unknown.empty())
            return "plural form \"" + category + "\" uses unknown " + joined(unknown);
        out.forms.emplace_back(category, std::move(t));
    }
    for (const auto& [name, value] : table.items())
        if (!contains(pluralCategories(), name))
            return "unknown plural form \"" + name + "\"";
    auto has = [&](const char* c) {
        return std::any_of(out.forms.begin(), out.forms.end(), [&](const auto& f) { return f.first == c; });
    };
    if (!has("one") || !has("other"))
        return "a plural needs the forms \"one\" and \"other\"";
    return std::nullopt;
}

// Fills the text but leaves `out.kind` alone, because the same step serves plain templates and the
// frame around a select. The caller sets the kind.
std::optional<std::string> readFrame(const MessageDefinition& def, const Json& text, Rendering& out)
{
    if (!text.is_string())
        return "\"text\" must be a text";
    out.text = parseTemplate(text.get<std::string>());
    if (auto unknown = unknownPlaceholders(def, out.text); !unknown.empty())
        return "uses unknown " + joined(unknown);
    return std::nullopt;
}

} // namespace

// Returns a pointer into `arguments`, or null for an unknown name. Adding an argument can move the
// vector's storage, so the pointer must not be kept across that.
const Argument* MessageDefinition::argument(const std::string& name) const
{
    for (const auto& a : arguments)
        if (a.name == name)
            return &a;
    return nullptr;
}

std::string MessageDefinition::selectArgument() const
{
    return arguments.empty() ? std::string() : arguments.front().name;
}

// An int argument named "count" wins wherever it stands; otherwise the first int is taken. With
// n:int and count:int the answer is "count"; with count:String and n:int it is "n". An empty
// result means there is no int to count by, and readPlural refuses the table.
std::string MessageDefinition::pluralArgument() const
{
    if (const Argument* count = argument("count"); count && count->type == ArgType::Int)
        return count->name;
    for (const auto& a : arguments)
        if (a.type == ArgType::Int)
            return a.name;
    return {};
}

// The index holds positions rather than pointers, so it stays right while `messages` grows. The
// pointer returned here does not: it holds only as long as the catalogue lives and its vector is
// left unchanged.
const MessageDefinition* EnglishCatalogue::find(const std::string& key) const
{
    auto it = index.find(key);
    return it == index.end() ? nullptr : &messages[it->second];
}

// Accepts any text and reports no errors. "Hi {name}!" becomes the literal "Hi ", the argument
// name and the literal "!". "{0}", "{}" and "{a b}" hold no valid name followed directly by a
// closing brace, so they stay literal. An empty text gives an empty template.
Template parseTemplate(const std::string& text)
{
    Template out;
    // Drops empty runs and joins a run to a literal just before it, so a template never holds two
    // literals in a row. For "a { b" the loop delivers "a {" and then " b", which end up as one
    // piece.
    auto literal = [&](std::string run) {
        if (run.empty())
            return;
        if (!out.empty() && !out.back().isArgument)
            out.back().text += run;
        else
            out.push_back({ false, std::move(run) });
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('{', i);
        if (open == std::string::npos) {
            literal(text.substr(i));
            break;
        }
        std::size_t end = open + 1;
        if (end < text.size() && isNameStart(text[end])) {
            while (end < text.size() && isNameChar(text[end]))
                ++end;
            if (end < text.size() && text[end] == '}') {
                literal(text.substr(i, open - i));
                out.push_back({ true, text.substr(open + 1, end - open - 1) });
                i = end + 1;
                continue;
            }
        }
        // A brace that does not open a placeholder is an ordinary character.
        literal(text.substr(i, open + 1 - i));
        // Moves on by just one character past the brace, so a placeholder starting right behind it
        // is still found: "{{name}}" gives the literal "{", the argument name and the literal "}".
        i = open + 1;
    }
    return out;
}

// Each name is listed once, in the order of its first appearance.
std::vector<std::string> placeholders(const Template& text)
{
    std::vector<std::string> names;
    for (const auto& p : text)
        if (p.isArgument && !contains(names, p.text))
            names.push_back(p.text);
    return names;
}

// Stops at the first fault, with the file and, where one is concerned, the key in the message.
// Callers must catch DefinitionError by itself, as it does not derive from std::exception.
EnglishCatalogue readEnglish(const std::filesystem::path& file)
{
    Json root;
    try {
        root = readJson(file);
    } catch (const std::exception& e) {
        throw DefinitionError { file.string() + ": " + e.what() };
    }
    if (!root.is_object())
        throw DefinitionError { file.string() + ": the file must hold one JSON object" };

    EnglishCatalogue catalogue;
    for (const auto& item : root.items()) {
        // Named copies rather than structured bindings: lambdas below capture them.
        const std::string key = item.key();
        const Json& value = item.value();
        // Entries starting with "@", such as "@@locale", are metadata and are skipped before the
        // identifier check, which they would fail.
        if (key.rfind('@', 0) == 0)
            continue;
        // Throws, so nothing after a call to it runs. The checks below rely on this, for example
        // when `type` is dereferenced after being tested.
        auto fail = [&](const std::string& why) {
            throw DefinitionError { file.string() + ": " + key + ": " + why };
        };
        if (key.empty() || !isNameStart(key[0]) || !std::all_of(key.begin(), key.end(), isNameChar))
            fail("a key must be an identifier");
        if (catalogue.index.count(key))
            fail("key given twice");

        MessageDefinition def;
        def.key = key;
        if (value.is_string()) {
            def.english.kind = Rendering::Kind::Plain;
            def.english.plain = value.get<std::string>();
        } else if (value.is_object()) {
            if (!value.contains("args") || !value.at("args").is_array() || value.at("args").empty())
                fail("a message object declares its arguments in \"args\"");
            for (const Json& a : value.at("args")) {
                // An entry that is not a string becomes an empty text, which has no colon and so
                // fails the next check. The split is at the first colon: "count:int" gives the
                // name count and the type int, while "a:b:int" gives the type "b:int" and is
                // refused.
                const std::string declared = a.is_string() ? a.get<std::string>() : std::string();
                const auto colon = declared.find(':');
                if (colon == std::string::npos)
                    fail("argument \"" + declared + "\" is not name:Type");
                Argument arg { declared.substr(0, colon), ArgType::String };
                const auto type = parseType(declared.substr(colon + 1));
                if (!type || arg.name.empty() || !isNameStart(arg.name[0])
                    || !std::all_of(arg.name.begin(), arg.name.end(), isNameChar) || def.argument(arg.name))
                    fail("argument \"" + declared + "\" is not name:Type with Type int, String or Object");
                arg.type = *type;
                def.arguments.push_back(arg);
            }
            std::optional<std::string> error;
            // When an object holds several of these members, "plural" goes before "select" and
            // "select" before "text". A "text" beside a "plural" is not read.
            if (value.contains("plural")) {
                error = readPlural(def, value.at("plural"), def.english);
            } else if (value.contains("select")) {
                def.english.kind = Rendering::Kind::Select;
                const Json& table = value.at("select");
                if (!table.is_object() || !table.contains("other"))
                    fail("a select table is an object with an \"other\" case");
                for (const auto& item : table.items()) {
                    const std::string c = item.key();
                    const Json& t = item.value();
                    if (!t.is_string())
                        fail("select case \"" + c + "\" must be a text");
                    def.english.cases.emplace_back(c, t.get<std::string>());
                }
                if (value.contains("text"))
                    error = readFrame(def, value.at("text"), def.english);
                else if (def.arguments.size() == 1)
                    def.english.text = { { true, def.selectArgument() } };
                else
                    fail("a select with further arguments needs its \"text\"");
                // The select argument marks the spot in the frame where the chosen case text goes;
                // without it the case would never be shown.
                if (!error && !contains(placeholders(def.english.text), def.selectArgument()))
                    error = "the text must place the selected case {" + def.selectArgument() + "}";
            } else if (value.contains("text")) {
                def.english.kind = Rendering::Kind::Template;
                error = readFrame(def, value.at("text"), def.english);
            } else {
                fail("a message object needs \"text\", \"plural\" or \"select\"");
            }
            if (error)
                fail(*error);
            // English must use each declared argument somewhere. For a plural one form is enough:
            // "one day" beside "{count} days" passes.
            const auto used = usedArguments(def.english);
            for (const auto& a : def.arguments)
                if (!used.count(a.name))
                    fail("argument {" + a.name + "} appears in no text");
        } else {
            fail("a message is a text or an object");
        }
        // Must come before the push_back: the size at this point is the position the message is
        // about to take, 0 for the first.
        catalogue.index.emplace(key, catalogue.messages.size());
        catalogue.messages.push_back(std::move(def));
    }
    if (catalogue.messages.empty())
        throw DefinitionError { file.string() + ": no messages" };
    return catalogue;
}

// Faults in the file's content end up in the result, not in an exception. A problem with the file
// as a whole is stored in `rejected` with an empty key.
LanguageCatalogue readLanguage(
    const EnglishCatalogue& english, const std::filesystem::path& file, const std::string& code, bool partial)
{
    LanguageCatalogue lang;
    lang.code = code;
    lang.fileFound = std::filesystem::exists(file);
    auto allMissing = [&] {
        if (!partial)
            for (const auto& m : english.messages)
                lang.missing.push_back(m.key);
    };
    if (!lang.fileFound) {
        allMissing();
        return lang;
    }
    Json root;
    try {
        root = readJson(file);
    } catch (const std::exception& e) {
        lang.rejected.push_back({ "", std::string("the file cannot be read: ") + e.what() });
        allMissing();
        return lang;
    }
    if (!root.is_object()) {
        lang.rejected.push_back({ "", "the file must hold one JSON object" });
        allMissing();
        return lang;
    }
    // A differing locale is noted and the texts are used all the same. dump() can print a value of
    // any JSON type, so a locale that is not a string can be reported too.
    if (root.contains("@@locale") && root.at("@@locale") != code)
        lang.notes.push_back(
            { "@@locale", "names " + root.at("@@locale").dump() + ", not \"" + code + "\"" });

    for (const auto& [key, value] : root.items()) {
        if (key.rfind('@', 0) == 0)
            continue;
        const MessageDefinition* def = english.find(key);
        if (!def) {
            lang.notes.push_back({ key, "no such key in English; ignored" });
            continue;
        }
        Rendering r;
        std::optional<std::string> error;
        // A bare string and an object with just "text" are brought onto one path through `frame`.
        // It stays null for a plural or select table and for a value of the wrong type.
        const Json* frame = value.is_string() ? &value : nullptr;
        if (value.is_object() && !value.contains("plural") && !value.contains("select")) {
            if (value.contains("text"))
                frame = &value.at("text");
            else
                error = "needs \"text\", \"plural\" or \"select\"";
        }
        if (error) {
            // reported below
        } else if (frame) {
            if (!frame->is_string()) {
                error = "must be a text";
            } else if (!def->hasArguments()) {
                // Without arguments the text is kept whole and not parsed, so braces in it remain
                // as written.
                r.kind = Rendering::Kind::Plain;
                r.plain = frame->get<std::string>();
            } else if (def->english.kind == Rendering::Kind::Select) {
                error = "a select message needs its case table";
            } else {
                // The English message may be a plural here: a language that needs no separate
                // forms can answer it with a single template.
                r.kind = Rendering::Kind::Template;
                error = readFrame(*def, *frame, r);
            }
        } else if (!value.is_object()) {
            error = "a message is a text or an object";
        } else if (!def->hasArguments()) {
            error = "a plain message is a text";
        } else if (value.contains("plural")) {
            // The reverse is allowed as well: an English template may be answered with plural
            // forms, provided it has an int argument. Only select messages must keep their kind.
            if (def->english.kind == Rendering::Kind::Select)
                error = "a select message cannot be plural";
            else
                error = readPlural(*def, value.at("plural"), r);
        } else {
            // Objects without "plural" or "select" were dealt with above, so "select" is present
            // here and at() finds it.
            if (def->english.kind != Rendering::Kind::Select) {
                error = "only a select message has a case table";
            } else if (!value.at("select").is_object()) {
                error = "\"select\" must be an object of cases";
            } else {
                r.kind = Rendering::Kind::Select;
                const Json& table = value.at("select");
                // Every language answers the English case values, in the English order.
                for (const auto& [c, englishText] : def->english.cases) {
                    if (table.contains(c) && table.at(c).is_string()) {
                        r.cases.emplace_back(c, table.at(c).get<std::string>());
                    } else {
                        r.cases.emplace_back(c, englishText);
                        lang.notes.push_back({ key, "case \"" + c + "\" missing; English text used" });
                    }
                }
                for (const auto& item : table.items()) {
                    const std::string c = item.key();
                    if (!std::any_of(def->english.cases.begin(), def->english.cases.end(),
                            [&](const auto& e) { return e.first == c; }))
                        lang.notes.push_back({ key, "case \"" + c + "\" is not an English case; ignored" });
                }
                // Without its own "text" a language takes over the English frame, even when the
                // message has several arguments.
                if (value.contains("text"))
                    error = readFrame(*def, value.at("text"), r);
                else
                    r.text = def->english.text;
                if (!error && !contains(placeholders(r.text), def->selectArgument()))
                    error = "the text must place the selected case {" + def->selectArgument() + "}";
            }
        }
        // The partly filled rendering is dropped whole. Recording the key also keeps it out of the
        // missing list at the end.
        if (error) {
            lang.rejected.push_back({ key, *error });
            continue;
        }
        if (def->hasArguments()) {
            const auto used = usedArguments(r);
            // An unused argument is a fault in English but just a note here, and plural renderings
            // are exempt from the note.
            for (const auto& a : def->arguments)
                if (!used.count(a.name) && r.kind != Rendering::Kind::Plural)
                    lang.notes.push_back({ key, "does not show {" + a.name + "}" });
        }
        lang.renderings[key] = std::move(r);
    }
    // A key is missing when it was neither accepted nor rejected, so no key is listed both ways by
    // this loop. Walking the English messages gives their order, which the sorted `renderings` map
    // could not.
    if (!partial)
        for (const auto& m : english.messages)
            if (!lang.renderings.count(m.key)
                && std::none_of(lang.rejected.begin(), lang.rejected.end(),
                    [&](const Problem& p) { return p.key == m.key; }))
                lang.missing.push_back(m.key);
    return lang;
}

} // namespace l10ngen
