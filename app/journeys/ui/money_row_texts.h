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

// Where a money row's amount is drawn: at the end of the row as the row's direction has it, and
// read in the amount's own direction, as a label reads its text. Drawn in a right-to-left row's
// direction, "12.00 EUR" would read "EUR 12.00" beside the page's other amounts.
inline int moneyAmountFlags(const QString& amount, Qt::LayoutDirection row)
{
    const Qt::Alignment end = row == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight;
    return int(end | Qt::AlignAbsolute)
        | (amount.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
}

} // namespace orvanta
