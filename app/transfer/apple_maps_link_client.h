#pragma once

#include "transfer/apple_maps_route_import.h"

#include <QList>
#include <QSslCertificate>

namespace orvanta {

// The short-link client over Qt Network: one access manager per reading, redirects never followed,
// the answer taken as soon as its head arrives and the body left unread. `extraAuthorities` are
// trusted besides the system's (tests: a loopback server's own authority).
std::unique_ptr<AppleLinkClient> makeAppleLinkClient(QList<QSslCertificate> extraAuthorities = {});

} // namespace orvanta
