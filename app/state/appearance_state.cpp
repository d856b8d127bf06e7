/*
 * Keeps the signed-in user's appearance in memory in step with two slower places: the account for
 * layout and typeface, the device's preferences for density and background photo. start()
 * subscribes to session changes, and each one runs synchronize(), which resets the values for a
 * new owner before it asks the account. The select functions write, and after each wait they touch
 * the state only if the generation noted before it is still current. Layout, typeface and density
 * share one generation and busy flag; the wallpaper has its own pair, so a photo save may overlap
 * a density save.
 */
#include "state/appearance_state.h"

#include "core/scope.h"
#include "core/worker.h"
#include "platform/preferences.h"

#include <QObject>

namespace orvanta {

AppearanceState::AppearanceState(
    AppearanceStore* store, CurrentUser currentUser, PreferencesStore* preferences, Clock& clock)
    : m_store(store)
    , m_currentUser(std::move(currentUser))
    , m_preferences(preferences)
    , m_clock(clock)
{ }

AppearanceState::~AppearanceState()
{
    if (m_unsubscribe)
        m_unsubscribe();
}

QString AppearanceState::compactKey(const QString& owner)
{
    return QStringLiteral("orvanta.appearance.compact.") + owner;
}

QString AppearanceState::wallpaperKey(const QString& owner)
{
    return QStringLiteral("orvanta.appearance.wallpaper.") + owner;
}

void AppearanceState::changed()
{
    notify();
}

void AppearanceState::start()
{
    if (m_disposed)
        return;
    // Calling start() again does not subscribe twice, but it does synchronise again.
    if (m_store && !m_unsubscribe) {
        AliveToken alive = m_alive.token();
        m_unsubscribe = m_store->listenSessionChanges([this, alive](bool) {
            if (alive && !m_disposed)
                runDetached(synchronize(), QStringLiteral("appearance synchronisation"));
        });
    }
    runDetached(synchronize(), QStringLiteral("appearance synchronisation"));
}

QCoro::Task<void> AppearanceState::synchronize()
{
    if (m_disposed)
        co_return;
    const std::optional<QString> user = m_currentUser();
    // A repeated signal for the same user keeps the loaded values and any save in progress.
    if (user == m_owner)
        co_return;
    m_owner = user;
    // Makes operations still under way for the previous owner stale, so they can neither set nor
    // roll back values here.
    const quint64 generation = ++m_generation;
    m_value = Appearance {};
    // The device's choices need no round trip, so they are right in the first notification, while
    // layout and typeface show their defaults until the account answers.
    m_compact = user && m_preferences && m_preferences->getBool(compactKey(*user)) == true;
    ++m_wallpaperGeneration;
    m_wallpaper = user && m_preferences ? AppearanceWallpaper::read(m_preferences->value(wallpaperKey(*user)))
                                        : AppearanceWallpaper {};
    m_wallpaperBusy = false;
    // Busy only while an account answer is awaited; until then select() and selectCompact()
    // refuse.
    m_busy = user && m_store;
    changed();
    if (!user || !m_store)
        co_return;

    const AliveToken alive = m_alive.token();
    std::optional<Json> answer;
    try {
        Json arguments = Json::object();
        arguments["owner"] = toJson(*user);
        answer
            = co_await withTimeout(m_store->appearance(std::move(arguments)), kAccountTimeoutMs, {}, m_clock);
    } catch (...) {
        // The defaults stay for this owner; nothing is reported.
    }
    if (!alive || m_disposed)
        co_return;
    // The current user is asked again because the session can change before its signal has reached
    // synchronize().
    if (answer && generation == m_generation && m_currentUser() == user)
        m_value = Appearance::fromJson(*answer);
    // A failed load clears the flag too, but a newer operation that raised it again keeps it.
    if (generation == m_generation) {
        m_busy = false;
        changed();
    }
}

QCoro::Task<bool> AppearanceState::select(const Appearance& appearanceArgument)
{
    // A coroutine keeps only the reference to such a parameter, so the value is copied before the
    // first suspension.
    const Appearance appearance = appearanceArgument;
    // m_owner can lag behind the session for a moment; refusing then keeps one user's choice from
    // being saved for another.
    if (m_disposed || m_busy || !m_owner || m_currentUser() != m_owner || !m_store)
        co_return false;
    const QString owner = *m_owner;
    const Appearance previous = m_value;
    const quint64 generation = ++m_generation;
    m_value = appearance;
    m_busy = true;
    changed();

    const AliveToken alive = m_alive.token();
    bool failed = false;
    try {
        Json arguments = Json::object();
        arguments["owner"] = toJson(owner);
        arguments["layout"] = toJson(storedName(appearance.layout));
        arguments["typeface"] = toJson(storedName(appearance.typeface));
        co_await withTimeout(m_store->saveAppearance(std::move(arguments)), kAccountTimeoutMs, {}, m_clock);
    } catch (...) {
        failed = true;
    }
    // The object may be gone after the wait, so the token is read before any member.
    if (!alive)
        co_return false;
    const bool same = !m_disposed && generation == m_generation && m_currentUser() == owner;
    // Once overtaken, m_value belongs to a newer operation and must not be rolled back.
    if (failed && same)
        m_value = previous;
    if (!m_disposed && generation == m_generation) {
        m_busy = false;
        changed();
    }
    // A save that succeeded after the user changed still answers false.
    co_return !failed && same;
}

QCoro::Task<bool> AppearanceState::selectCompact(bool compact)
{
    if (m_disposed || m_busy || !m_owner || m_currentUser() != m_owner)
        co_return false;
    // Already as asked: success, without a write or a notification.
    if (compact == m_compact)
        co_return true;
    const QString owner = *m_owner;
    const bool previous = m_compact;
    const quint64 generation = ++m_generation;
    m_compact = compact;
    m_busy = true;
    changed();

    const AliveToken alive = m_alive.token();
    bool failed = false;
    try {
        // A write that reports failure counts as "Appearance preference could not be saved".
        failed = !m_preferences || !co_await m_preferences->setBool(compactKey(owner), compact);
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return false;
    const bool same = !m_disposed && generation == m_generation && m_currentUser() == owner;
    if (failed && same)
        m_compact = previous;
    if (!m_disposed && generation == m_generation) {
        m_busy = false;
        changed();
    }
    co_return !failed && same;
}

namespace {

QCoro::Task<std::optional<QByteArray>> fittedWallpaperPhoto(const QByteArray& photo)
{
    // The lambda holds its own copy of the photo, so the worker does not depend on the caller's
    // reference.
    return runInWorker([photo] { return fitWallpaperPhoto(photo); });
}

} // namespace

QCoro::Task<bool> AppearanceState::selectWallpaper(
    const AppearanceWallpaper& wallpaperArgument, const std::optional<QString>& ownerArgument)
{
    // Copied before the first suspension; the caller's objects may be temporaries. (GCC 12 also
    // destroys braced temporaries passed by value to a coroutine twice, so values are not taken.)
    const AppearanceWallpaper wallpaper = wallpaperArgument;
    const std::optional<QString> owner = ownerArgument;
    // The caller names the owner the photo was chosen for, so one picked before a change of
    // account is refused.
    if (m_disposed || !owner || owner != m_owner || owner != m_currentUser() || m_wallpaperBusy)
        co_return false;
    // Noted, not advanced: m_wallpaperBusy already bars a second save, so only synchronize() can
    // overtake this one.
    const quint64 generation = m_wallpaperGeneration;
    m_wallpaperBusy = true;
    changed();

    const AliveToken alive = m_alive.token();
    // A photo the reader would drop at the next start is made to fit first, or refused: it must never
    // be reported saved and then lost. (Flat on purpose: GCC 12 mishandles locals of nested blocks
    // that a coroutine leaves by co_return.)
    std::optional<QByteArray> photo = wallpaper.photo;
    if (photo && !isStorableWallpaperPhoto(*photo))
        photo = co_await fittedWallpaperPhoto(*photo);
    if (!alive)
        co_return false;
    // False only when a photo was given and fitting it gave nothing; a setting without a photo
    // passes.
    const bool storable = !wallpaper.photo || photo.has_value();
    AppearanceWallpaper next = wallpaper;
    next.photo = photo;
    bool saved = false;
    if (storable && m_preferences && !m_disposed) {
        try {
            saved = co_await m_preferences->setString(wallpaperKey(*owner), next.encode());
        } catch (...) {
            saved = false;
        }
    }
    if (!alive)
        co_return false;
    const bool same = !m_disposed && generation == m_wallpaperGeneration && m_currentUser() == owner;
    // Unlike density, the new wallpaper shows only after its write, so a failure has nothing to
    // roll back.
    if (saved && same)
        m_wallpaper = next;
    // After a change of owner the flag is left to synchronize(), which may already have let in the
    // new owner's save.
    if (same) {
        m_wallpaperBusy = false;
        changed();
    }
    co_return saved&& same;
}

void AppearanceState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    if (m_unsubscribe) {
        // Emptied before the call, so the destructor does not unsubscribe a second time.
        auto unsubscribe = std::move(m_unsubscribe);
        m_unsubscribe = nullptr;
        unsubscribe();
    }
    ChangeNotifier::dispose();
}

void AppearanceScope::install(QObject* host, AppearanceState* state)
{
    Scope<AppearanceState>::install(host, state);
}

AppearanceState* AppearanceScope::of(const QObject* context)
{
    return Scope<AppearanceState>::maybeOf(context);
}

AppearanceState* AppearanceScope::watch(QObject* context, std::function<void()> onChange)
{
    AppearanceState* state = of(context);
    // Listens only to the state found now; with none in reach, `onChange` is dropped.
    if (state)
        listenWhileAlive(state, context, std::move(onChange));
    return state;
}

bool AppearanceScope::isCompact(const QObject* context)
{
    const AppearanceState* state = of(context);
    return state && state->compact();
}

QMargins AppearanceScope::pageInsets(const QObject* context)
{
    const int inset = isCompact(context) ? 12 : 20;
    return QMargins(inset, inset, inset, inset);
}

} // namespace orvanta
