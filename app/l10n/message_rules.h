#pragma once

// The plural and select rules that every catalogue's messages share.

#include <QString>
#include <QStringView>
#include <span>
#include <string_view>

namespace orvanta::l10n {

enum class PluralForm { Zero, One, Two, Few, Many, Other };

// The forms a plural message supplies besides "one" and "other", which it always has.
struct PluralForms {
    bool zero = false;
    bool two = false;
    bool few = false;
    bool many = false;
    // The "one" form names no count (it reads "1 leg" or a word for "one"), so it is right for the
    // count 1 alone, even where the language's rule puts further counts into "one".
    bool oneMeansExactlyOne = false;
};

// The CLDR cardinal category ("zero", "one", "two", "few", "many", "other") of an integer count
// under the rules of `localeName` ("fr", "zh_Hans"); a locale without rules of its own uses its
// language's, and a language without rules gives "other".
QString pluralCategory(QStringView localeName, int count);

// Which form a plural message shows for `count`: the zero form for 0 and the two form for 2 where
// the message has them, the one form for 1, otherwise the form of the count's category, falling
// back to "other" when the message lacks that form.
PluralForm choosePluralForm(QStringView localeName, int count, PluralForms forms);

// The position in `cases` of the case a select message shows for `value`: the case equal to the
// whole value, else the case equal to the part after its last "."; -1 means the "other" case.
int selectCase(QStringView value, std::span<const std::u16string_view> cases);

} // namespace orvanta::l10n
