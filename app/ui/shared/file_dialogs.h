#pragma once

#include <memory>

class QWidget;

namespace orvanta {

class FileSelector;

// The desktop's file dialogs for a screen: over its window, and opening where the user last chose
// a file or folder, which the program's preferences (published above the screen) keep across runs.
std::shared_ptr<FileSelector> desktopFileDialogs(QWidget* context);

} // namespace orvanta
