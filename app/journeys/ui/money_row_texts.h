#pragma once

#include <QStringList>

namespace orvanta {

// What a row of a money list (a group's entries, a tour's costs) paints, in reading order: its
// title, its subtitle and its amount, leaving out those it does not show.
inline QStringList moneyRowTexts(const QString& title, const QString& subtitle, const QString& amount)
{
    QStringList painted;
    for (const QString* text : { &title, &subtitle, &amount })
        if (!text->isEmpty())
            painted.append(*text);
    return painted;
}

} // namespace orvanta
