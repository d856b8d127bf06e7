// The status symbol of a place: when the yellow pin shows, how it is announced, and its drawing.
#include "localization_scope.h"
#include "models/place.h"
#include "ui/place_pieces/place_status_icon.h"

#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Sets only the name, the icon and the visit status and leaves the other fields at their defaults.
// A status of nullopt stands for a place without one, which is a different input from a stored
// "wish".
SavedPlace placeWith(const QString& icon, std::optional<QString> status)
{
    SavedPlace place;
    place.name = QStringLiteral("Somewhere");
    place.icon = icon;
    place.visitStatus = std::move(status);
    return place;
}

// The pin needs two things at once: the default icon and a status that is not "visited". Each case
// that breaks one of them must fall back to the emoji label.
TEST(PlaceStatusIcon, PinOnlyForUnvisitedDefaultIcon)
{
    const QString pin = kDefaultPlaceIcon;
    const QString star = QStringLiteral("\u2B50");
    struct Case {
        const char* name;
        QString icon;
        std::optional<QString> status;
        bool yellow;
    };
    const Case cases[] = {
        { "visited default pin shows the emoji", pin, QStringLiteral("visited"), false },
        { "unvisited other emoji shows that emoji", star, QStringLiteral("wish"), false },
        { "wish with default pin", pin, QStringLiteral("wish"), true },
        { "no status with default pin", pin, std::nullopt, true },
        { "visited other emoji", star, QStringLiteral("visited"), false },
    };
    // The German texts are installed on the host before an icon is built under it, because the
    // accessible name expected below is the German one.
    QWidget host;
    installLocalizations(&host, { QStringLiteral("de") });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceStatusIcon icon(placeWith(c.icon, c.status), &host);
        // Both views must exist in each case. The icon switches by hiding one of them, so a lookup
        // has to succeed for the hidden view too.
        auto* pinView = icon.findChild<QWidget*>(QStringLiteral("unvisited-default-pin"));
        ASSERT_NE(pinView, nullptr);
        auto* text = icon.findChild<QLabel*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(icon.showsPin(), c.yellow);
        // The host is never shown, so isVisible() would be false for both views. isVisibleTo()
        // asks instead whether the view would appear if the icon did.
        EXPECT_EQ(pinView->isVisibleTo(&icon), c.yellow);
        EXPECT_EQ(text->isVisibleTo(&icon), !c.yellow);
        if (c.yellow) {
            EXPECT_EQ(pinView->size(), QSize(18, 24));
            EXPECT_EQ(pinView->accessibleName(), QStringLiteral("Zu besuchen"));
        } else {
            EXPECT_EQ(text->text(), c.icon);
            EXPECT_EQ(text->font().pixelSize(), 24);
        }
    }
}

TEST(PlaceStatusIcon, SwitchesWhenThePlaceChanges)
{
    PlaceStatusIcon icon(placeWith(kDefaultPlaceIcon, std::nullopt));
    EXPECT_TRUE(icon.showsPin());
    icon.setPlace(placeWith(kDefaultPlaceIcon, QStringLiteral("visited")));
    EXPECT_FALSE(icon.showsPin());
    EXPECT_EQ(icon.findChild<QLabel*>()->text(), kDefaultPlaceIcon);
}

TEST(YellowPin, HeadAndStemWhereTheGeometrySays)
{
    // A large box makes each part many pixels wide, so antialiased edges do not matter.
    QImage image(180, 240, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the probes outside the drawing expect exactly zero.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintYellowPin(painter, QRectF(0, 0, 180, 240));
    }
    struct Probe {
        const char* name;
        QPoint at;
        QRgb colour;
    };
    // The box is ten times the 18 x 24 icon. The probes bracket each edge: at height 65 the head
    // starts between x = 24 and x = 35, and the stem ends between y = 231 and y = 239.
    const Probe probes[] = {
        { "head centre", { 90, 65 }, 0xFFF1C526 },
        { "head edge", { 90 - 55, 65 }, 0xFFF1C526 },
        { "stem below head", { 90, 180 }, 0xFF68737D },
        { "stem round end", { 90, 231 }, 0xFF68737D },
        { "beside stem", { 105, 180 }, 0x00000000 },
        { "outside head", { 90 - 66, 65 }, 0x00000000 },
        { "below stem end", { 90, 239 }, 0x00000000 },
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(image.pixel(p.at), p.colour);
    }
}

} // namespace
