// Every catalogue (the simplified-Chinese variant too, as it replaces some Chinese texts) names the section
// of saved places in its buttons and headings as its title `myTravels` does, so that no button sends the user
// to a section under a name they never see.

#include "catalogue_checks.h"

#include <QString>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using namespace catalogue_checks;

class SectionName : public testing::TestWithParam<const char*> { };

TEST_P(SectionName, TextsNamingTheSectionUseItsTitle)
{
    const QString name = QString::fromLatin1(GetParam());
    const auto l = lookupAppLocalizations(LocaleTag::parse(name));
    ASSERT_TRUE(l);
    ASSERT_EQ(l->localeName(), name);
    expectSectionNamedAsMyTravels(*l);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, SectionName,
    testing::Values("en", "ar", "cs", "da", "de", "el", "es", "fi", "fil", "fr", "he", "hi", "hu", "id", "it",
        "ja", "ko", "ms", "nb", "nl", "pl", "pt", "ro", "ru", "sv", "th", "tr", "uk", "vi", "zh", "zh_Hans"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace orvanta
