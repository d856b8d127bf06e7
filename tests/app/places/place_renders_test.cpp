// Renders the information section and the action strip to PNG files in the build folder, so a person
// can look at them; the checks catch a section or strip that draws nothing.
#include "localization_scope.h"
#include "places/ui/place_information.h"
#include "places/ui/place_quick_actions.h"
#include "platform/url_launcher.h"
#include "services/places_store_fake.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

QString renderFolder()
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    return folder;
}

// A themed page of `width` holding `content`, drawn to `name`.png; answers how many distinct colours it has.
int render(QWidget* content, int width, const QString& name)
{
    Theme::installStyle();
    QWidget page;
    installLocalizations(&page);
    Theme::apply(&page, orvantaTheme(Appearance {}));
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    content->setParent(&page);
    layout->addWidget(content);
    layout->addStretch();
    page.resize(width, 100);
    page.show();
    QApplication::processEvents();
    page.resize(width, std::max(120, page.sizeHint().height()));
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    EXPECT_TRUE(image.save(renderFolder() + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    content->setParent(nullptr);
    return int(colours.size());
}

TEST(PlaceRenders, InformationSectionCollapsedAndExpanded)
{
    InMemoryPlacesStore store;
    store.onAiRequest = [](const Json&) {
        return Json::parse(R"({"opening_hours":"Mon–Sun 8:00–19:00","phone":"+39 02 7202 2656",
            "phone_source":"https://duomomilano.it/c","website":"https://duomomilano.it/",
            "sources":["https://duomomilano.it/c","https://duomomilano.it/"],"checked_at":"2026-03-01T10:00:00Z",
            "description":"Gothic cathedral"})");
    };
    FakeUrlLauncher launcher;
    PlaceInformationOptions options;
    options.store = &store;
    options.name = QStringLiteral("Duomo di Milano");
    options.point = PlacePoint { 45.4642, 9.1916 };
    options.launcher = &launcher;
    options.onApplyDescription = [](QString) {};
    auto collapsed = std::make_unique<PlaceInformation>(options);
    EXPECT_GT(render(collapsed.get(), 480, QStringLiteral("place-information-collapsed")), 2);

    auto expanded = std::make_unique<PlaceInformation>(options);
    QWidget holder;
    expanded->setParent(&holder);
    holder.show();
    expanded->findChild<QAbstractButton*>(QStringLiteral("recover-place-information"))->click();
    QApplication::processEvents();
    expanded->findChild<QAbstractButton*>(QStringLiteral("place-information-options"))->click();
    expanded->setParent(nullptr);
    EXPECT_GT(render(expanded.get(), 480, QStringLiteral("place-information-expanded")), 2);
}

TEST(PlaceRenders, ActionStripLayouts)
{
    SavedPlace place;
    place.id = QStringLiteral("33333333-3333-4333-8333-333333333333");
    place.point = PlacePoint { 45.4642, 9.1916 };
    place.webInfo = Json::parse(
        R"({"phone":"+39 02 7202 2656","phone_source":"https://a.it","sources":["https://a.it"]})");
    const auto addButton = [] { return new IconButton(MaterialIcons::add, QStringLiteral("Add")); };
    const struct {
        const char* name;
        int width;
        std::function<ui::PlaceQuickActionsOptions()> options;
    } strips[] = {
        { "quick-actions-detail-group", 480, [&] { return ui::PlaceQuickActionsOptions { place }; } },
        { "quick-actions-detail-tiles", 480,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onShare = [] {};
                return o;
            } },
        { "quick-actions-dock-icons", 160,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onSave = [] {};
                o.trailing = addButton();
                o.iconOnly = true;
                return o;
            } },
        { "quick-actions-dock-row", 420,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onDetails = [] {};
                o.trailing = addButton();
                return o;
            } },
        { "quick-actions-dock-column-saving", 220,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onSave = [] {};
                o.saving = true;
                o.trailing = addButton();
                return o;
            } },
    };
    for (const auto& s : strips) {
        auto strip = std::make_unique<ui::PlaceQuickActions>(s.options());
        EXPECT_GT(render(strip.get(), s.width, QString::fromLatin1(s.name)), 2) << s.name;
    }
}

} // namespace
