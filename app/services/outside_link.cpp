/*
 * Checks links and opens them through the launcher in a detached task.
 */
#include "services/outside_link.h"

#include "core/async.h"
#include "platform/url_launcher.h"

namespace orvanta {

bool isOpenableLink(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty();
}

void openOutsideLink(
    UrlLauncher& launcher, const QUrl& link, const QString& what, std::function<void(const QUrl&)> onRefused)
{
    // Captures nothing and takes its values as parameters, which live in the coroutine's frame
    // after this function returns. The launcher goes in as a pointer and must outlive the task.
    auto open = [](UrlLauncher* target, QUrl address,
                    std::function<void(const QUrl&)> refused) -> QCoro::Task<void> {
        bool opened = false;
        try {
            opened = co_await target->openExternal(address);
        } catch (...) {
            opened = false;
        }
        if (!opened && refused)
            refused(address);
    };
    runDetached(open(&launcher, link, std::move(onRefused)), what);
}

} // namespace orvanta
