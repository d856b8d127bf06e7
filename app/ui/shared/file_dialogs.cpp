/*
 * Creates a file selector from the context's top-level window and nearest published preferences,
 * passing null for both without a context.
 */
#include "ui/shared/file_dialogs.h"

#include "core/scope.h"
#include "platform/file_selector.h"
#include "platform/preferences.h"

#include <QWidget>

namespace orvanta {

std::shared_ptr<FileSelector> desktopFileDialogs(QWidget* context)
{
    return std::make_shared<DialogFileSelector>(
        context ? context->window() : nullptr, context ? Scope<PreferencesStore>::maybeOf(context) : nullptr);
}

} // namespace orvanta
