#pragma once

#include "localization_scope.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "toolkit/text_scale.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <memory>
#include <optional>

namespace orvanta::tour_test {

// A window with the English catalogue, the classic or compact density and a text scale, as the
// editor's pieces find them on a real page.
struct Host {
    explicit Host(
        bool compact = false, double textScale = 1.0, const QString& language = QStringLiteral("en"))
        : state(
            nullptr, [this] { return user; }, &preferences)
    {
        if (compact)
            (void)preferences.setBool(AppearanceState::compactKey(*user), true);
        installLocalizations(&window, LocaleTag { language });
        AppearanceScope::install(&window, &state);
        TextScaler::install(&window, textScale);
        state.start();
    }

    MemoryPreferences preferences;
    std::optional<QString> user = QStringLiteral("A");
    AppearanceState state;
    QWidget window;
};

// Lets queued work, layout passes and zero timers run, as a few frames would.
inline void settle(int turns = 8)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

inline QString renderFolder()
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    return folder;
}

} // namespace orvanta::tour_test
