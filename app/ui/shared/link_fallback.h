#pragma once

#include <QUrl>

class QWidget;

namespace orvanta {

// When no browser takes an outside link: the address, selectable, with a button that copies it,
// so the user can still reach it.
void showLinkFallback(QWidget* context, const QUrl& link);

} // namespace orvanta
