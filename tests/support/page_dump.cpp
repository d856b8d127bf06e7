/*
 * Turns a widget tree into indented text and compares it with a stored file. The page is first
 * left to settle, then grabbed once as a picture; a walk over the visible widgets writes a line
 * for each one that adds something, with its class, accessible role, texts, coarse size and the
 * names of the theme colours found in its own pixels. Those names come from a colour table built
 * once per theme. The comparison finds its files by the running test's suite and the dump's name;
 * an environment variable makes it store the text instead, and a mismatch leaves this run's text
 * beside a diff.
 */
#include "support/page_dump.h"

#include "toolkit/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegion>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace orvanta::test {

namespace {

// Token names by colour for one theme; the first name given to a colour wins, so the scheme's
// roles come before the component colours that repeat them.
class ColourNames {
public:
    ColourNames(const ThemeData& theme, const QList<DumpColour>& extra)
    {
        const ColorScheme& c = theme.colors;
        // Backgrounds first: in a light layout white is the surface before it is the text on primary.
        const std::pair<const char*, QColor> roles[] = { { "surface", c.surface },
            { "onSurface", c.onSurface }, { "surfaceVariant", c.surfaceVariant },
            { "onSurfaceVariant", c.onSurfaceVariant },
            { "surfaceContainerLowest", c.surfaceContainerLowest },
            { "surfaceContainerLow", c.surfaceContainerLow }, { "surfaceContainer", c.surfaceContainer },
            { "surfaceContainerHigh", c.surfaceContainerHigh },
            { "surfaceContainerHighest", c.surfaceContainerHighest },
            { "scaffoldBackground", theme.scaffoldBackground }, { "canvas", theme.canvas },
            { "cardColor", theme.cardColor }, { "bottomSheetBackground", theme.bottomSheetBackground },
            { "navigationBarBackground", theme.navigationBarBackground },
            { "appBarBackground", theme.appBarBackground }, { "inputFill", theme.inputFill },
            { "primary", c.primary }, { "onPrimary", c.onPrimary },
            { "primaryContainer", c.primaryContainer }, { "onPrimaryContainer", c.onPrimaryContainer },
            { "secondary", c.secondary }, { "onSecondary", c.onSecondary },
            { "secondaryContainer", c.secondaryContainer },
            { "onSecondaryContainer", c.onSecondaryContainer }, { "tertiary", c.tertiary },
            { "onTertiary", c.onTertiary }, { "tertiaryContainer", c.tertiaryContainer },
            { "onTertiaryContainer", c.onTertiaryContainer }, { "error", c.error }, { "onError", c.onError },
            { "errorContainer", c.errorContainer }, { "onErrorContainer", c.onErrorContainer },
            { "inverseSurface", c.inverseSurface }, { "onInverseSurface", c.onInverseSurface },
            { "inversePrimary", c.inversePrimary }, { "outline", c.outline },
            { "outlineVariant", c.outlineVariant }, { "shadow", c.shadow }, { "scrim", c.scrim },
            { "surfaceTint", c.surfaceTint }, { "divider", theme.divider },
            { "appBarForeground", theme.appBarForeground },
            { "navigationIndicator", theme.navigationIndicator }, { "inputBorder", theme.inputBorder },
            { "inputFocusedBorder", theme.inputFocusedBorder } };
        for (const auto& [name, colour] : roles)
            add(QString::fromLatin1(name), colour);
        // The enum's integer value picks the prefix, so the order here must follow the enum, and a
        // new variant needs a new entry.
        static const char* const variants[] = { "textButton", "outlinedButton", "filledButton", "tonalButton",
            "elevatedButton", "iconButton" };
        for (const auto& [variant, style] : theme.buttons) {
            const QString prefix = QString::fromLatin1(variants[int(variant)]) + QLatin1Char('.');
            add(prefix + QStringLiteral("background"), style.background);
            add(prefix + QStringLiteral("foreground"), style.foreground);
            add(prefix + QStringLiteral("side"), style.side);
            add(prefix + QStringLiteral("foregroundDisabled"), style.foregroundDisabled);
            add(prefix + QStringLiteral("backgroundDisabled"), style.backgroundDisabled);
        }
        // Added last, so an extra name shows only where no theme token has exactly that colour; it
        // still takes over a pixel value that was merely a token's neighbour.
        for (const DumpColour& colour : extra)
            add(colour.name, colour.colour);
    }

    // The token `pixel` shows, or an empty string.
    QString nameOf(QRgb pixel) const { return m_names.value(pixel & 0xffffff); }

private:
    // Drawing rounds a colour by a step now and then (premultiplied pixels, blended layers), so the
    // neighbours of each token count as the token.
    void add(const QString& name, const QColor& colour)
    {
        // A translucent colour reaches the screen blended with what lies beneath, so its own value
        // would not be found in the picture.
        if (!colour.isValid() || colour.alpha() != 255)
            return;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dg = -1; dg <= 1; ++dg)
                for (int db = -1; db <= 1; ++db) {
                    const int r = colour.red() + dr, g = colour.green() + dg, b = colour.blue() + db;
                    // At the ends of the range some neighbours do not exist: pure white gets 8
                    // keys instead of 27.
                    if (r < 0 || g < 0 || b < 0 || r > 255 || g > 255 || b > 255)
                        continue;
                    // The mask drops the alpha byte, as the lookup does; both must agree or
                    // nothing would be found.
                    const QRgb key = qRgb(r, g, b) & 0xffffff;
                    // An exact match beats a neighbour's.
                    if (dr == 0 && dg == 0 && db == 0 ? !m_exact.contains(key) : !m_names.contains(key)) {
                        if (dr == 0 && dg == 0 && db == 0)
                            m_exact.insert(key);
                        m_names.insert(key, name);
                    }
                }
    }

    QHash<QRgb, QString> m_names;
    // Keys that some token has exactly, as opposed to by rounding. If A is (16,16,16), then
    // (17,17,17) is first named A as a neighbour; a later token B of exactly (17,17,17) takes that
    // key over, and a third token of the same value no longer can.
    QSet<QRgb> m_exact;
};

// Shares of the page a size falls in: coarse on purpose, so a label a few pixels wider in another
// face keeps its bucket.
QString sizeBucket(int length, int pageLength)
{
    // On a page 1000 wide, 900 is full, 500 is wide, 150 is part and 149 is small. An empty page
    // counts as share 0, which avoids the division.
    const double share = pageLength > 0 ? double(length) / pageLength : 0;
    if (share >= 0.9)
        return QStringLiteral("full");
    if (share >= 0.5)
        return QStringLiteral("wide");
    if (share >= 0.15)
        return QStringLiteral("part");
    return QStringLiteral("small");
}

QString quoted(QString text)
{
    // Backslashes go first; done later, this would double the ones that the other replacements
    // insert. Line breaks of each kind are escaped because a dump line must stay one line for the
    // indentation and the diff to hold.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\\n"));
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Roles that merely hold or decorate other things. A widget with such a role still gets a line
// when it has a name, a value, a check mark, a placeholder, a disabled state of its own or a
// colour not yet shown above it.
bool saysNothingByRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::Window:
    case QAccessible::Border:
    case QAccessible::Whitespace:
    case QAccessible::LayeredPane:
    case QAccessible::Canvas:
    case QAccessible::Separator:
    case QAccessible::Graphic:
        return true;
    default:
        return false;
    }
}

// Serves one dump: the lines pile up in a member, and the colours are read from the single picture
// taken at construction, so the page must not change before the walk is over.
class Dumper {
public:
    // The 32-bit format lets a scan line be read as an array of QRgb. Widget coordinates index the
    // picture directly, which counts on a device pixel ratio of 1.
    Dumper(QWidget& page, const QList<DumpColour>& extra)
        : m_page(page)
        , m_extra(extra)
        , m_image(page.grab().toImage().convertToFormat(QImage::Format_RGB32))
        , m_pageSize(page.size())
    { }

    QString run()
    {
        walk(&m_page, 0, {}, QRect(QPoint(0, 0), m_pageSize));
        return m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    // Writes the widget's line if it has something to say, then goes on to its children. A silent
    // widget hands on its depth and the colours it was given, so its children appear directly
    // under the nearest ancestor that has a line. The clip is the part of the page, in page
    // coordinates, that the ancestors leave visible.
    void walk(QWidget* widget, int depth, const std::set<QString>& shownColours, const QRect& clip)
    {
        const QRect rect(widget->mapTo(&m_page, QPoint(0, 0)), widget->size());
        const QRect visible = rect & clip;
        QList<QWidget*> children;
        for (QObject* object : widget->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // Child windows are not part of the grabbed picture. Visibility is asked relative to
            // the page, so a page that is itself not shown can still be dumped.
            if (child && !child->isWindow() && child->isVisibleTo(&m_page) && !child->size().isEmpty())
                children << child;
        }
        // In the order the page shows them: rows a list reuses or moves keep their first place among
        // the parent's children, so creation order would say less than the screen does.
        std::stable_sort(children.begin(), children.end(),
            [](QWidget* a, QWidget* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        // An overlay that lets the mouse through (a focus frame, say) draws over its siblings: it
        // neither owns their pixels nor hides them from its parent.
        const bool overlay = widget->testAttribute(Qt::WA_TransparentForMouseEvents);
        // What is left to the widget once its children are cut out: a parent of 100x100 with a
        // child of 100x40 keeps 100x60. Without this a child's background would be credited to the
        // parent as well.
        QRegion own(visible);
        for (QWidget* child : children)
            if (!child->testAttribute(Qt::WA_TransparentForMouseEvents))
                own -= QRect(child->mapTo(&m_page, QPoint(0, 0)), child->size());
        const std::set<QString> colours = overlay ? std::set<QString> {} : coloursIn(widget, own);

        QStringList parts;
        // A subclass without its own Q_OBJECT appears under the name of its nearest base that has
        // one.
        QString className = QString::fromLatin1(widget->metaObject()->className());
        className.remove(QStringLiteral("orvanta::"));
        parts << className;
        // The page itself gets a line in any case, so a dump has a root.
        bool speaks = widget == &m_page;
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
            const QAccessible::Role role = accessible->role();
            parts << QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
            speaks = speaks || !saysNothingByRole(role);
            const QString name = accessible->text(QAccessible::Name).trimmed();
            const QString value = accessible->text(QAccessible::Value).trimmed();
            if (!name.isEmpty())
                parts << quoted(name);
            // A value that repeats the name would only say the same text twice.
            if (!value.isEmpty() && value != name)
                parts << QStringLiteral("value=") + quoted(value);
            speaks = speaks || !name.isEmpty() || !value.isEmpty();
            if (accessible->state().checked) {
                parts << QStringLiteral("checked");
                speaks = true;
            }
        }
        // Read whether or not typed text covers it, so a filled field keeps its placeholder in the
        // dump.
        QString placeholder;
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            placeholder = line->placeholderText();
        else if (auto* edit = qobject_cast<QTextEdit*>(widget))
            placeholder = edit->placeholderText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            placeholder = plain->placeholderText();
        if (!placeholder.isEmpty()) {
            parts << QStringLiteral("placeholder=") + quoted(placeholder);
            speaks = true;
        }
        // Disabling a widget disables its children too, so only the topmost disabled one says so.
        // The page is tested first because it may have no parent.
        if (!widget->isEnabled() && (widget == &m_page || widget->parentWidget()->isEnabled())) {
            parts << QStringLiteral("disabled");
            speaks = true;
        }
        // Only colours that the nearest line above lacks make a widget speak, but its line then
        // lists all of its own. Under a parent showing surface, a plain container showing surface
        // stays silent, while one showing surface and primary gets a line with both names.
        std::set<QString> added;
        for (const QString& colour : colours)
            if (!shownColours.count(colour))
                added.insert(colour);
        speaks = speaks || !added.empty();

        std::set<QString> shownBelow = shownColours;
        if (speaks) {
            // The widget's whole size, even where an ancestor clips it; painted rows below are
            // measured by their visible part instead.
            parts << sizeBucket(rect.width(), m_pageSize.width()) + QLatin1Char('x')
                    + sizeBucket(rect.height(), m_pageSize.height());
            if (!colours.empty()) {
                // The set is sorted, so the order of names does not depend on the order of pixels.
                QStringList names(colours.begin(), colours.end());
                parts << QStringLiteral("colours=") + names.join(QLatin1Char(','));
            }
            m_lines << QString(depth * 2, QLatin1Char(' ')) + parts.join(QLatin1Char(' '));
            // Replaced, not merged: colours are judged against the nearest line above only. Inside
            // a button that shows just primary, a label on surface counts as new even if the page
            // shows surface.
            shownBelow = colours;
        }
        // Rows painted by a delegate are not widgets, so the walk over children would miss them.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget))
            walkRows(view, speaks ? depth + 1 : depth, shownBelow, visible);
        for (QWidget* child : children)
            walk(child, speaks ? depth + 1 : depth, shownBelow, visible);
    }

    // The rows a list's delegate paints in view, one line each: the row's text, its size and the
    // colours it paints beyond the list's own.
    void walkRows(
        QAbstractItemView* view, int depth, const std::set<QString>& shownColours, const QRect& clip)
    {
        const QAbstractItemModel* model = view->model();
        QWidget* viewport = view->viewport();
        if (!model)
            return;
        // A tree's open rows are followed by those below them (a grouped list's headings, then
        // their entries).
        const auto* tree = qobject_cast<const QTreeView*>(view);
        QList<QModelIndex> rows;
        // Goes depth first, which is the order a tree shows its open rows in.
        const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                // Rows are laid out downwards, so the first one that starts below the viewport
                // ends this level and a long list is not read to its end. Rows scrolled off above
                // the top are still collected; the empty-rectangle check below drops them.
                if (view->visualRect(index).top() > viewport->height())
                    return;
                rows.append(index);
                if (tree && tree->isExpanded(index))
                    collect(index);
            }
        };
        collect(view->rootIndex());
        for (const QModelIndex& index : rows) {
            const QRect cell = view->visualRect(index);
            // The view gives the row in viewport coordinates, while the picture needs page
            // coordinates. Both the ancestors' clip and the viewport cut it: a row 50 high with 20
            // in view is measured and coloured by those 20.
            const QRect onPage = QRect(viewport->mapTo(&m_page, cell.topLeft()), cell.size()) & clip
                & QRect(viewport->mapTo(&m_page, QPoint(0, 0)), viewport->size());
            if (onPage.isEmpty())
                continue;
            QStringList parts { QStringLiteral("Row"), quoted(index.data(Qt::DisplayRole).toString()),
                sizeBucket(onPage.width(), m_pageSize.width()) + QLatin1Char('x')
                    + sizeBucket(onPage.height(), m_pageSize.height()) };
            // Unlike a widget's line, a row's line names only the colours that the list's line
            // lacks.
            QStringList added;
            for (const QString& colour : coloursIn(viewport, QRegion(onPage)))
                if (!shownColours.count(colour))
                    added << colour;
            if (!added.isEmpty())
                parts << QStringLiteral("colours=") + added.join(QLatin1Char(','));
            m_lines << QString(depth * 2, QLatin1Char(' ')) + parts.join(QLatin1Char(' '));
        }
    }

    // The theme colours that cover a fair share of `region`, and "other" when much of it is none.
    std::set<QString> coloursIn(QWidget* widget, const QRegion& region)
    {
        std::set<QString> found;
        if (region.isEmpty())
            return found;
        const ColourNames& names = namesFor(Theme::of(widget));
        QHash<QString, int> counts;
        int total = 0, unnamed = 0;
        for (const QRect& rect : region) {
            // Keeps the scan-line reads below within the picture's bounds.
            const QRect inside = rect & m_image.rect();
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    ++total;
                    const QString name = names.nameOf(line[x]);
                    if (name.isEmpty())
                        ++unnamed;
                    else
                        ++counts[name];
                }
            }
        }
        // A few exact pixels at the edge of anti-aliased shapes prove nothing; a role must fill a
        // share of the area, as a background, a glyph's stems or an outline do.
        const int least = std::max(12, total / 200);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() >= least)
                found.insert(it.key());
        // Out of 4000 pixels at least 1000 must be unnamed, so the soft edges of text do not count
        // as a foreign colour, but a photo or a gradient can. The second test also keeps a region
        // wholly outside the picture, with a total of 0, from reporting one.
        if (unnamed >= total / 4 && unnamed >= least)
            found.insert(QStringLiteral("other"));
        return found;
    }

    // Each opaque colour adds up to 27 keys, so a table is built once per theme and kept. The
    // theme's address is the key, so a theme must stay in place and unchanged while the Dumper
    // lives.
    const ColourNames& namesFor(const ThemeData& theme)
    {
        auto& slot = m_names[&theme];
        if (!slot)
            slot = std::make_unique<ColourNames>(theme, m_extra);
        return *slot;
    }

    QWidget& m_page;
    QList<DumpColour> m_extra;
    QImage m_image;
    QSize m_pageSize;
    QStringList m_lines;
    std::map<const ThemeData*, std::unique_ptr<ColourNames>> m_names;
};

// The folder name for stored dumps and for this run's output; outside a running test both fall
// back to a shared name.
QString suiteName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromUtf8(info->test_suite_name()) : QStringLiteral("NoTest");
}

QString outputFolder()
{
    // The macro must be a string literal set by the build, since it is joined with the slash at
    // compile time.
    return QStringLiteral(ORVANTA_DUMP_OUTPUT "/") + suiteName() + QLatin1Char('/');
}

// The result of making the folder needs no check of its own: without the folder the open fails.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

QString pageDump(QWidget& page, const QList<DumpColour>& extraColours)
{
    // A layout request posts the next one and a deleted page goes only with deferred deletions.
    for (int i = 0; i < 8; ++i) {
        // The fixed number of rounds ends the wait even if the page keeps posting events. Deferred
        // deletions are sent by hand because processEvents alone may leave them waiting for
        // control to return to an outer event loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return Dumper(page, extraColours).run();
}

::testing::AssertionResult matchesDump(const QString& text, const QString& name)
{
    const QByteArray dump = text.toUtf8();
    // Suite and name together choose the file, so two dumps in one suite need different names.
    const QString stored = QStringLiteral(ORVANTA_DUMP_STORE "/") + suiteName() + QLatin1Char('/') + name
        + QStringLiteral(".txt");
    // In this mode nothing is compared: the new text replaces the stored one and the check passes
    // once it is written. Only the value 1 turns it on.
    if (qEnvironmentVariableIntValue("ORVANTA_UPDATE_DUMPS") == 1) {
        if (!writeFile(stored, dump))
            return ::testing::AssertionFailure() << "cannot write " << stored.toStdString();
        return ::testing::AssertionSuccess();
    }
    QFile file(stored);
    const bool present = file.open(QIODevice::ReadOnly);
    // The comparison is byte for byte. A missing file goes on to the failure below, so a new dump
    // has to be stored on purpose.
    if (present && file.readAll() == dump)
        return ::testing::AssertionSuccess();
    const QString failed = outputFolder() + name + QStringLiteral(".txt.fail");
    if (!writeFile(failed, dump))
        return ::testing::AssertionFailure() << "cannot write " << failed.toStdString();
    auto failure = ::testing::AssertionFailure();
    if (!present) {
        failure << "no stored dump " << stored.toStdString()
                << " (ORVANTA_UPDATE_DUMPS=1 stores one); this run's is " << failed.toStdString() << ":\n"
                << dump.toStdString();
        return failure;
    }
    QProcess diff;
    // The stored file comes first, so minus lines are the expected text and plus lines this run's.
    // If diff cannot be run, its output is empty and the message still names both files.
    diff.start(QStringLiteral("diff"), { QStringLiteral("-u"), stored, failed });
    diff.waitForFinished();
    failure << "the page differs from " << stored.toStdString() << " (this run's: " << failed.toStdString()
            << "; ORVANTA_UPDATE_DUMPS=1 stores it):\n"
            << diff.readAllStandardOutput().toStdString();
    return failure;
}

::testing::AssertionResult matchesPageDump(
    QWidget& page, const QString& name, const QList<DumpColour>& extraColours)
{
    // The dump comes before the picture because taking it also settles the page, so the picture
    // shows the same state.
    const QString dump = pageDump(page, extraColours);
    // Tested here as well as in the callee, to spare the grab when no picture is wanted.
    if (qEnvironmentVariableIntValue("ORVANTA_SAVE_PICTURES") == 1)
        savePicture(page.grab().toImage(), name);
    return matchesDump(dump, name);
}

// Does nothing unless the variable is 1, so a test can call it unconditionally. Pictures land in
// the folder that also takes the texts of failed comparisons.
void savePicture(const QImage& picture, const QString& name)
{
    if (qEnvironmentVariableIntValue("ORVANTA_SAVE_PICTURES") != 1)
        return;
    QDir().mkpath(outputFolder());
    picture.save(outputFolder() + name + QStringLiteral(".png"));
}

} // namespace orvanta::test
