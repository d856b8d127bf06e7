/*
 * Turns a JSON table of country names into a lookup by language and country code, read at most
 * once per loader. The first load() starts a detached read that settles one shared outcome, and
 * callers that find no table yet wait on a copy of it. Loader and running read own the state
 * together. Display code looks names up without waiting, through a pointer that stays null until
 * the table is there.
 */
#include "ui/place_pieces/country_labels.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/json.h"

#include <QFile>
#include <optional>

namespace orvanta {

struct CountryLabelsLoader::State {
    Reader reader;
    std::optional<Completion<CountryLabels>> result; // pending, loaded or failed: kept for good
    std::optional<CountryLabels> labels;
};

namespace {

QCoro::Task<void> readInto(
    std::shared_ptr<CountryLabelsLoader::State> state, Completion<CountryLabels> result);

} // namespace

CountryLabelsLoader::CountryLabelsLoader(Reader reader)
    : m_state(std::make_shared<State>())
{
    m_state->reader = std::move(reader);
}

CountryLabelsLoader::~CountryLabelsLoader() = default;

QCoro::Task<CountryLabels> CountryLabelsLoader::load()
{
    if (m_state->labels)
        co_return CountryLabels(*m_state->labels);
    if (!m_state->result) {
        // Remembered before the read starts, so every caller that comes meanwhile shares it.
        m_state->result = Completion<CountryLabels>();
        // The returned task is dropped and the read runs on by itself, keeping the state alive
        // through its own shared pointer.
        readInto(m_state, *m_state->result);
    }
    // Copied into the coroutine before it waits, so nothing after the wait touches the loader.
    Completion<CountryLabels> result = *m_state->result;
    co_return co_await result;
}

const CountryLabels* CountryLabelsLoader::loaded() const
{
    return m_state->labels ? &*m_state->labels : nullptr;
}

CountryLabels CountryLabelsLoader::decode(const QByteArray& document)
{
    const Json root = parseJson(document);
    const auto labels = root.is_object() ? root.find("labels") : root.end();
    if (!root.is_object() || labels == root.end() || !labels->is_object())
        throw FormatError(QStringLiteral("Invalid country labels"));
    CountryLabels table;
    for (const auto& [language, names] : labels->items()) {
        if (!names.is_object())
            continue;
        // Creates the language's entry even if none of its names is a text. {"en": {"IT": "Italy",
        // "FR": 5}, "it": 3} gives "en" with "IT" alone and no "it".
        QHash<QString, QString>& byCode = table[QString::fromStdString(language)];
        for (const auto& [code, name] : names.items()) {
            if (name.is_string())
                byCode.insert(QString::fromStdString(code), toQString(name));
        }
    }
    return table;
}

CountryLabelsLoader::Reader CountryLabelsLoader::fileReader(QString path)
{
    return [path]() -> QCoro::Task<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("Country labels unavailable"));
        co_return file.readAll();
    };
}

namespace {

QCoro::Task<void> readInto(
    std::shared_ptr<CountryLabelsLoader::State> state, Completion<CountryLabels> result)
{
    try {
        // A capturing lambda's coroutine reads its captures from the closure, so this copy has to
        // live until the read ends.
        const auto reader = state->reader;
        const QByteArray document = co_await reader();
        CountryLabels labels = CountryLabelsLoader::decode(document);
        // Stored before the result is set, so a caller woken by the result already finds the table
        // through loaded().
        state->labels = labels;
        result.setValue(std::move(labels));
    } catch (...) {
        result.setError(std::current_exception());
    }
}

} // namespace

CountryLabelsLoader& countryLabels()
{
    static CountryLabelsLoader loader(CountryLabelsLoader::fileReader(kCountryLabelsAsset));
    return loader;
}

QCoro::Task<CountryLabels> loadCountryLabels()
{
    return countryLabels().load();
}

QString countryLabel(const CountryLabels* labels, const QString& language, const QString& countryCode)
{
    if (labels) {
        const auto names = labels->constFind(language);
        if (names != labels->constEnd()) {
            const auto name = names->constFind(countryCode);
            if (name != names->constEnd())
                return *name;
        }
    }
    // No other language is tried first: with only "en" in the table, "it" and "FR" give "FR".
    return countryCode;
}

} // namespace orvanta
