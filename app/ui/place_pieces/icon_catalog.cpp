/*
 * Loads the emoji catalogue once per process and prepares it for searching in one language. The
 * first request has a worker read and check the JSON, and later requests wait on the same stored
 * completion. The resulting list is shared and does not change, so an index can be rebuilt from it
 * whenever the display language changes. Searches return row numbers into the index's entries, not
 * the entries themselves.
 */
#include "ui/place_pieces/icon_catalog.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/worker.h"

#include <QFile>
#include <optional>

namespace orvanta {

namespace {

const QString invalidCatalogue = QStringLiteral("Invalid icon catalogue");

QByteArray readCatalogueResource()
{
    QFile file(QStringLiteral(":/assets/icons/emoji_library.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("Icon catalogue unavailable"));
    return file.readAll();
}

// One load for the whole process; its outcome, failure included, is kept until the process ends.
struct CatalogueLoad {
    IconCatalogReader reader = readCatalogueResource;
    std::optional<Completion<IconCatalog>> completion;
};

CatalogueLoad& catalogueLoad()
{
    static CatalogueLoad load;
    return load;
}

QString catalogueText(const Json& texts, const std::string& language)
{
    const auto found = texts.find(language);
    return found != texts.end() && found->is_string() ? toQString(*found) : QString();
}

} // namespace

IconCatalog parseIconCatalog(const QByteArray& bytes)
{
    Json document = parseJson(bytes);
    if (!document.is_object())
        throw FormatError(invalidCatalogue);
    const auto items = document.find("items");
    if (items == document.end() || !items->is_array())
        throw FormatError(invalidCatalogue);
    auto list = std::make_shared<std::vector<Json>>();
    list->reserve(items->size());
    for (Json& item : *items) {
        if (!item.is_object())
            throw FormatError(invalidCatalogue);
        const auto icon = item.find("icon");
        const auto group = item.find("group");
        const auto labels = item.find("labels");
        if (icon == item.end() || !icon->is_string() || group == item.end() || !group->is_string()
            || labels == item.end() || !labels->is_object())
            throw FormatError(invalidCatalogue);
        // Search words only widen a search; an item without them is still a valid icon.
        const auto search = item.find("search");
        // Missing search words are accepted, but words of the wrong type reject the whole
        // catalogue, as does any other malformed item.
        if (search != item.end() && !search->is_object())
            throw FormatError(invalidCatalogue);
        // Moving empties the item inside the local document, so the iterators into it must not be
        // used after this.
        list->push_back(std::move(item));
    }
    return list;
}

QCoro::Task<IconCatalog> loadIconCatalog()
{
    CatalogueLoad& load = catalogueLoad();
    if (!load.completion) {
        Completion<IconCatalog> completion;
        // Stored before the work starts, so a call made meanwhile joins this load instead of
        // starting another.
        load.completion = completion;
        // The worker gets its own copy of the reader, so a reset that replaces load.reader does
        // not reach a running load.
        IconCatalogReader reader = load.reader;
        auto work = [reader] { return parseIconCatalog(reader()); };
        settleInto<IconCatalog>(runInWorker(std::move(work)), completion);
    }
    // A copy: a reset by a test must not pull the completion from under a waiting caller.
    Completion<IconCatalog> pending = *load.completion;
    co_return co_await pending;
}

void resetIconCatalogForTesting(IconCatalogReader reader)
{
    CatalogueLoad& load = catalogueLoad();
    // An empty reader brings back the built-in resource. Clearing the completion is what makes the
    // next request load again.
    load.reader = reader ? std::move(reader) : IconCatalogReader(readCatalogueResource);
    load.completion.reset();
}

IconLibraryIndex::IconLibraryIndex(const std::vector<Json>& items, const QString& language)
{
    const std::string code = language.toStdString();
    m_entries.reserve(items.size());
    static const Json empty = Json::object();
    for (const Json& item : items) {
        Entry entry;
        // The items must have passed parseIconCatalog: `[]` on a const object requires the key to
        // exist.
        entry.icon = toQString(item["icon"]);
        entry.group = toQString(item["group"]);
        const Json& labels = item["labels"];
        const auto search = item.find("search");
        const Json& words = search != item.end() ? *search : empty;
        const QString own = catalogueText(labels, code);
        const QString english = catalogueText(labels, "en");
        entry.label = !own.isEmpty() ? own : !english.isEmpty() ? english : entry.icon;
        // For "it", an item 🐱 labelled "Gatto" and "Cat" with the Italian search word "Felino"
        // gives "🐱 gatto felino cat", so the English name is found in every language.
        entry.haystack = (entry.icon + QLatin1Char(' ') + own + QLatin1Char(' ') + catalogueText(words, code)
            + QLatin1Char(' ') + english)
                             .toLower();
        if (!m_groups.contains(entry.group))
            m_groups.append(entry.group);
        m_entries.push_back(std::move(entry));
    }
}

QList<int> IconLibraryIndex::matches(const QString& search, const QString& group) const
{
    // The needle is one substring, not a set of words: " CAT " becomes "cat" and matches "🐱 gatto
    // felino cat", while "gatto cat" does not.
    const QString needle = search.trimmed().toLower();
    QList<int> rows;
    rows.reserve(int(m_entries.size()));
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const Entry& entry = m_entries[std::size_t(row)];
        if (!group.isEmpty() && entry.group != group)
            continue;
        if (!needle.isEmpty() && !entry.haystack.contains(needle))
            continue;
        rows.append(row);
    }
    return rows;
}

} // namespace orvanta
