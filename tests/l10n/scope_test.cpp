// Screens find their catalogue through the parent chain, as under the root's scope.

#include "localization_scope.h"

#include <gtest/gtest.h>

#ifdef ORVANTA_L10N_TEST_WIDGETS
#include <QWidget>
#endif

namespace orvanta {
namespace {

TEST(LocalizationScope, NearestScopeAboveAnObjectAnswers)
{
    QObject root;
    auto* page = new QObject(&root);
    auto* row = new QObject(page);
    QObject stranger;

    EXPECT_EQ(AppLocalizations::of(row), nullptr);
    installLocalizations(&root, { "de" });
    ASSERT_TRUE(AppLocalizations::of(row));
    EXPECT_EQ(AppLocalizations::of(row)->localeName(), u"de");
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), u"de");
    EXPECT_EQ(AppLocalizations::of(&stranger), nullptr);
    EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);

    // A scope further down wins for what is below it.
    installLocalizations(page, { "fr" });
    EXPECT_EQ(AppLocalizations::of(row)->localeName(), u"fr");
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), u"de");
}

TEST(LocalizationScope, ALocaleChangeReplacesTheCatalogueAndTellsListeners)
{
    QObject root;
    LocalizationScope* scope = installLocalizations(&root, { "en" });
    int changes = 0;
    QObject::connect(scope, &LocalizationScope::localizationsChanged, [&] { ++changes; });

    // Installing again on the same host reuses its scope rather than stacking a second one.
    EXPECT_EQ(installLocalizations(&root, { "zh", "Hans" }), scope);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(root.findChildren<LocalizationScope*>().size(), 1);
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), u"zh_Hans");
}

#ifdef ORVANTA_L10N_TEST_WIDGETS
TEST(LocalizationScope, WidgetsFindTheCatalogueOfTheirWindow)
{
    QWidget window;
    installLocalizations(&window, { "it" });
    auto* panel = new QWidget(&window);
    auto* button = new QWidget(panel);
    EXPECT_EQ(AppLocalizations::of(button)->localeName(), u"it");
    // Reparenting into a window without a scope loses it.
    QWidget other;
    button->setParent(&other);
    EXPECT_EQ(AppLocalizations::of(button), nullptr);
}
#endif

} // namespace
} // namespace orvanta
