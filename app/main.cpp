// The entry point of the application library (data/app.so), called by the engine once the host has
// registered the plug-ins. Until the application root exists, it mounts an empty view.
#include "engine/engine.h"
#include "engine/engine_view.h"

#include <QWidget>

ORVANTA_APP_ENTRY(engine)
{
    auto root = new QWidget;
    root->setObjectName(QStringLiteral("orvanta-root"));
    engine->view()->setRoot(root);
    return 0;
}
