// Writes the program's two generated assets as compact JSON:
// - the emoji catalogue: every fully-qualified emoji of emoji-test.txt without its skin-tone
//   variants, in that file's order and groups, with its name ("labels") and keywords ("search") per
//   interface language from the CLDR annotations;
// - the country names: ICU's display name of every two-letter region per interface language.
// Languages are keyed as the program's locale reports them ("nb", "he", "zh").
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// What the annotation files say about one emoji in one language. Either field stays empty when
// they give nothing for it.
struct Annotation {
    std::string name;
    std::string keywords;
};
using Annotations = std::map<std::string, Annotation>;

// Reads in binary mode, so the bytes arrive unchanged. When the file cannot be opened, `out` is
// left as it was.
bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
}

// Keeps empty parts: "a,,b" gives three parts and an empty text gives one empty part. Callers that
// do not want them filter them out.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but whitespace leaves here, so the search for the last character below is
    // sure to find one.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Encodes one code point as one to four UTF-8 bytes: the first byte carries the length mark and
// the top bits, each later one six more bits. U+1F600 takes the last branch and becomes F0 9F 98
// 80.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes the five predefined XML entities and numeric references, decimal or hexadecimal. An
// unknown entity is copied through as written, and an '&' with no ';' after it ends the scan with
// the rest copied unchanged.
std::string xmlText(const std::string& raw)
{
    std::string out;
    for (std::string::size_type i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const auto end = raw.find(';', i);
        if (end == std::string::npos) {
            out += raw.substr(i);
            break;
        }
        const std::string entity = raw.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#')
            appendUtf8(out,
                char32_t(entity[1] == 'x' ? std::stoul(entity.substr(2), nullptr, 16)
                                          : std::stoul(entity.substr(1))));
        else
            out += raw.substr(i, end - i + 1);
        // Stops on the ';' itself, since the loop's own increment steps past it.
        i = end;
    }
    return out;
}

// CLDR writes emoji without the emoji presentation selector; so do our lookup keys.
std::string withoutPresentationSelector(const std::string& emoji)
{
    std::string out;
    static const std::string selector = "\xEF\xB8\x8F"; // U+FE0F
    // Walks bytes, not characters. The selector starts with 0xEF, a lead byte in UTF-8, so a match
    // cannot begin inside another character.
    for (std::string::size_type i = 0; i < emoji.size();) {
        if (emoji.compare(i, selector.size(), selector) == 0) {
            i += selector.size();
        } else {
            out += emoji[i];
            ++i;
        }
    }
    return out;
}

// Finds a double-quoted attribute value in a start tag, or returns an empty string when the
// attribute is absent. The space at the front of the key stops a name from matching the end of a
// longer one. Entities are decoded after the value is cut out, so an escaped quote does not end it
// early.
std::string attribute(const std::string& tag, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const auto start = tag.find(key);
    if (start == std::string::npos)
        return {};
    const auto valueStart = start + key.size();
    return xmlText(tag.substr(valueStart, tag.find('"', valueStart) - valueStart));
}

// Reads the <annotation> elements of one CLDR annotations file into `out`; a missing file adds
// nothing (not every language has derived annotations).
void readAnnotations(const std::string& path, Annotations& out)
{
    std::string xml;
    if (!readFile(path, xml))
        return;
    // The space at the end keeps the enclosing <annotations> element from matching.
    static const std::string open = "<annotation ";
    static const std::string close = "</annotation>";
    for (auto at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const auto tagEnd = xml.find('>', at);
        const auto textEnd = xml.find(close, tagEnd);
        if (tagEnd == std::string::npos || textEnd == std::string::npos)
            break;
        const std::string tag = xml.substr(at, tagEnd - at);
        const std::string text = trimmed(xmlText(xml.substr(tagEnd + 1, textEnd - tagEnd - 1)));
        // "↑↑↑" marks a value inherited from the parent locale, which we do not resolve.
        if (text.empty() || text == "\xE2\x86\x91\xE2\x86\x91\xE2\x86\x91")
            continue;
        // An emoji's name and keywords come in separate elements, and operator[] brings them
        // together in one entry. As each element sets only its own field, a file read later
        // replaces just what it supplies.
        Annotation& entry = out[withoutPresentationSelector(attribute(tag, "cp"))];
        if (attribute(tag, "type") == "tts") {
            entry.name = text;
        } else {
            // Rebuilt from nothing for each element, so a later file's keywords replace the
            // earlier ones instead of adding to them. "face | grin" becomes "face, grin".
            std::string keywords;
            for (const auto& word : split(text, '|')) {
                const std::string kept = trimmed(word);
                if (kept.empty())
                    continue;
                if (!keywords.empty())
                    keywords += ", ";
                keywords += kept;
            }
            entry.keywords = keywords;
        }
    }
}

// The CLDR file of an interface language: Norwegian Bokmål is filed under "no".
std::string cldrFileName(const std::string& language)
{
    return language == "nb" ? "no" : language;
}

// One emoji kept from the test file: its UTF-8 sequence with presentation selectors intact, the
// group heading it stood under and its English name.
struct EmojiLine {
    std::string emoji;
    std::string group;
    std::string name;
};

// True when a code point of the sequence lies in U+1F3FB..U+1F3FF, both ends included: "1F44B
// 1F3FD" is a variant, "1F44B" is not.
bool isSkinToneVariant(const std::vector<std::string>& codePoints)
{
    for (const auto& cp : codePoints) {
        const unsigned long value = std::stoul(cp, nullptr, 16);
        if (value >= 0x1F3FB && value <= 0x1F3FF)
            return true;
    }
    return false;
}

// Returns false only when the file cannot be opened. A readable file without a usable line returns
// true and adds nothing, which main() checks for itself.
bool readEmojiTest(const std::string& path, std::vector<EmojiLine>& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    // Carried from line to line: a heading applies to the emoji after it until the next heading.
    std::string group;
    while (std::getline(in, line)) {
        static const std::string groupPrefix = "# group: ";
        // rfind() at position 0 is a starts-with test. It has to come before the comment check
        // below, because group headings are comment lines too.
        if (line.rfind(groupPrefix, 0) == 0) {
            group = trimmed(line.substr(groupPrefix.size()));
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        const auto semicolon = line.find(';');
        // Without a ';' this search starts at npos and finds nothing, so the check below covers
        // both cases.
        const auto hash = line.find('#', semicolon);
        if (semicolon == std::string::npos || hash == std::string::npos)
            continue;
        // The file also lists other spellings of the same emoji, such as minimally-qualified ones.
        // Keeping one status avoids listing an emoji twice.
        if (trimmed(line.substr(semicolon + 1, hash - semicolon - 1)) != "fully-qualified")
            continue;
        std::vector<std::string> codePoints;
        for (const auto& cp : split(trimmed(line.substr(0, semicolon)), ' '))
            if (!cp.empty())
                codePoints.push_back(cp);
        if (isSkinToneVariant(codePoints))
            continue;
        EmojiLine entry;
        for (const auto& cp : codePoints)
            appendUtf8(entry.emoji, char32_t(std::stoul(cp, nullptr, 16)));
        entry.group = group;
        // The comment reads "<emoji> E<version> <name>".
        const auto comment = split(trimmed(line.substr(hash + 1)), ' ');
        // Leaves out the emoji and the version and puts back the spaces that split() removed: "😀
        // E1.0 grinning face" gives "grinning face".
        for (std::size_t i = 2; i < comment.size(); ++i)
            entry.name += (i > 2 ? " " : "") + comment[i];
        out.push_back(std::move(entry));
    }
    return true;
}

// Builds the catalogue in the order of `lines`. The annotation tables are loaded first, once per
// language, so the loop over the emoji does lookups only. A language without a name or keywords
// for an emoji gets no key there, rather than an empty string.
Json emojiLibrary(const std::vector<EmojiLine>& lines, const std::string& cldrDir,
    const std::vector<std::string>& languages)
{
    std::map<std::string, Annotations> annotations;
    for (const auto& language : languages) {
        Annotations& table = annotations[language];
        // Derived names (sequences) first, so the hand-written ones win where both exist.
        readAnnotations(cldrDir + "/annotationsDerived/" + cldrFileName(language) + ".xml", table);
        readAnnotations(cldrDir + "/annotations/" + cldrFileName(language) + ".xml", table);
    }
    Json items = Json::array();
    for (const auto& line : lines) {
        // Only the lookup key loses the selector; the "icon" written below keeps it. The sequence
        // 2764 FE0F is thus looked up as 2764 alone.
        const std::string key = withoutPresentationSelector(line.emoji);
        Json labels = Json::object();
        Json search = Json::object();
        for (const auto& language : languages) {
            const Annotations& table = annotations[language];
            const auto found = table.find(key);
            std::string name = found == table.end() ? std::string() : found->second.name;
            // Emoji newer than the annotations still get their English name from emoji-test.txt.
            if (name.empty() && language == "en")
                name = line.name;
            if (!name.empty())
                labels[language] = name;
            if (found != table.end() && !found->second.keywords.empty())
                search[language] = found->second.keywords;
        }
        items.push_back(Json { { "icon", line.emoji }, { "group", line.group },
            { "labels", std::move(labels) }, { "search", std::move(search) } });
    }
    return Json { { "items", std::move(items) } };
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Maps each language to an object from region code to country name. A region ICU cannot name in a
// language is left out of that language's object.
Json countryNames(const std::vector<std::string>& languages)
{
    Json labels = Json::object();
    for (const auto& language : languages) {
        const icu::Locale display(language.c_str());
        Json names = Json::object();
        // The array ends with a null pointer and belongs to ICU, so nothing is freed here.
        for (const char* const* code = icu::Locale::getISOCountries(); *code; ++code) {
            icu::UnicodeString name;
            // A locale with an empty language and just a region stands for the country, while
            // `display` picks the language of the answer: "FR" shown in "de" gives "Frankreich".
            icu::Locale("", *code).getDisplayCountry(display, name);
            const std::string text = utf8(name);
            // ICU answers with the code itself when it has no name.
            if (!text.empty() && text != *code)
                names[*code] = text;
        }
        labels[language] = std::move(names);
    }
    return Json { { "labels", std::move(labels) } };
}

bool writeJson(const std::string& path, const Json& document)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // An indent of -1 puts everything on one line. The strict handler throws on invalid UTF-8
    // instead of replacing it, and main() reports that. If the file could not be opened, the
    // stream is already in a failed state and the result below is false.
    out << document.dump(-1, ' ', false, Json::error_handler_t::strict);
    return bool(out);
}

} // namespace

// Exits with 2 for a wrong number of arguments, 1 when reading, converting or writing is seen to
// fail, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr,
            "usage: %s EMOJI-TEST.TXT CLDR-COMMON-DIR LANGUAGES(a,b,…) EMOJI-OUT.json COUNTRIES-OUT.json\n",
            argv[0]);
        return 2;
    }
    std::vector<std::string> languages;
    for (const auto& language : split(argv[3], ','))
        if (!language.empty())
            languages.push_back(language);
    std::vector<EmojiLine> lines;
    // A file that yields no emoji counts as a failure too. This runs before either output is
    // opened, so existing assets are not overwritten with an empty catalogue.
    if (!readEmojiTest(argv[1], lines) || lines.empty()) {
        std::fprintf(stderr, "%s: cannot read emoji from %s\n", argv[0], argv[1]);
        return 1;
    }
    // Covers what the steps below throw, such as std::stoul on a malformed character reference or
    // dump() on invalid UTF-8. The emoji file is written first and stays in place if the country
    // names then fail.
    try {
        if (!writeJson(argv[4], emojiLibrary(lines, argv[2], languages))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
            return 1;
        }
        if (!writeJson(argv[5], countryNames(languages))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[5]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
