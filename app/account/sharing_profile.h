#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace orvanta {

class PlacesStore;

// Whether a sharing profile row lets its user share: an object whose first and last names are not
// blank and whose username, exactly as stored, is 3 to 30 of a–z, 0–9 and "_". No row (null, or any
// non-object) is incomplete; a non-text value under one of the three keys throws TypeError.
bool sharingProfileComplete(const Json& profile);

// What the sharing profile page saves of its fields: the five keys in order (names trimmed, the
// display name both joined by one blank, the username trimmed and lower-cased), or none when the
// input is invalid.
std::optional<Json> sharingProfileRow(
    const QString& firstName, const QString& lastName, const QString& username, bool discoverable);

// The gate before every action that shows the user to another account: true when the profile is
// complete, after offering to complete it (dialog, then the sharing profile page). False when the
// user declines, leaves the page without a complete profile, or `context` is gone by then; any
// failure shows the snackbar "Operation failed. Try again." above `context` and answers false.
QCoro::Task<bool> ensureSharingProfile(QWidget* context, PlacesStore* store);

} // namespace orvanta
