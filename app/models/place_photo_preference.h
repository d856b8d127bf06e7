#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

namespace orvanta {

class PreferencesStore;

// One boolean display preference, held by a screen for its lifetime. Until the first save every load
// reads the store again; afterwards the value in memory is the truth. A save overtaken by a newer one
// before it reaches the store writes nothing, so the last choice always wins.
class PlacePhotoPreference {
public:
    PlacePhotoPreference(PreferencesStore* preferences, QString key);

    const QString& key() const { return m_key; }
    bool value() const { return m_state->value; }
    bool written() const { return m_state->written; }
    int generation() const { return m_state->generation; }

    // The current value; store failures are ignored (the value held so far is answered).
    QCoro::Task<bool> load();
    QCoro::Task<void> save(bool value);

private:
    struct State {
        bool value = false;
        bool written = false;
        int generation = 0;
    };

    PreferencesStore* m_preferences;
    QString m_key;
    std::shared_ptr<State> m_state; // shared with pending saves, which may outlive this object
};

} // namespace orvanta
