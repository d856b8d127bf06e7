#pragma once

#include "platform/platform_service.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class QWidget;

namespace orvanta {

// The plug-ins the host registered, by registrar name, in registration order.
class PluginRegistry {
public:
    // A registrar for one name; what it publishes is kept under that name.
    std::unique_ptr<PluginRegistrar> registrarFor(const QString& name, QWidget* view = nullptr);

    void add(const QString& name, std::shared_ptr<PlatformService> service);
    QStringList names() const;
    std::shared_ptr<PlatformService> find(const QString& name) const;

    // The plug-in under `name` as the interface T, or null when none is registered or it has another type.
    template <typename T> std::shared_ptr<T> get(const QString& name) const
    {
        return std::dynamic_pointer_cast<T>(find(name));
    }

    // Releases the plug-ins in the reverse order of registration.
    void clear();

private:
    struct Entry {
        QString name;
        std::shared_ptr<PlatformService> service;
    };
    std::vector<Entry> m_entries;
};

} // namespace orvanta
