/*
 * Turns a language code into a writing direction, applies it to the program or a subtree, and fits
 * margins and mixed-direction text to it. A direction change reaches widgets as an event;
 * setEdgeMargins leaves a small helper on the layout that answers this event by setting the
 * margins again. isolateEmbeddedRuns stands apart: it works on strings alone and relies on the
 * caller for the paragraph direction.
 */
#include "toolkit/text_direction.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QWidget>

namespace orvanta {

Qt::LayoutDirection layoutDirectionFor(const QString& languageCode)
{
    // What follows the first hyphen or underscore is dropped and the rest lowercased, so "ar-EG",
    // "ar_EG" and "AR" are all looked up as "ar".
    const QString language
        = languageCode.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    static const QStringList rightToLeft { QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("iw"),
        QStringLiteral("fa"), QStringLiteral("ur"), QStringLiteral("ps"), QStringLiteral("yi"),
        QStringLiteral("dv"), QStringLiteral("ckb") };
    // An empty or unlisted code falls back to left to right.
    return rightToLeft.contains(language) ? Qt::RightToLeft : Qt::LeftToRight;
}

void applyLayoutDirection(const QString& languageCode, QWidget* subtree)
{
    const Qt::LayoutDirection direction = layoutDirectionFor(languageCode);
    if (subtree)
        subtree->setLayoutDirection(direction);
    else
        QGuiApplication::setLayoutDirection(direction);
}

namespace {

// Lays the margins out again each time the widget's direction turns. Lives with its layout.
class EdgeMargins : public QObject {
public:
    EdgeMargins(QLayout* layout, QWidget* widget, const QMargins& margins)
        : QObject(layout)
        , m_widget(widget)
        , m_margins(margins)
    {
        // The layout owns this object, so the filter goes away with the layout and needs no
        // removal by hand.
        widget->installEventFilter(this);
        apply();
    }

    void setMargins(const QMargins& margins)
    {
        m_margins = margins;
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            apply();
        // The event is observed, not consumed; the widget must still handle its own direction
        // change.
        return false;
    }

private:
    void apply()
    {
        if (!m_widget)
            return;
        const bool mirrored = m_widget->isRightToLeft();
        // With start 16 and end 4, a left-to-right widget gets left 16 and right 4, a mirrored one
        // left 4 and right 16.
        static_cast<QLayout*>(parent())->setContentsMargins(mirrored ? m_margins.right() : m_margins.left(),
            m_margins.top(), mirrored ? m_margins.left() : m_margins.right(), m_margins.bottom());
    }

    QPointer<QWidget> m_widget;
    QMargins m_margins;
};

} // namespace

void setEdgeMargins(QLayout* layout, int start, int top, int end, int bottom)
{
    const QMargins margins(start, top, end, bottom);
    QWidget* widget = layout->parentWidget();
    // Without a widget there is no direction to follow, so start and end are set once as left and
    // right.
    if (!widget) {
        layout->setContentsMargins(margins);
        return;
    }
    // An existing helper is reused. With two on one layout, both would answer a direction change,
    // and the older, whose filter runs last, would put its outdated margins back. The dynamic_cast
    // is needed because EdgeMargins has no Q_OBJECT.
    for (QObject* child : layout->children())
        if (auto* follower = dynamic_cast<EdgeMargins*>(child))
            return follower->setMargins(margins);
    new EdgeMargins(layout, widget, margins);
}

namespace {

enum class Strong { none, left, right };

Strong strongOf(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return Strong::left;
    case QChar::DirR:
    case QChar::DirAL:
        return Strong::right;
    default:
        return Strong::none;
    }
}

} // namespace

// Scans for the first strong character against the paragraph, finds the end of its run and copies
// it between two isolate characters. Existing isolates are not recognised, so passing a result
// through again wraps its runs a second time.
QString isolateEmbeddedRuns(const QString& text, Qt::LayoutDirection paragraph)
{
    const Strong own = paragraph == Qt::RightToLeft ? Strong::right : Strong::left;
    const Strong other = own == Strong::right ? Strong::left : Strong::right;
    // Whole code points are needed here: half of a surrogate pair has no useful direction of its
    // own.
    const QList<uint> units = text.toUcs4();
    const qsizetype count = units.size();
    QList<uint> out;
    out.reserve(count + 8);
    qsizetype i = 0;
    while (i < count) {
        if (strongOf(units[i]) != other) {
            out.append(units[i++]);
            continue;
        }
        // The run ends at its last strong character before the paragraph's own direction returns,
        // and keeps the symbols written right after it (®, ™).
        qsizetype end = i;
        // Neutral characters join the run only if another character of its direction follows. In
        // an English paragraph, two Hebrew words with a space between them form one run, while the
        // space after the second stays outside.
        for (qsizetype j = i + 1; j < count && strongOf(units[j]) != own; ++j) {
            if (strongOf(units[j]) == other)
                end = j;
        }
        while (end + 1 < count && QChar::category(char32_t(units[end + 1])) == QChar::Symbol_Other)
            ++end;
        out.append(other == Strong::left ? 0x2066 : 0x2067); // LEFT-TO-RIGHT / RIGHT-TO-LEFT ISOLATE
        for (qsizetype j = i; j <= end; ++j)
            out.append(units[j]);
        out.append(0x2069); // POP DIRECTIONAL ISOLATE
        i = end + 1;
    }
    // A wrapped run adds two characters and nothing is ever removed, so an equal count means that
    // no run was found.
    if (out.size() == count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

} // namespace orvanta
