#pragma once

// The message files as the generator understands them: the English file defines every key, its
// arguments and its kind; every other language file only supplies texts for those keys.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace l10ngen {

enum class ArgType { Int, String, Object };

struct Argument {
    std::string name;
    ArgType type = ArgType::String;
};

// A text with {name} placeholders, split into literal runs and argument references.
struct Piece {
    bool isArgument = false;
    std::string text; // the literal run, or the argument name
};
using Template = std::vector<Piece>;

// The plural categories, in the order the forms are listed.
inline const std::vector<std::string>& pluralCategories()
{
    static const std::vector<std::string> names { "zero", "one", "two", "few", "many", "other" };
    return names;
}

// How a language renders one message.
struct Rendering {
    enum class Kind { Plain, Template, Plural, Select };
    Kind kind = Kind::Plain;
    std::string plain; // Plain
    Template text; // Template; for Select the frame around the case text
    std::vector<std::pair<std::string, Template>> forms; // Plural: category -> form
    std::vector<std::pair<std::string, std::string>> cases; // Select: case value -> text
};

struct MessageDefinition {
    std::string key;
    std::vector<Argument> arguments; // empty for a plain message
    Rendering english;

    bool hasArguments() const { return !arguments.empty(); }
    const Argument* argument(const std::string& name) const;
    // The argument a select chooses by (the first one) or a plural counts by.
    std::string selectArgument() const;
    std::string pluralArgument() const;
};

struct EnglishCatalogue {
    std::vector<MessageDefinition> messages;
    std::map<std::string, std::size_t> index;
    const MessageDefinition* find(const std::string& key) const;
};

// Thrown for a broken English file: without it nothing can be generated.
struct DefinitionError {
    std::string message;
};

EnglishCatalogue readEnglish(const std::filesystem::path& file);

struct Problem {
    std::string key;
    std::string reason;
};

// One language's texts after checking them against the English definitions.
struct LanguageCatalogue {
    std::string code;
    bool fileFound = false;
    std::map<std::string, Rendering> renderings; // only the keys the file supplies correctly
    std::vector<std::string> missing; // keys the file lacks (English order)
    std::vector<Problem> rejected; // keys present but unusable; English answers them
    std::vector<Problem> notes; // accepted, but worth a look (unknown keys, unused arguments)
};

// Reads <dir>/<code>.json when it exists. With `partial` set (a variant that replaces only some
// texts of its base), absent keys are not counted as missing.
LanguageCatalogue readLanguage(const EnglishCatalogue& english, const std::filesystem::path& file,
    const std::string& code, bool partial);

Template parseTemplate(const std::string& text);
std::vector<std::string> placeholders(const Template& text);

} // namespace l10ngen
