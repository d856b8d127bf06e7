#pragma once

#include "services/license_register.h"

#include <QList>
#include <QString>

namespace orvanta {

// The notices of what the map page is made of: Leaflet, which draws it (BSD-2-Clause), the GeoNames
// cities it names (CC BY 4.0, which asks for attribution) and the Natural Earth country outlines
// (public domain). Licence texts come from the Debian packages the page is built from, read from
// `docFolder` (/usr/share/doc by default); a package missing there still gets its attribution.
QList<LicenseEntry> mapDataNotices(const QString& docFolder = QStringLiteral("/usr/share/doc"));

// Adds the notices to the program's licence register, once.
void registerMapDataNotices();

} // namespace orvanta
