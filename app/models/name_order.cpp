/*
 * Maps sort orders to their stored texts and back, and compares two folded names for sorting.
 */
#include "models/name_order.h"

namespace orvanta {

QString nameOrderName(NameOrder order)
{
    switch (order) {
    case NameOrder::ascending:
        return QStringLiteral("ascending");
    case NameOrder::descending:
        return QStringLiteral("descending");
    case NameOrder::original:
        break;
    }
    return QStringLiteral("original");
}

NameOrder nameOrderFromName(const QString& name)
{
    if (name == QLatin1String("ascending"))
        return NameOrder::ascending;
    if (name == QLatin1String("descending"))
        return NameOrder::descending;
    return NameOrder::original;
}

bool foldedNameBefore(const QString& a, const QString& b, NameOrder order)
{
    const int compared = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
    // Descending asks for greater instead of negating the ascending answer: equal names must give
    // false both ways, or std::stable_sort has no valid ordering.
    return order == NameOrder::descending ? compared > 0 : compared < 0;
}

} // namespace orvanta
