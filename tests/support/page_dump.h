#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <gtest/gtest.h>

class QImage;
class QWidget;

namespace orvanta::test {

// A colour the dump names that the theme itself does not carry (a layout's header colours, say).
struct DumpColour {
    QString name;
    QColor colour;
};

// What `page` shows as text, one line per visible widget that says something: its class and
// accessible role, its texts, its size as a share of the page (buckets, so another font does not
// move it), the theme colours it paints itself by role name ("other" for much of anything else)
// and whether it is disabled or checked; a list's painted rows in view follow it, one line each. Widgets that
// only hold others drop out and their children take their depth. Runs the queued events first so layouts have
// settled.
QString pageDump(QWidget& page, const QList<DumpColour>& extraColours = {});

// Compares `dump` with the stored tests/fixtures/dumps/<suite>/<name>.txt of the running test's
// suite. On a mismatch the new dump goes to <name>.txt.fail in the build's dumps folder and the
// failure shows `diff -u` of both. ORVANTA_UPDATE_DUMPS=1 stores the new dump instead.
::testing::AssertionResult matchesDump(const QString& dump, const QString& name);

// matchesDump(pageDump(page)); with ORVANTA_SAVE_PICTURES=1 the page is also saved as a picture.
::testing::AssertionResult matchesPageDump(
    QWidget& page, const QString& name, const QList<DumpColour>& extraColours = {});

// With ORVANTA_SAVE_PICTURES=1, saves `picture` as <name>.png in the build's dumps folder of the
// running test's suite, for a person to look at; otherwise does nothing. No test checks pictures.
void savePicture(const QImage& picture, const QString& name);

} // namespace orvanta::test
