// orvanta_l10n_gen: turns the message files of app/l10n into C++.
//
//   orvanta_l10n_gen interface <en.json> <out-dir>
//       app_localizations.h/.cpp (the interface and its members) and app_localizations_index.cpp
//   orvanta_l10n_gen language <code> <en.json> <message-dir> <out-dir>
//       app_localizations_<code>.h/.cpp (the class and its table of texts); for "zh" also the
//       simplified variant from zh_Hans.json
//
// A language file may be absent or incomplete: its table then leaves the keys it lacks to the
// English table, and the generator says which keys those are. Only a broken English file is an error.

#include "cpp_emitter.h"
#include "message_catalogue.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace l10ngen;

namespace {

// Rewrites a file only when its content changes, so that a touched message file recompiles only
// what it affects.
void writeIfChanged(const fs::path& file, const std::string& content)
{
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream current;
            current << in.rdbuf();
            if (current.str() == content)
                return;
        }
    }
    fs::create_directories(file.parent_path());
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

std::string listed(const std::vector<std::string>& keys, std::size_t limit)
{
    std::string out;
    for (std::size_t i = 0; i < keys.size() && i < limit; ++i)
        out += (i ? ", " : "") + keys[i];
    if (keys.size() > limit)
        out += ", …";
    return out;
}

// Prints one line per language (and the problems in detail) and keeps the full list in a file.
void report(
    const EnglishCatalogue& english, const LanguageCatalogue& lang, bool partial, const fs::path& outDir)
{
    const std::size_t total = english.messages.size();
    std::ostringstream line;
    line << "l10n: " << lang.code << ": ";
    if (!lang.fileFound) {
        line << (partial ? "no message file; nothing replaced"
                         : "no message file yet; all " + std::to_string(total) + " keys answer in English");
    } else if (partial) {
        line << "replaces " << lang.renderings.size() << " texts of its base catalogue";
    } else if (lang.missing.empty() && lang.rejected.empty()) {
        line << "complete (" << total << " keys)";
    } else {
        line << (total - lang.missing.size() - lang.rejected.size()) << " of " << total << " keys";
        if (!lang.missing.empty())
            line << "; lacks " << lang.missing.size() << " (English used): " << listed(lang.missing, 8);
    }
    std::cout << line.str() << "\n";
    for (const auto& p : lang.rejected)
        std::cout << "l10n: " << lang.code << ": warning: " << (p.key.empty() ? "(file)" : p.key) << ": "
                  << p.reason << " (English used)\n";
    for (const auto& p : lang.notes)
        std::cout << "l10n: " << lang.code << ": note: " << p.key << ": " << p.reason << "\n";

    std::ostringstream full;
    full << line.str() << "\n";
    for (const auto& k : lang.missing)
        full << "missing " << k << "\n";
    for (const auto& p : lang.rejected)
        full << "rejected " << (p.key.empty() ? "(file)" : p.key) << ": " << p.reason << "\n";
    for (const auto& p : lang.notes)
        full << "note " << p.key << ": " << p.reason << "\n";
    writeIfChanged(outDir / ("l10n_report_" + lang.code + ".txt"), full.str());
}

int usage()
{
    std::cerr << "usage: orvanta_l10n_gen interface <en.json> <out-dir>\n"
                 "       orvanta_l10n_gen language <code> <en.json> <message-dir> <out-dir>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "interface") {
            const EnglishCatalogue english = readEnglish(args[1]);
            const fs::path out = args[2];
            writeIfChanged(out / "app_localizations.h", interfaceHeader(english));
            writeIfChanged(out / "app_localizations.cpp", interfaceSource(english));
            writeIfChanged(out / "app_localizations_index.cpp", indexSource(english));
            return 0;
        }
        if (args.size() == 5 && args[0] == "language") {
            const std::string code = args[1];
            const EnglishCatalogue english = readEnglish(args[2]);
            const fs::path dir = args[3];
            const fs::path out = args[4];
            const LanguageCatalogue lang = code == "en"
                ? LanguageCatalogue { "en", true, {}, {}, {}, {} }
                : readLanguage(english, dir / (code + ".json"), code, false);
            if (code != "en")
                report(english, lang, false, out);
            std::optional<LanguageCatalogue> variant;
            if (code == "zh") {
                variant = readLanguage(english, dir / "zh_Hans.json", "zh_Hans", true);
                report(english, *variant, true, out);
            }
            const LanguageCatalogue* v = variant ? &*variant : nullptr;
            writeIfChanged(out / ("app_localizations_" + code + ".h"), languageHeader(lang, v));
            writeIfChanged(out / ("app_localizations_" + code + ".cpp"), languageSource(english, lang, v));
            return 0;
        }
    } catch (const DefinitionError& e) {
        std::cerr << "l10n: error: " << e.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "l10n: error: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
