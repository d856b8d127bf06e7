// The rules that turn a stored web information document into a phone, call, website and directions
// link: nothing unlisted, insecure or malformed is offered, and nothing fails.
#include "ui/place_pieces/venue_contact.h"

#include <QUrlQuery>
#include <cmath>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

Json doc(const char* text)
{
    return Json::parse(text);
}

TEST(VenueContact, PhoneAndWebsiteCountOnlyWhenBackedByAListedSecureSource)
{
    const struct {
        const char* name;
        Json document;
        std::optional<QString> phone;
        std::optional<QString> website;
    } cases[] = {
        { "parenthesised number from a listed https page",
            doc(R"({"phone":" +39 (02) 8646-3456 ","phone_source":"https://duomo.it/c","sources":["https://duomo.it/c"]})"),
            "+390286463456", std::nullopt },
        { "no-break spaces separate digit groups",
            doc("{\"phone\":\"+39\u00a002\u00a0864\",\"phone_source\":\"https://a.it\",\"sources\":[\"https:/"
                "/a.it\"]}"),
            "+3902864", std::nullopt },
        { "source not listed",
            doc(R"({"phone":"+39 02 864634","phone_source":"https://a.it","sources":["https://b.it"]})"),
            std::nullopt, std::nullopt },
        { "http source",
            doc(R"({"phone":"+39 02 864634","phone_source":"http://a.it","sources":["http://a.it"]})"),
            std::nullopt, std::nullopt },
        { "source with user information",
            doc(R"({"phone":"+39 02 864634","phone_source":"https://me:pw@a.it","sources":["https://me:pw@a.it"]})"),
            std::nullopt, std::nullopt },
        { "first digit 0",
            doc(R"({"phone":"+0 123 456 789","phone_source":"https://a.it","sources":["https://a.it"]})"),
            std::nullopt, std::nullopt },
        { "5 digits", doc(R"({"phone":"+12 345","phone_source":"https://a.it","sources":["https://a.it"]})"),
            std::nullopt, std::nullopt },
        { "6 digits", doc(R"({"phone":"+123 456","phone_source":"https://a.it","sources":["https://a.it"]})"),
            "+123456", std::nullopt },
        { "15 digits",
            doc(R"({"phone":"+123456789012345","phone_source":"https://a.it","sources":["https://a.it"]})"),
            "+123456789012345", std::nullopt },
        { "16 digits",
            doc(R"({"phone":"+1234567890123456","phone_source":"https://a.it","sources":["https://a.it"]})"),
            std::nullopt, std::nullopt },
        { "letters",
            doc(R"({"phone":"+39 02 CALL-NOW","phone_source":"https://a.it","sources":["https://a.it"]})"),
            std::nullopt, std::nullopt },
        { "no plus sign",
            doc(R"({"phone":"02 8646 3456","phone_source":"https://a.it","sources":["https://a.it"]})"),
            std::nullopt, std::nullopt },
        { "numeric phone",
            doc(R"({"phone":390286463456,"phone_source":"https://a.it","sources":["https://a.it"]})"),
            std::nullopt, std::nullopt },
        { "sources as a string",
            doc(R"({"phone":"+39 02 864634","phone_source":"https://a.it","sources":"https://a.it"})"),
            std::nullopt, std::nullopt },
        { "listed https website", doc(R"({"website":"https://duomo.it/","sources":["https://duomo.it/"]})"),
            std::nullopt, "https://duomo.it/" },
        { "website not listed", doc(R"({"website":"https://duomo.it/","sources":["https://duomo.it"]})"),
            std::nullopt, std::nullopt },
        { "http website", doc(R"({"website":"http://duomo.it","sources":["http://duomo.it"]})"), std::nullopt,
            std::nullopt },
        { "website with user information",
            doc(R"({"website":"https://x@duomo.it","sources":["https://x@duomo.it"]})"), std::nullopt,
            std::nullopt },
        { "website without host", doc(R"({"website":"https:///path","sources":["https:///path"]})"),
            std::nullopt, std::nullopt },
        { "not an object", doc(R"(["+39 02 864634"])"), std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(venuePhoneNumber(c.document), c.phone) << c.name;
        const std::optional<QUrl> call = venueCallUri(c.document);
        EXPECT_EQ(call.has_value(), c.phone.has_value()) << c.name;
        if (call && c.phone)
            EXPECT_EQ(call->toString(), QStringLiteral("tel:") + *c.phone) << c.name;
        const std::optional<QUrl> website = venueWebsiteUri(c.document);
        EXPECT_EQ(website ? std::optional<QString>(website->toString()) : std::nullopt, c.website) << c.name;
    }
}

TEST(VenueContact, DirectionsAreMadeOnlyForAValidPoint)
{
    const std::optional<QUrl> duomo = venueDirectionsUri(PlacePoint { 45.4642, 9.19 });
    ASSERT_TRUE(duomo);
    EXPECT_EQ(duomo->scheme(), "https");
    EXPECT_EQ(duomo->path(), "/directions");
    const QUrlQuery query(*duomo);
    EXPECT_EQ(query.queryItemValue("destination"), "45.4642,9.19");
    EXPECT_EQ(query.queryItemValue("mode"), "driving");

    for (const PlacePoint point :
        { PlacePoint { 91, 9 }, PlacePoint { 45, 181 }, PlacePoint { std::nan(""), 9 } })
        EXPECT_FALSE(venueDirectionsUri(point)) << point.latitude << "," << point.longitude;
    EXPECT_FALSE(venueDirectionsUri(std::nullopt));
}

TEST(VenueContact, SourcesDatesAndTheImageSearchReadDefensively)
{
    const Json document
        = doc(R"({"sources":["https://a.it/x","http://b.it","https://u@c.it",7,"https://d.it"],
                                  "checked_at":"2026-03-01T10:00:00Z","description":{"text":"x"}})");
    const QList<QUrl> sources = venueSources(document);
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].host(), "a.it");
    EXPECT_EQ(sources[1].host(), "d.it");
    EXPECT_EQ(venueCheckedAt(document), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(venueText(document, "description"), "") << "an object is no description";
    EXPECT_FALSE(venueCheckedAt(doc(R"({"checked_at":"yesterday"})")));
    EXPECT_FALSE(venueCheckedAt(doc(R"({"checked_at":20260301})")));

    const QUrl search = locationImagesUri(QStringLiteral("Caffè A+B"), QStringLiteral("Via Roma 1"));
    EXPECT_EQ(search.scheme(), "https");
    EXPECT_EQ(search.path(), "/search");
    const QUrlQuery query(search);
    EXPECT_EQ(query.queryItemValue("tbm"), "isch");
    EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), "Caffè A+B Via Roma 1")
        << "a plus sign is no space";
}

} // namespace
