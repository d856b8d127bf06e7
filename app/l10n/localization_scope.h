#pragma once

#include "app_localizations.h"

#include <QObject>
#include <memory>

namespace orvanta {

// Holds the catalogue for everything below one object in the parent chain (the root installs one
// on its main widget). AppLocalizations::of() finds the nearest scope at or above a widget.
class LocalizationScope : public QObject {
    Q_OBJECT

public:
    // Puts a scope on `host`, or gives the one already there the new catalogue. The scope is a child
    // of `host` and goes with it.
    static LocalizationScope* install(QObject* host, std::unique_ptr<AppLocalizations> localizations);
    static LocalizationScope* nearest(const QObject* context);
    // The root's scope: the catalogue in force for widgets made before they join the screen tree.
    static LocalizationScope* application();
    static void setApplication(LocalizationScope* scope);

    // Valid until the catalogue is replaced; read it again after localizationsChanged().
    const AppLocalizations* localizations() const { return m_localizations.get(); }
    void setLocalizations(std::unique_ptr<AppLocalizations> localizations);

signals:
    void localizationsChanged();

private:
    explicit LocalizationScope(QObject* host);

    std::unique_ptr<AppLocalizations> m_localizations;
};

// A scope with the catalogue of `locale` on `host`, as the root would install it; lets a test build
// a screen under `host` with the texts of any language.
LocalizationScope* installLocalizations(QObject* host, const LocaleTag& locale = { QStringLiteral("en") });

} // namespace orvanta
