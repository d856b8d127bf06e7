/*
 * Keeps one list's row count in memory and exchanges it with the preferences store through
 * coroutines. load() and save() work on the shared State, not on this object. In it, the saved
 * flag keeps a late read from replacing a choice, and the generation number makes an older save
 * that is still waiting for the store give up its write.
 */
#include "ui/place_pieces/place_info_rows_preference.h"

#include "core/errors.h"
#include "platform/preferences.h"
#include "services/places_store.h"
#include "services/travel_operation.h"

#include <QVariant>

namespace orvanta {

PlaceInfoRowsPreference::PlaceInfoRowsPreference(
    QString scope, const SupabasePlacesStore* store, PreferencesAccess access)
    : PlaceInfoRowsPreference(
        std::move(scope), store ? store->currentUserId() : std::nullopt, std::move(access))
{ }

PlaceInfoRowsPreference::PlaceInfoRowsPreference(
    QString scope, std::optional<QString> userId, PreferencesAccess access)
    : m_state(std::make_shared<State>())
{
    m_state->key = keyFor(userId, scope);
    m_state->access = access ? std::move(access) : devicePreferences();
}

QString PlaceInfoRowsPreference::keyFor(const std::optional<QString>& userId, const QString& scope)
{
    return QStringLiteral("orvanta_place_info_rows_") + userId.value_or(QStringLiteral("signed_out"))
        + QLatin1Char('_') + scope;
}

PlaceInfoRowsPreference::PreferencesAccess PlaceInfoRowsPreference::devicePreferences()
{
    return []() -> QCoro::Task<PreferencesStore*> {
        PreferencesStore* preferences = travelPreferences().get();
        if (!preferences)
            throw StateError(QStringLiteral("Preferences unavailable"));
        co_return preferences;
    };
}

QCoro::Task<int> PlaceInfoRowsPreference::load()
{
    const std::shared_ptr<State> state = m_state;
    PreferencesStore* preferences = nullptr;
    try {
        // The local copy keeps the function and its captures alive until the awaited task ends.
        const PreferencesAccess access = state->access;
        preferences = co_await access();
    } catch (...) { }
    if (!preferences || state->saved)
        co_return int(state->rows);
    std::optional<QVariant> stored;
    try {
        stored = preferences->value(state->key);
    } catch (...) {
        co_return int(state->rows);
    }
    if (state->saved) // a choice made while the store answered wins
        co_return int(state->rows);
    // Stays empty for a missing value and for any type but the integers below, which then ends as
    // kMaxRows.
    std::optional<qint64> rows;
    if (stored) {
        switch (stored->metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            rows = stored->toLongLong();
            break;
        default:
            break;
        }
    }
    // Only a stored integer in range counts; a text "2" or a 7 from elsewhere is not a choice.
    state->rows = rows && *rows >= kMinRows && *rows <= kMaxRows ? int(*rows) : kMaxRows;
    co_return int(state->rows);
}

QCoro::Task<void> PlaceInfoRowsPreference::save(int rows)
{
    // Thrown inside a coroutine, so the caller meets the error when it awaits the task.
    if (rows < kMinRows || rows > kMaxRows)
        throw ArgumentError(QStringLiteral("rows must be between 1 and 3"));
    const std::shared_ptr<State> state = m_state;
    // Set before the first wait, so rows() gives the new choice at once, whether or not the write
    // succeeds.
    state->rows = rows;
    state->saved = true;
    // With save(1) and then save(2) both waiting for the store, they hold generations 1 and 2; the
    // first resumes, finds 2 and returns, so 2 is what gets written.
    const int generation = ++state->generation;
    PreferencesStore* preferences = nullptr;
    try {
        const PreferencesAccess access = state->access;
        preferences = co_await access();
    } catch (...) {
        co_return;
    }
    if (state->generation != generation || !preferences)
        co_return; // a later save writes
    try {
        co_await preferences->setInt(state->key, rows);
    } catch (...) {
        // The choice holds for this run; the next start shows the stored one.
    }
}

} // namespace orvanta
