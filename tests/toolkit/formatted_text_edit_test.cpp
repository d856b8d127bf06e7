/*
 * Checks that a text edit runs its formatters on what the user types but not on what the owner
 * sets, that undo first takes back the rewrite and then the typing, and that a length limit
 * refuses further units. A formatter that doubles a typed "!" makes its runs visible in the text,
 * and a list filled by the edited signal shows what the owner is told.
 */
#include "toolkit/formatted_text_edit.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Doubles every "!" the user types, so a test sees when the rule ran.
class DoubleBang : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override
    {
        // Growth by exactly one unit is required, so a text that shrinks yet still ends in "!"
        // passes unchanged.
        if (newValue.text.size() != oldValue.text.size() + 1 || !newValue.text.endsWith(u'!'))
            return newValue;
        return { newValue.text + u'!', TextSelection::collapsed(int(newValue.text.size() + 1)), {} };
    }
};

} // namespace

TEST(FormattedTextEditTest, RulesRunOnUserEditsAndUndoStepByStep)
{
    FormattedTextEdit field;
    field.addFormatter(std::make_shared<DoubleBang>());
    field.setMaxLength(6);
    QStringList edits;
    QObject::connect(&field, &FormattedTextEdit::edited, [&](const QString& text) { edits << text; });
    field.show();

    field.setText(QStringLiteral("a!\r\nb"));
    EXPECT_EQ(field.text(), QStringLiteral("a!\nb"))
        << "the owner's text is taken as it is, line breaks plain";
    EXPECT_TRUE(edits.isEmpty());

    field.setFocus();
    field.moveCursor(QTextCursor::End);
    QTest::keyClicks(&field, QStringLiteral("!"));
    EXPECT_EQ(field.text(), QStringLiteral("a!\nb!!"));
    // Six units, with the line break counted as one, which is just the limit.
    EXPECT_EQ(field.textCursor().position(), 6);
    EXPECT_EQ(edits, QStringList { "a!\nb!!" });
    field.undo();
    EXPECT_EQ(field.text(), QStringLiteral("a!\nb!")) << "undo takes back the rule's rewrite first";
    EXPECT_EQ(edits, (QStringList { "a!\nb!!", "a!\nb!" }))
        << "the owner hears of the undo, the rule lets it be";
    field.undo();
    EXPECT_EQ(field.text(), QStringLiteral("a!\nb"));

    field.setText(QStringLiteral("abcdef"));
    field.moveCursor(QTextCursor::End);
    QTest::keyClicks(&field, QStringLiteral("g")); // a seventh unit is refused
    EXPECT_EQ(field.text(), QStringLiteral("abcdef"));
    EXPECT_EQ(field.textCursor().position(), 6);
}
