#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

// The emoji catalogue's items, each a copy of its JSON object ({icon, group, labels, search}), in
// display order. Shared and read-only: every library page of the process reads the same list.
using IconCatalog = std::shared_ptr<const std::vector<Json>>;

// Reads and parses the catalogue asset once per process: the first call starts the load, calls
// during it share it, later calls get the list at once. A failed load (unreadable asset, no
// `items`, an item without its icon, group or labels) stays failed for the rest of the process.
QCoro::Task<IconCatalog> loadIconCatalog();

// Turns the asset's bytes into the list; throws FormatError for a document of the wrong shape.
IconCatalog parseIconCatalog(const QByteArray& bytes);

// Where the catalogue's bytes come from; throws when they cannot be read. Tests put a counting or
// failing reader in and start the process-wide load afresh.
using IconCatalogReader = std::function<QByteArray()>;
void resetIconCatalogForTesting(IconCatalogReader reader);

// The catalogue prepared for one display language: what each item shows and the lower-cased text a
// search runs over, made once so that a keystroke only compares.
class IconLibraryIndex {
public:
    struct Entry {
        QString icon;
        QString group;
        // The display language's label, else the English one, else the emoji.
        QString label;
        // icon, label[language], search[language], label["en"] joined by spaces, lower-cased.
        QString haystack;
    };

    IconLibraryIndex() = default;
    IconLibraryIndex(const std::vector<Json>& items, const QString& language);

    const std::vector<Entry>& entries() const { return m_entries; }
    // Group names in order of first appearance.
    const QStringList& groups() const { return m_groups; }

    // Rows of the items in `group` (all when empty) whose text contains `search`, trimmed and
    // lower-cased (all when that is empty), in catalogue order.
    QList<int> matches(const QString& search, const QString& group) const;

private:
    std::vector<Entry> m_entries;
    QStringList m_groups;
};

} // namespace orvanta
