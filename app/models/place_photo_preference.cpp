#include "models/place_photo_preference.h"

#include "platform/preferences.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>

namespace orvanta {

namespace {

// Resumes the awaiting coroutine on the next turn of the event loop: reaching the preferences store is
// asynchronous, so a save made right after another one overtakes it.
struct NextTurn {
    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

} // namespace

PlacePhotoPreference::PlacePhotoPreference(PreferencesStore* preferences, QString key)
    : m_preferences(preferences)
    , m_key(std::move(key))
    , m_state(std::make_shared<State>())
{ }

QCoro::Task<bool> PlacePhotoPreference::load()
{
    if (!m_state->written && m_preferences) {
        try {
            m_state->value = m_preferences->getBool(m_key).value_or(false);
        } catch (...) {
            // A failing store leaves the value held so far.
        }
    }
    co_return m_state->value;
}

QCoro::Task<void> PlacePhotoPreference::save(bool value)
{
    const auto state = m_state;
    PreferencesStore* preferences = m_preferences;
    const QString key = m_key;
    state->value = value;
    state->written = true;
    const int generation = ++state->generation;
    co_await NextTurn {};
    if (state->generation != generation || !preferences)
        co_return;
    try {
        co_await preferences->setBool(key, value);
    } catch (...) {
        // Failures of the store are ignored: the value in memory stays in force for this screen.
    }
}

} // namespace orvanta
