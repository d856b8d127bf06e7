#include "toolkit/clamped_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace orvanta {

ClampedText::ClampedText(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(text);
}

void ClampedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_measuredWidth = -1;
    m_lineHeight = -1;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setMaxLines(std::optional<int> lines)
{
    m_maxLines = lines ? std::optional<int>(std::max(1, *lines)) : std::nullopt;
    m_measuredWidth = -1;
    updateGeometry();
    update();
}

void ClampedText::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

QStringList ClampedText::linesAt(int width) const
{
    QStringList lines;
    if (m_text.isEmpty())
        return lines;
    width = std::max(1, width);
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (m_maxLines && lines.size() + 1 == *m_maxLines) {
            // The last allowed line takes all the rest, elided.
            const QString rest = m_text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ClampedText::lineHeight() const
{
    if (m_lineHeight >= 0)
        return m_lineHeight;
    const QFontMetricsF metrics(font());
    m_baseline = std::ceil(metrics.ascent());
    m_lineHeight = int(std::ceil(std::max(metrics.lineSpacing(), m_baseline + metrics.descent())));
    if (m_text.isEmpty())
        return m_lineHeight;
    // Arabic under a Latin typeface comes from a fallback face whose letters reach above and below
    // the typeface's own ascent and descent. Depending on the faces it has met, Qt lays the line out
    // by the typeface's metrics or by the fallback's: the line takes the most of both and of the
    // letters' own ink, and is drawn from its baseline, so that no letter is cut off either way.
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(std::numeric_limits<int>::max() / 4);
    layout.endLayout();
    qreal ascent = std::max(metrics.ascent(), qreal(line.ascent()));
    qreal descent = std::max(metrics.descent(), qreal(line.descent()));
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont face = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF ink = face.boundingRect(glyphs[i]);
            if (ink.isEmpty())
                continue;
            const qreal shift = positions[i].y() - line.ascent(); // from the line's baseline
            ascent = std::max(ascent, -(shift + ink.top()));
            descent = std::max(descent, shift + ink.bottom());
        }
    }
    // A whole pixel: letters drawn from one keep the same edges wherever the line is.
    m_baseline = std::ceil(ascent);
    m_lineHeight = int(std::ceil(
        std::max(metrics.lineSpacing() + (ascent - metrics.ascent()) + (descent - metrics.descent()),
            m_baseline + descent)));
    return m_lineHeight;
}

int ClampedText::heightForWidth(int width) const
{
    if (width == m_measuredWidth)
        return m_measuredHeight;
    const QFontMetrics metrics(font());
    // A text that fits on one line needs no layout.
    const bool oneLine = !m_text.contains(QChar::LineSeparator) && !m_text.contains(u'\n')
        && metrics.horizontalAdvance(m_text) <= std::max(1, width);
    const int lines = oneLine ? 1 : std::max<int>(1, int(linesAt(width).size()));
    m_measuredWidth = width;
    m_measuredHeight = lines * lineHeight();
    return m_measuredHeight;
}

QSize ClampedText::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int natural = std::min(metrics.horizontalAdvance(m_text) + 1, 400);
    return { natural, heightForWidth(natural) };
}

QSize ClampedText::minimumSizeHint() const
{
    return { 0, lineHeight() };
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    const int lineHeight = this->lineHeight();
    int y = 0;
    // Absolute: the layout would mirror a relative alignment by the direction once more.
    QTextOption option((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft)
        | Qt::AlignAbsolute | Qt::AlignTop);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    for (const QString& text : linesAt(width())) {
        QTextLayout layout(text, font());
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(width());
        layout.endLayout();
        if (line.isValid())
            layout.draw(&painter, QPointF(0, y + m_baseline - line.ascent()));
        y += lineHeight;
    }
}

void ClampedText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        m_measuredWidth = -1;
        m_lineHeight = -1;
        updateGeometry();
    }
}

} // namespace orvanta
