#pragma once

#include "core/errors.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <typeinfo>

namespace orvanta {

// Publishes one object to everything below a host object in the parent chain. Screens look it up
// from any widget beneath (dialogs, sheets and menus are parented into the tree too, so they see the
// same scopes). The scope does not own what it publishes.
class ScopeBase : public QObject {
    Q_OBJECT
public:
    // The nearest scope of `typeName` at or above `context`.
    static ScopeBase* nearest(const QObject* context, const char* typeName);

    QObject* host() const { return parent(); }

signals:
    // The published object was replaced.
    void valueChanged();

protected:
    ScopeBase(QObject* host, const char* typeName);
};

template <typename T> class Scope : public ScopeBase {
public:
    // Puts a scope for T on `host`, or gives the one already there the new value. The scope is a child
    // of `host` and goes with it.
    static Scope* install(QObject* host, T* value)
    {
        auto* existing = static_cast<Scope*>(host->property(propertyName()).template value<QObject*>());
        if (existing && existing->parent() == host) {
            existing->setValue(value);
            return existing;
        }
        return new Scope(host, value);
    }

    static Scope* nearestScope(const QObject* context)
    {
        return static_cast<Scope*>(ScopeBase::nearest(context, propertyName()));
    }

    // The nearest published T, or null when no scope above publishes one.
    static T* maybeOf(const QObject* context)
    {
        auto* scope = nearestScope(context);
        return scope ? scope->value() : nullptr;
    }

    // The nearest published T; a missing scope is a programming error.
    static T& of(const QObject* context)
    {
        if (T* value = maybeOf(context))
            return *value;
        throw StateError(QStringLiteral("No %1 in scope").arg(QString::fromLatin1(typeid(T).name())));
    }

    T* value() const { return m_value; }
    void setValue(T* value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit valueChanged();
    }

    static const char* propertyName()
    {
        static const QByteArray name = QByteArray("orvanta.scope.") + typeid(T).name();
        return name.constData();
    }

private:
    Scope(QObject* host, T* value)
        : ScopeBase(host, propertyName())
        , m_value(value)
    { }

    T* m_value;
};

} // namespace orvanta
