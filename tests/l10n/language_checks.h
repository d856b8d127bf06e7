#pragma once

// What each language's catalogue is checked for beyond the checks every catalogue passes alike: one
// table per language (languages/<code>.cpp) of the texts it must give, the forms its counts take, and
// the rules that hold across its messages (typography, register, English wording, the product name).
// One parameterised test runs every table.

#include "catalogue_checks.h"

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace orvanta::catalogue_checks {

// The catalogue a table reads: the language's own, or one of its variants.
using CatalogueOf = std::unique_ptr<AppLocalizations> (*)();

// Rows of texts, named by what they show together.
struct TextRows {
    const char* what;
    CatalogueOf catalogue;
    std::vector<Case> rows;
};

// Counts and what each message of `messages` reads for them.
struct CountTable {
    const char* what;
    CatalogueOf catalogue;
    std::vector<CountRender> messages;
    std::vector<CountRow> rows;
};

// Counts and what one message reads for them.
struct CountList {
    const char* what;
    CatalogueOf catalogue;
    CountRender message;
    std::vector<CountCase> rows;
};

// A check over the catalogue as a whole, which no row of texts can state.
struct Rule {
    const char* what;
    std::function<void()> check;
};

struct LanguageChecks {
    const char* code = "";
    std::vector<TextRows> texts;
    std::vector<CountTable> countTables;
    std::vector<CountList> countLists;
    std::vector<Rule> rules;

    void addTexts(const char* what, CatalogueOf catalogue, std::vector<Case> rows)
    {
        texts.push_back({ what, catalogue, std::move(rows) });
    }
    void addCountTable(const char* what, CatalogueOf catalogue, std::vector<CountRender> messages,
        std::vector<CountRow> rows)
    {
        countTables.push_back({ what, catalogue, std::move(messages), std::move(rows) });
    }
    void addCountList(
        const char* what, CatalogueOf catalogue, CountRender message, std::vector<CountCase> rows)
    {
        countLists.push_back({ what, catalogue, std::move(message), std::move(rows) });
    }
    void addRule(const char* what, std::function<void()> check)
    {
        rules.push_back({ what, std::move(check) });
    }
};

// Failures name the language rather than dumping the table's bytes.
inline void PrintTo(const LanguageChecks& checks, std::ostream* os)
{
    *os << checks.code;
}

// Every registered table, by language code.
std::vector<LanguageChecks> languageChecks();
// Adds a language's table; each languages/<code>.cpp registers its own. Always true.
bool registerLanguageChecks(std::function<LanguageChecks()> make);

} // namespace orvanta::catalogue_checks
