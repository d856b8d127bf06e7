/*
 * Stores a scope in a dynamic property of its host and finds it by walking up the parents.
 */
#include "core/scope.h"

namespace orvanta {

ScopeBase::ScopeBase(QObject* host, const char* typeName)
    : QObject(host)
{
    host->setProperty(typeName, QVariant::fromValue<QObject*>(this));
    // With the host as context, a host being destroyed drops this connection before it deletes the
    // scope.
    connect(this, &QObject::destroyed, host,
        [host, name = QByteArray(typeName)] { host->setProperty(name.constData(), QVariant()); });
}

ScopeBase* ScopeBase::nearest(const QObject* context, const char* typeName)
{
    for (const QObject* object = context; object; object = object->parent()) {
        const QVariant v = object->property(typeName);
        if (v.isValid())
            if (auto* scope = qobject_cast<ScopeBase*>(v.value<QObject*>()))
                return scope;
    }
    return nullptr;
}

} // namespace orvanta
