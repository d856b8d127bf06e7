#pragma once

// Every message of the catalogue by key, for tests and tools that go through all of them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace orvanta {

class AppLocalizations;

namespace l10n {

struct MessageInfo {
    QString key;
    QStringList arguments; // "name:Type" in call order, Type int, String or Object
};

// The messages in the order of the English message file.
const QList<MessageInfo>& messageIndex();

// The text of `key` from `catalogue` with the given arguments (converted to the message's types);
// nothing for an unknown key.
std::optional<QString> callMessage(
    const AppLocalizations& catalogue, const QString& key, const QVariantList& arguments = {});

} // namespace l10n
} // namespace orvanta
