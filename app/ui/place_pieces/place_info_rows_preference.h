#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;
class SupabasePlacesStore;

// How many rows a place shows in one list (1: the name, 2: and the city line, 3: and the address),
// kept per user and per list under "orvanta_place_info_rows_<user id or signed_out>_<scope>". A
// screen holds one for its list and user, shows 3 until `load` answers and makes a new one when the
// user changes. Reading never fails (anything unusable reads as 3); writing fails silently, so the
// choice then holds for this run only.
class PlaceInfoRowsPreference {
public:
    // Reaching the preferences store may wait or fail; a failure leaves the rows as they are.
    using PreferencesAccess = std::function<QCoro::Task<PreferencesStore*>()>;

    static constexpr int kMinRows = 1;
    static constexpr int kMaxRows = 3;

    // The scopes of the lists that keep a choice.
    static inline const QString kCollections = QStringLiteral("collections");
    static inline const QString kLocations = QStringLiteral("locations");
    static inline const QString kPhotos = QStringLiteral("photos");

    // For the user signed in to `store` now (none, or nobody signed in: "signed_out").
    PlaceInfoRowsPreference(QString scope, const SupabasePlacesStore* store, PreferencesAccess access = {});
    PlaceInfoRowsPreference(QString scope, std::optional<QString> userId, PreferencesAccess access = {});

    static QString keyFor(const std::optional<QString>& userId, const QString& scope);
    // The device's preferences as the root set them; StateError when there are none.
    static PreferencesAccess devicePreferences();

    const QString& key() const { return m_state->key; }
    int rows() const { return m_state->rows; }
    int generation() const { return m_state->generation; }
    bool saved() const { return m_state->saved; }

    // The stored choice, or the one made on this object meanwhile (it wins over a pending read).
    QCoro::Task<int> load();
    // ArgumentError "rows must be between 1 and 3" outside 1..3, changing nothing. The last save
    // started is the one written.
    QCoro::Task<void> save(int rows);

private:
    struct State {
        QString key;
        int rows = kMaxRows;
        int generation = 0;
        bool saved = false;
        PreferencesAccess access;
    };
    std::shared_ptr<State> m_state; // shared with pending loads and saves, which may outlive this object
};

} // namespace orvanta
