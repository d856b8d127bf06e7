#include "services/outside_link.h"

#include "core/async.h"
#include "platform/url_launcher.h"

namespace orvanta {

bool isOpenableLink(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty();
}

void openOutsideLink(UrlLauncher& launcher, const QUrl& link, const QString& what)
{
    auto open = [](UrlLauncher* target, QUrl address) -> QCoro::Task<void> {
        co_await target->openExternal(std::move(address));
    };
    runDetached(open(&launcher, link), what);
}

} // namespace orvanta
