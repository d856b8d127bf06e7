#pragma once

#include "core/json.h"
#include "models/place_point.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace orvanta {

// What a stored web information document offers the user: a business phone, a website and the
// pages it came from. The document is written from an AI answer, so nothing in it is trusted: a
// value of the wrong type counts as absent, and a phone number or website counts only when a page
// it came from is listed among the sources and is an https address with a host and no user
// information. None of these functions fails.

// `text` as a link that may be opened outside the program: https, a host, no user information.
std::optional<QUrl> safeOutsideLink(const QString& text);
// The same for a JSON value that must be a string.
std::optional<QUrl> safeOutsideLink(const Json& value);

// The phone number as a plus sign and 6 to 15 digits, the first not 0.
std::optional<QString> venuePhoneNumber(const Json& document);
// "tel:" and that number.
std::optional<QUrl> venueCallUri(const Json& document);
std::optional<QUrl> venueWebsiteUri(const Json& document);
// Driving directions to the point on the directions web page; none for an invalid point.
std::optional<QUrl> venueDirectionsUri(const std::optional<PlacePoint>& point);

// The sources of the document that may be opened, in their order (strings only).
QList<QUrl> venueSources(const Json& document);
// The document's `checked_at` when it reads as a date and time.
std::optional<QDateTime> venueCheckedAt(const Json& document);
// The document's string value under `key`, empty when missing or not a string.
QString venueText(const Json& document, const char* key);

// The web image search for a place: its name, a space and its address.
QUrl locationImagesUri(const QString& name, const QString& address);

} // namespace orvanta
