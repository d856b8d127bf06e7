#pragma once

#include "platform/platform_service.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

namespace orvanta {

// Opens an address outside the program (the default browser, mail program, …).
class UrlLauncher : public PlatformService {
public:
    // True when the system took the address; false when nothing could open it.
    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;
};

class DesktopUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override;
};

class FakeUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override;
    void setResult(bool opened) { m_result = opened; }
    const QList<QUrl>& opened() const { return m_opened; }

private:
    bool m_result = true;
    QList<QUrl> m_opened;
};

void registerUrlLauncherPlugin(PluginRegistrar& registrar);

} // namespace orvanta
