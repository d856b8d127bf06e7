#pragma once

// One language's messages as constant data, in the shape the generated catalogues are written in.
//
// A generated catalogue is nothing but a pool of UTF-16 text and tables of places in it, in the
// order of the English message file, and it includes nothing but this header, so that it compiles
// in moments. Every rule (placeholders, plural forms, select cases, fall-back to a base table) lives
// in message_format.h, once, and runs only when a message is asked for. The tables are constant-initialised:
// no QString of any language exists before a screen reads it.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvanta::l10n {

// A text of a table: where it lies in its table's pool of UTF-16 code units. The tables hold
// places, not pointers: a table of pointers would be rewritten by the dynamic loader in every
// process at every start (some 900 KB for all the languages, copied page by page before the first
// frame), while a table of places stays in the library's read-only pages until a message is read.
struct PooledText {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// A plural form ("zero", "one", "two", "few", "many", "other") or a select case value, with its text.
struct MessageCase {
    PooledText name;
    PooledText text;
};

// One language's entry for one message.
struct MessageText {
    // `Missing`: the entry is left empty; the base table answers it.
    enum class Kind : std::uint8_t { Missing, Text, Plural, Select };

    // A plain text, or a template whose {name} placeholders name the message's arguments; for a
    // select, the frame whose placeholder of the choosing argument receives the chosen case text.
    PooledText text;
    // Plural: the forms, each a template. Select: the cases, each a plain text, "other" among them.
    // Both are a run of the table's cases.
    std::uint16_t firstCase = 0;
    std::uint16_t caseCount = 0;
    Kind kind = Kind::Missing;

    constexpr bool isGiven() const { return kind != Kind::Missing; }
};

constexpr MessageText textEntry(std::uint32_t offset, std::uint32_t size)
{
    return { { offset, size }, 0, 0, MessageText::Kind::Text };
}

constexpr MessageText pluralEntry(std::uint16_t firstCase, std::uint16_t caseCount)
{
    return { {}, firstCase, caseCount, MessageText::Kind::Plural };
}

constexpr MessageText selectEntry(
    std::uint32_t offset, std::uint32_t size, std::uint16_t firstCase, std::uint16_t caseCount)
{
    return { { offset, size }, firstCase, caseCount, MessageText::Kind::Select };
}

// A language's entries, indexed by the message's position in the English message file, with the
// pool their texts lie in and the cases of its plurals and selects. A variant names the table whose
// texts it keeps where it gives none; the English table has no base and gives every text.
struct MessageTable {
    const char16_t* pool = nullptr;
    std::span<const MessageText> texts;
    std::span<const MessageCase> cases;
    const MessageTable* base = nullptr;

    constexpr std::u16string_view view(PooledText text) const { return { pool + text.offset, text.size }; }
    constexpr std::span<const MessageCase> casesOf(const MessageText& entry) const
    {
        return cases.subspan(entry.firstCase, entry.caseCount);
    }
};

// What the generator found of one language's message file, reported at build time as well.
struct MessageFileGaps {
    bool fileFound = false;
    std::span<const std::u16string_view> missing; // keys the file does not give (English answers)
    std::span<const std::u16string_view> rejected; // "key: reason" for texts it could not use
};

namespace generated {
// The English table, which gives every text: the base of every other language's table.
extern const MessageTable kMessagesEn;
} // namespace generated

} // namespace orvanta::l10n
