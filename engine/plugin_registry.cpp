/*
 * Keeps one service per name in a list ordered by first registration. A plug-in gets a Registrar
 * bound to its name, and publishing through it ends in PluginRegistry::add.
 */
#include "engine/plugin_registry.h"

#include <QWidget>

namespace orvanta {

namespace {

class Registrar : public PluginRegistrar {
public:
    Registrar(PluginRegistry& registry, QString name, QWidget* view)
        : m_registry(registry)
        , m_name(std::move(name))
        , m_view(view)
    { }
    QString name() const override { return m_name; }
    QWidget* view() const override { return m_view; }
    void publish(std::shared_ptr<PlatformService> service) override
    {
        m_registry.add(m_name, std::move(service));
    }

private:
    // A plain reference: the registrar must not outlive the registry.
    PluginRegistry& m_registry;
    QString m_name;
    QPointer<QWidget> m_view;
};

} // namespace

std::unique_ptr<PluginRegistrar> PluginRegistry::registrarFor(const QString& name, QWidget* view)
{
    return std::make_unique<Registrar>(*this, name, view);
}

void PluginRegistry::add(const QString& name, std::shared_ptr<PlatformService> service)
{
    for (Entry& entry : m_entries) {
        if (entry.name == name) {
            // A second service under a known name takes over the old slot: after A, B, A, names()
            // is still A, B.
            entry.service = std::move(service);
            return;
        }
    }
    m_entries.push_back({ name, std::move(service) });
}

QStringList PluginRegistry::names() const
{
    QStringList names;
    for (const Entry& entry : m_entries)
        names.append(entry.name);
    return names;
}

std::shared_ptr<PlatformService> PluginRegistry::find(const QString& name) const
{
    for (const Entry& entry : m_entries) {
        if (entry.name == name)
            return entry.service;
    }
    return nullptr;
}

void PluginRegistry::clear()
{
    // Popped from the back because vector::clear promises no such order. Only the registry's share
    // is dropped; a service held elsewhere lives on.
    while (!m_entries.empty())
        m_entries.pop_back();
}

} // namespace orvanta
