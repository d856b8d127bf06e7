#pragma once

#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "task_capture.h"

#include <QDir>
#include <QString>
#include <QWidget>
#include <optional>

namespace orvanta::test {

// A root widget with the appearance in scope, signed in as "A", in the regular or compact layout.
struct AppearanceRoot {
    MemoryPreferences preferences;
    std::optional<QString> user = QString("A");
    AppearanceState appearance;
    QWidget root;

    explicit AppearanceRoot(bool compact = false, QSize size = QSize(800, 600))
        : appearance(
            nullptr, [this] { return user; }, &preferences)
    {
        if (compact)
            capture(preferences.setBool(AppearanceState::compactKey("A"), true));
        AppearanceScope::install(&root, &appearance);
        appearance.start();
        root.resize(size);
    }
};

#ifdef ORVANTA_RENDER_DIR
// Where the renders for a person to look at are written.
inline QString renderOutputFolder()
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    return folder;
}
#endif

} // namespace orvanta::test
