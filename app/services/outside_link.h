#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace orvanta {

class UrlLauncher;

// Whether `url` may be opened outside the program: https, a host, no user information. Every link
// that leaves the program passes this one rule.
bool isOpenableLink(const QUrl& url);

// Opens `link` in the system's browser without waiting, logged under `what`; when no browser takes
// it, `onRefused` runs (screens show the address to copy). Callers check the link first.
void openOutsideLink(UrlLauncher& launcher, const QUrl& link, const QString& what,
    std::function<void(const QUrl&)> onRefused = {});

} // namespace orvanta
