#pragma once

#include <QString>
#include <QUrl>

namespace orvanta {

class UrlLauncher;

// Whether `url` may be opened outside the program: https, a host, no user information. Every link
// that leaves the program passes this one rule.
bool isOpenableLink(const QUrl& url);

// Opens `link` in the system's browser without waiting; a refusal is only logged under `what`.
// Callers check the link first.
void openOutsideLink(UrlLauncher& launcher, const QUrl& link, const QString& what);

} // namespace orvanta
