#pragma once

#include "platform/platform_service.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace orvanta {

class SingleInstance;

// Incoming deep links: the link the program was started with, and links handed over later by second
// starts of the program.
class DeepLinks : public QObject, public PlatformService {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<QString> initialLink() const = 0;

signals:
    // Links that arrive while nothing is connected yet are kept and delivered, in order, once the
    // first receiver connects.
    void linkReceived(const QString& link);
};

// Holds links back until someone listens; both the Linux service and the fake use it.
class BufferedDeepLinks : public DeepLinks {
    Q_OBJECT
public:
    using DeepLinks::DeepLinks;
    void deliver(const QString& link);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    bool hasReceivers();
    QStringList m_pending;
};

class LinuxDeepLinks : public BufferedDeepLinks {
    Q_OBJECT
public:
    // `channel` may be null (no hand-off server, e.g. another instance owns it).
    LinuxDeepLinks(std::optional<QString> initialLink, SingleInstance* channel, QObject* parent = nullptr);
    std::optional<QString> initialLink() const override { return m_initialLink; }

private:
    std::optional<QString> m_initialLink;
};

class FakeDeepLinks : public BufferedDeepLinks {
    Q_OBJECT
public:
    explicit FakeDeepLinks(std::optional<QString> initialLink = std::nullopt, QObject* parent = nullptr)
        : BufferedDeepLinks(parent)
        , m_initialLink(std::move(initialLink))
    { }
    std::optional<QString> initialLink() const override { return m_initialLink; }
    void receive(const QString& link) { deliver(link); }

private:
    std::optional<QString> m_initialLink;
};

void registerDeepLinksPlugin(
    PluginRegistrar& registrar, std::optional<QString> initialLink, SingleInstance* channel);

} // namespace orvanta
