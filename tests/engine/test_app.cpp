#include "engine/engine.h"
#include "engine/engine_view.h"

#include <QLabel>

// Mounts a root and leaves what it received where the test can read it.
ORVANTA_APP_ENTRY(engine)
{
    engine->setProperty("receivedArguments", engine->arguments());
    engine->setProperty("pluginsAtEntry", engine->plugins().names());
    if (engine->arguments().contains(QStringLiteral("--fail")))
        return 7;
    engine->view()->setRoot(new QLabel(QStringLiteral("root")));
    return 0;
}
