#pragma once

// One language's messages as constant data, in the shape the generated catalogues are written in.
//
// A generated catalogue is nothing but tables of UTF-16 literals in the order of the English message
// file, and it includes nothing but this header, so that it compiles in moments. Every rule
// (placeholders, plural forms, select cases, fall-back to a base table) lives in message_format.h,
// once, and runs only when a message is asked for. The tables are constant-initialised: no QString
// of any language exists before a screen reads it.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvanta::l10n {

// A plural form ("zero", "one", "two", "few", "many", "other") or a select case value, with its text.
struct MessageCase {
    std::u16string_view name;
    std::u16string_view text;
};

// One language's entry for one message.
struct MessageText {
    enum class Kind : std::uint8_t { Text, Plural, Select };

    // A plain text, or a template whose {name} placeholders name the message's arguments; for a
    // select, the frame whose placeholder of the choosing argument receives the chosen case text.
    std::u16string_view text;
    // Plural: the forms, each a template. Select: the cases, each a plain text, "other" among them.
    std::span<const MessageCase> cases;
    Kind kind = Kind::Text;

    // An entry left empty ({}) has no text in its table; the base table answers it.
    constexpr bool isGiven() const { return text.data() != nullptr || !cases.empty(); }
};

constexpr MessageText plural(std::span<const MessageCase> forms)
{
    return { {}, forms, MessageText::Kind::Plural };
}

constexpr MessageText select(std::u16string_view frame, std::span<const MessageCase> cases)
{
    return { frame, cases, MessageText::Kind::Select };
}

// A language's entries, indexed by the message's position in the English message file. A variant
// names the table whose texts it keeps where it gives none; the English table has no base and
// gives every text.
struct MessageTable {
    std::span<const MessageText> texts;
    const MessageTable* base = nullptr;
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
