/*
 * Ties a catalogue to an object tree. Installing reuses or creates a scope among the host's direct
 * children, and a lookup climbs from a context object through its parents until one has such a
 * child. Replacing the catalogue notifies listeners through a signal.
 */
#include "localization_scope.h"

#include <QPointer>

namespace orvanta {

LocalizationScope::LocalizationScope(QObject* host)
    : QObject(host)
{ }

LocalizationScope* LocalizationScope::install(QObject* host, std::unique_ptr<AppLocalizations> localizations)
{
    Q_ASSERT(host);
    // Direct children only: a scope deeper in the tree serves its own subtree and must not receive
    // this host's catalogue.
    auto* scope = host->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly);
    if (!scope)
        scope = new LocalizationScope(host);
    scope->setLocalizations(std::move(localizations));
    return scope;
}

LocalizationScope* LocalizationScope::nearest(const QObject* context)
{
    for (const QObject* o = context; o; o = o->parent())
        if (auto* scope = o->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    return nullptr;
}

namespace {

QPointer<LocalizationScope>& applicationScope()
{
    // QPointer turns null when the scope dies with its host, so application() then returns null.
    static QPointer<LocalizationScope> scope;
    return scope;
}

} // namespace

LocalizationScope* LocalizationScope::application()
{
    return applicationScope().data();
}

void LocalizationScope::setApplication(LocalizationScope* scope)
{
    applicationScope() = scope;
}

void LocalizationScope::setLocalizations(std::unique_ptr<AppLocalizations> localizations)
{
    // This destroys the previous catalogue before the signal goes out, so slots must not touch
    // pointers obtained earlier.
    m_localizations = std::move(localizations);
    emit localizationsChanged();
}

LocalizationScope* installLocalizations(QObject* host, const LocaleTag& locale)
{
    return LocalizationScope::install(host, lookupAppLocalizations(locale));
}

const AppLocalizations* AppLocalizations::of(const QObject* context)
{
    const LocalizationScope* scope = LocalizationScope::nearest(context);
    return scope ? scope->localizations() : nullptr;
}

} // namespace orvanta
