#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "core/json.h"
#include "models/appearance.h"

#include <QCoroTask>
#include <QMargins>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class PreferencesStore;

// What the appearance needs of the data layer: the session-change stream and the two account
// operations. The data layer forwards `appearance` and `saveAppearance` to its generic operation
// entry with these argument maps, unchanged.
class AppearanceStore {
public:
    virtual ~AppearanceStore() = default;
    // Calls `onChange` (signed in or not) each time the signed-in user changes; the answer ends the
    // subscription.
    virtual std::function<void()> listenSessionChanges(std::function<void(bool)> onChange) = 0;
    // {"owner"} → the value under the user's appearance metadata key, or null.
    virtual QCoro::Task<Json> appearance(Json arguments) = 0;
    // {"owner", "layout", "typeface"} → stores the pair in the user's metadata.
    virtual QCoro::Task<void> saveAppearance(Json arguments) = 0;
};

// The signed-in user's appearance, app-wide: layout and typeface from the account, density and
// background photo from this device. Listeners are told of every change.
class AppearanceState : public ChangeNotifier {
public:
    using CurrentUser = std::function<std::optional<QString>()>;

    // Without a store no account appearance is loaded or saved and select() answers false.
    AppearanceState(AppearanceStore* store, CurrentUser currentUser, PreferencesStore* preferences,
        Clock& clock = Clock::system());
    ~AppearanceState() override;

    const Appearance& value() const { return m_value; }
    bool compact() const { return m_compact; }
    const AppearanceWallpaper& wallpaper() const { return m_wallpaper; }
    bool busy() const { return m_busy; }
    bool wallpaperBusy() const { return m_wallpaperBusy; }
    const std::optional<QString>& owner() const { return m_owner; }
    std::optional<QString> currentUser() const { return m_currentUser(); }

    // Subscribes to session changes (with a store) and synchronises now.
    void start();
    // Adopts the signed-in user's choices: local ones at once, the account's when it answers.
    QCoro::Task<void> synchronize();
    // Changes layout and typeface at once and saves them; on failure the previous ones return.
    QCoro::Task<bool> select(const Appearance& appearance);
    // Changes the density at once and saves it on this device; on failure the previous one returns.
    QCoro::Task<bool> selectCompact(bool compact);
    // Saves a background-photo setting for `owner`, then applies it. A photo is first made to fit the
    // stored limit (re-encoded when needed); one that cannot be is refused.
    QCoro::Task<bool> selectWallpaper(
        const AppearanceWallpaper& wallpaper, const std::optional<QString>& owner);

    void dispose() override;

    static QString compactKey(const QString& owner);
    static QString wallpaperKey(const QString& owner);
    // How long an account read or save may take, in milliseconds.
    static constexpr qint64 kAccountTimeoutMs = 15000;

private:
    void changed();

    AppearanceStore* m_store;
    CurrentUser m_currentUser;
    PreferencesStore* m_preferences;
    Clock& m_clock;

    Appearance m_value;
    bool m_compact = false;
    AppearanceWallpaper m_wallpaper;
    bool m_wallpaperBusy = false;
    quint64 m_wallpaperGeneration = 0;
    std::optional<QString> m_owner;
    std::function<void()> m_unsubscribe;
    quint64 m_generation = 0;
    bool m_busy = false;
    bool m_disposed = false;
    AliveGuard m_alive;
};

// Publishes the app's AppearanceState to every screen below a host widget.
class AppearanceScope {
public:
    static void install(QObject* host, AppearanceState* state);
    // The nearest state, or null.
    static AppearanceState* of(const QObject* context);
    // As of(), and `onChange` runs after every change of that state while `context` exists.
    static AppearanceState* watch(QObject* context, std::function<void()> onChange);
    // The compact flag of the nearest state; false without one.
    static bool isCompact(const QObject* context);
    // Equal insets on all sides: 12 when compact, else 20.
    static QMargins pageInsets(const QObject* context);
};

} // namespace orvanta
