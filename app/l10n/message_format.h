#pragma once

// Turns an entry of a message table into its text: the placeholders, the plural forms and the select
// cases of every catalogue, interpreted here once rather than compiled into each language.

#include "message_table.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <initializer_list>
#include <string_view>

QT_BEGIN_NAMESPACE
class QVariant;
QT_END_NAMESPACE

namespace orvanta::l10n {

// One argument of a message call, by the name its placeholders use. It refers to the caller's value,
// so it lives only as long as the call.
class MessageArgument {
public:
    constexpr MessageArgument(std::u16string_view name, int number)
        : m_name(name)
        , m_number(number)
        , m_kind(Kind::Number)
    { }
    constexpr MessageArgument(std::u16string_view name, const QString& text)
        : m_name(name)
        , m_text(&text)
        , m_kind(Kind::Text)
    { }
    constexpr MessageArgument(std::u16string_view name, const QVariant& value)
        : m_name(name)
        , m_value(&value)
        , m_kind(Kind::Value)
    { }

    std::u16string_view name() const { return m_name; }
    bool isNumber() const { return m_kind == Kind::Number; }
    int number() const { return m_number; }
    // As the message shows it: a number in plain decimal digits, a text unchanged, any other value
    // by its text form.
    QString text() const;

private:
    enum class Kind : std::uint8_t { Number, Text, Value };

    std::u16string_view m_name;
    int m_number = 0;
    const QString* m_text = nullptr;
    const QVariant* m_value = nullptr;
    Kind m_kind;
};

// The text of the message at `index` that takes no arguments. Allocates nothing: the result refers
// to the table's literal.
QString plainText(const MessageTable& table, int index);

// The text of the message at `index` for `arguments`, in the forms of `localeName` for plurals.
QString formatMessage(const MessageTable& table, int index, QStringView localeName,
    std::initializer_list<MessageArgument> arguments);

} // namespace orvanta::l10n
