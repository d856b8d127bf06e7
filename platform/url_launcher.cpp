/*
 * Hands valid addresses that name a scheme to the desktop's opener, with a fake that records each
 * address and answers a preset result.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace orvanta {

QCoro::Task<bool> DesktopUrlLauncher::openExternal(QUrl url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

QCoro::Task<bool> FakeUrlLauncher::openExternal(QUrl url)
{
    m_opened.append(url);
    co_return m_result;
}

void registerUrlLauncherPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<DesktopUrlLauncher>());
}

} // namespace orvanta
