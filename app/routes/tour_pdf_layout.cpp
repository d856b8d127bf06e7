/*
 * Lays text and shapes out as positioned page items, then paints those items into PDF bytes.
 * PdfFlow keeps a cursor, m_y, on the last page: paragraph measures text, addText and addShape
 * collect items in a block, and place or placeTable moves the block down to the cursor. placeText
 * skips the block step so that a text can split between its lines. paintPdf draws the finished
 * items where they lie and decides no positions except the logo's fit. PdfFlow holds the measuring
 * device as a plain pointer, so the caller keeps it alive while text is laid out.
 */
#include "routes/tour_pdf_layout.h"

#include "ui/shared/sign_in_artwork.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextOption>
#include <algorithm>

namespace orvanta {

namespace {

// Shared by the measuring device and the painted one, so that one unit is one point in both: a 12
// pt font is 12 units here but would be 200 at 1200 per inch.
constexpr int kPointsPerInch = 72;

// A writer owning the buffer it writes into.
struct BufferedPdfWriter {
    QBuffer buffer;
    // Declared after the buffer so that it is destroyed first, while the buffer it writes to still
    // exists.
    std::unique_ptr<QPdfWriter> writer;

    explicit BufferedPdfWriter(const PdfPageGeometry& geometry)
    {
        buffer.open(QIODevice::WriteOnly);
        writer = std::make_unique<QPdfWriter>(&buffer);
        writer->setResolution(kPointsPerInch);
        // Zero margins put the painter's origin at the paper's corner; item positions already
        // contain the page margins and would otherwise be shifted twice.
        writer->setPageLayout(QPageLayout(QPageSize(geometry.size, QPageSize::Point), QPageLayout::Portrait,
            QMarginsF(), QPageLayout::Point));
    }
};

class MeasureDevice : public QPdfWriter {
public:
    explicit MeasureDevice(QBuffer* buffer)
        : QPdfWriter(buffer)
    {
        setResolution(kPointsPerInch);
    }
};

} // namespace

std::shared_ptr<QPaintDevice> pdfMeasureDevice()
{
    // The writer writes nothing until painted on; its buffer lives beside it.
    auto buffer = std::make_shared<QBuffer>();
    buffer->open(QIODevice::WriteOnly);
    auto* device = new MeasureDevice(buffer.get());
    // The deleter's copy of the buffer pointer is released only after the device is deleted, so
    // the writer never outlives its buffer.
    return std::shared_ptr<QPaintDevice>(device, [buffer](QPaintDevice* d) { delete d; });
}

PdfFlow::PdfFlow(
    PdfPageGeometry geometry, qreal contentTop, qreal contentBottom, bool rightToLeft, QPaintDevice* device)
    : m_geometry(geometry)
    , m_top(contentTop)
    , m_bottom(contentBottom)
    , m_rtl(rightToLeft)
    , m_device(device)
{
    // place and placeText append to the last page, so one must exist from the start.
    newPage();
}

qreal PdfFlow::contentWidth() const
{
    return m_geometry.size.width() - m_geometry.left - m_geometry.right;
}

qreal PdfFlow::remaining() const
{
    return m_bottom - m_y;
}

bool PdfFlow::atPageTop() const
{
    return m_y <= m_top;
}

qreal PdfFlow::pageX(qreal x, qreal width) const
{
    // With the default geometry, x 10 and width 100 give 48 left-to-right and 447.28
    // right-to-left, where the span ends 10 points before the right margin.
    return m_rtl ? m_geometry.size.width() - m_geometry.right - x - width : m_geometry.left + x;
}

PdfParagraph PdfFlow::paragraph(const QString& text, const PdfTextStyle& style, qreal width) const
{
    PdfParagraph result;
    // QTextLayout breaks lines only at the line separator; a line feed would print as a glyph.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    result.layout = std::make_shared<QTextLayout>(laidOut, style.font, m_device);
    // QTextLayout aligns by the absolute sides only: leading and trailing are turned here.
    Qt::Alignment alignment = style.alignment;
    // AlignLeading has the same value as AlignLeft, so flipping both bits turns it into
    // AlignRight; centred text has neither bit and stays as it is.
    if (m_rtl && (alignment & (Qt::AlignLeft | Qt::AlignRight)) && !(alignment & Qt::AlignAbsolute))
        alignment ^= (Qt::AlignLeft | Qt::AlignRight);
    QTextOption option(alignment | Qt::AlignAbsolute);
    option.setTextDirection(m_rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(style.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    result.layout->setTextOption(option);
    // Keeps the shaped lines after endLayout, because they are read again when items are built and
    // painted.
    result.layout->setCacheEnabled(true);
    result.layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        const qreal height = line.height() + style.lineSpacing;
        result.lineTops.append(y);
        result.lineHeights.append(height);
        result.width = std::max(result.width, line.naturalTextWidth());
        y += height;
    }
    result.layout->endLayout();
    // Spacing counts between lines only: three 12-point lines with spacing 2 have tops 0, 14 and
    // 28 and a height of 40, not 42.
    result.height = result.lineHeights.isEmpty() ? 0 : y - style.lineSpacing;
    return result;
}

void PdfFlow::addText(PdfBlock& block, const PdfParagraph& paragraph, const PdfTextStyle& style, PdfRole role,
    qreal x, qreal width, qreal y) const
{
    const qreal columnX = pageX(x, width);
    for (int i = 0; i < paragraph.layout->lineCount(); ++i) {
        const QTextLine line = paragraph.layout->lineAt(i);
        PdfItem item;
        item.kind = PdfItem::Kind::text;
        item.role = role;
        item.color = style.color;
        item.layout = paragraph.layout;
        item.line = i;
        // The same for each line, since the layout adds the line's own top when drawing. The
        // paragraph must have been measured for this same width, or its alignment will not match
        // the column.
        item.origin = QPointF(columnX, y);
        item.rect = line.naturalTextRect().translated(item.origin);
        item.text = paragraph.layout->text().mid(line.textStart(), line.textLength());
        block.items.append(item);
    }
}

void PdfFlow::addShape(PdfBlock& block, PdfItem::Kind kind, PdfRole role, QRectF logical, const QColor& color,
    qreal radius) const
{
    PdfItem item;
    item.kind = kind;
    item.role = role;
    item.color = color;
    item.radius = radius;
    // Only x becomes a page position here; y stays relative to the block until place adds the
    // cursor.
    item.rect = QRectF(pageX(logical.x(), logical.width()), logical.y(), logical.width(), logical.height());
    block.items.append(item);
}

void PdfFlow::newPage()
{
    m_pages.append(PdfPage {});
    m_y = m_top;
}

void PdfFlow::gap(qreal points)
{
    // Space never carries over to the next page.
    m_y = std::min(m_y + points, m_bottom);
}

void PdfFlow::conditionalBreak(qreal points)
{
    // A request larger than a whole page causes at most one break, as a fresh page is already at
    // its top.
    if (remaining() < points && !atPageTop())
        newPage();
}

void PdfFlow::place(const PdfBlock& block)
{
    if (block.height > remaining() && !atPageTop())
        newPage();
    PdfPage& page = m_pages.last();
    // Items are copied so that the block keeps its relative positions and can be placed again, as
    // a repeated table header is.
    for (PdfItem item : block.items) {
        item.rect.translate(0, m_y);
        item.origin += QPointF(0, m_y);
        page.items.append(std::move(item));
    }
    m_y += block.height;
}

void PdfFlow::placeText(const QString& text, const PdfTextStyle& style, PdfRole role)
{
    const PdfParagraph whole = paragraph(text, style, contentWidth());
    for (int i = 0; i < whole.layout->lineCount(); ++i) {
        const qreal lineHeight = whole.layout->lineAt(i).height();
        if (lineHeight > remaining() && !atPageTop())
            newPage();
        const QTextLine line = whole.layout->lineAt(i);
        PdfItem item;
        item.kind = PdfItem::Kind::text;
        item.role = role;
        item.color = style.color;
        item.layout = whole.layout;
        item.line = i;
        // The line's top within the whole text is subtracted because drawing adds it back: a line
        // with top 56 placed at 60 gets origin 4.
        item.origin = QPointF(pageX(0, contentWidth()), m_y - whole.lineTops.at(i));
        item.rect = line.naturalTextRect().translated(item.origin);
        item.text = whole.layout->text().mid(line.textStart(), line.textLength());
        m_pages.last().items.append(item);
        m_y += whole.lineHeights.at(i);
    }
    // Takes back the spacing added after the last line, so what follows starts at that line's
    // bottom.
    m_y = std::min(m_y - (whole.lineHeights.isEmpty() ? 0 : style.lineSpacing), m_bottom);
}

void PdfFlow::placeTable(const QList<PdfBlock>& rows, bool hasHeader)
{
    for (int i = 0; i < rows.size(); ++i) {
        const PdfBlock& row = rows.at(i);
        const bool isHeader = hasHeader && i == 0;
        // Breaking here, before place would, leaves room to put the header between the new page
        // and the row.
        if (row.height > remaining() && !atPageTop()) {
            newPage();
            if (hasHeader && !isHeader)
                place(rows.first());
        }
        place(row);
    }
}

QByteArray paintPdf(const QList<PdfPage>& pages, const PdfPageGeometry& geometry, const QString& title,
    const QString& creator)
{
    BufferedPdfWriter pdf(geometry);
    pdf.writer->setTitle(title);
    pdf.writer->setCreator(creator);
    QPainter painter(pdf.writer.get());
    painter.setRenderHint(QPainter::Antialiasing);
    for (int p = 0; p < pages.size(); ++p) {
        // The writer starts with its first page open.
        if (p > 0)
            pdf.writer->newPage();
        for (const PdfItem& item : pages.at(p).items) {
            switch (item.kind) {
            case PdfItem::Kind::text:
                painter.setPen(item.color);
                item.layout->lineAt(item.line).draw(&painter, item.origin);
                break;
            case PdfItem::Kind::box:
                painter.setPen(Qt::NoPen);
                painter.setBrush(item.color);
                painter.drawRoundedRect(item.rect, item.radius, item.radius);
                break;
            case PdfItem::Kind::rule:
                // fillRect uses neither pen nor brush, so what earlier items set does not matter.
                painter.fillRect(item.rect, item.color);
                break;
            case PdfItem::Kind::circle:
                painter.setPen(Qt::NoPen);
                painter.setBrush(item.color);
                painter.drawEllipse(item.rect);
                break;
            case PdfItem::Kind::logo: {
                // Fitted: the mark is square, the logo's box is not.
                const qreal side = std::min(item.rect.width(), item.rect.height());
                // A 120 by 30 box gives a 30-point square, centred with 45 points free on either
                // side.
                QRectF square(0, 0, side, side);
                square.moveCenter(item.rect.center());
                paintArtwork(&painter, Artwork::orvantaLogo, square);
                break;
            }
            }
        }
    }
    // Ending the painter completes the PDF in the buffer, so the bytes are read only afterwards.
    painter.end();
    return pdf.buffer.data();
}

} // namespace orvanta
