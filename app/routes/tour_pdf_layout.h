#pragma once

// A small page layout engine for printed documents. Qt offers page totals, repeated table headers
// and conditional page breaks only apart, so documents are laid out here in two passes: the first
// places blocks into a display list of pages (text lines shaped by QTextLayout, boxes, rules,
// circles, the logo); the second paints that list with QPainter onto a QPdfWriter. Everything is
// in points; text is measured against the PDF device itself with unhinted metrics, so what was
// measured is what gets painted.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPaintDevice;

namespace orvanta {

// What a display item stands for, so that tests read the layout without looking at pixels.
enum class PdfRole {
    none,
    logo,
    brand,
    headerLabel,
    headerRule,
    footerRule,
    footerName,
    footerPage,
    title,
    destination,
    departure,
    figuresBox,
    figureValue,
    figureLabel,
    distanceUnavailable,
    tourNotesHeading,
    tourNotes,
    dayHeaderBox,
    dayHeader,
    stopCircle,
    stopNumber,
    stopName,
    stopAddress,
    stopLocation,
    stopLeg,
    rowRule,
    notesHeading,
    notes,
    inlineNote,
    noteRule,
};

struct PdfItem {
    enum class Kind { text, box, rule, circle, logo };
    Kind kind = Kind::text;
    PdfRole role = PdfRole::none;
    QRectF rect; // on the page, in points
    QColor color;
    qreal radius = 0; // corners of a box
    // Text items: one line of `layout`, drawn with the layout's origin at `origin`.
    QString text;
    std::shared_ptr<const QTextLayout> layout;
    int line = -1;
    QPointF origin;
};

struct PdfPage {
    QList<PdfItem> items;
};

struct PdfPageGeometry {
    QSizeF size { 595.28, 841.89 }; // A4 portrait
    qreal left = 38;
    qreal top = 30;
    qreal right = 38;
    qreal bottom = 34;
};

struct PdfTextStyle {
    QFont font;
    QColor color;
    qreal lineSpacing = 0; // extra points between lines
    Qt::Alignment alignment = Qt::AlignLeading;
    bool wrap = true;
};

// A laid-out piece of text: its lines measured for a width.
struct PdfParagraph {
    std::shared_ptr<QTextLayout> layout;
    QList<qreal> lineTops; // relative to the paragraph's top
    QList<qreal> lineHeights; // including the extra spacing
    qreal height = 0;
    qreal width = 0; // the widest line
};

// Items stacked at positions relative to the block's top; `height` is what the block takes.
struct PdfBlock {
    QList<PdfItem> items;
    qreal height = 0;
};

// Places blocks down the pages' content area. x positions given to it count from the leading
// margin (the left one, the right one for right-to-left pages); the items it makes carry their real
// page positions, mirrored for right-to-left pages.
class PdfFlow {
public:
    PdfFlow(PdfPageGeometry geometry, qreal contentTop, qreal contentBottom, bool rightToLeft,
        QPaintDevice* device);

    qreal contentWidth() const;
    qreal remaining() const;
    bool atPageTop() const;
    const QList<PdfPage>& pages() const { return m_pages; }
    QList<PdfPage> takePages() { return std::move(m_pages); }
    bool rightToLeft() const { return m_rtl; }

    PdfParagraph paragraph(const QString& text, const PdfTextStyle& style, qreal width) const;
    // The real x of a span starting `x` points from the leading margin.
    qreal pageX(qreal x, qreal width) const;

    // Block builders: items at `y` within a block.
    void addText(PdfBlock& block, const PdfParagraph& paragraph, const PdfTextStyle& style, PdfRole role,
        qreal x, qreal width, qreal y) const;
    void addShape(PdfBlock& block, PdfItem::Kind kind, PdfRole role, QRectF logical, const QColor& color,
        qreal radius = 0) const;

    void newPage();
    void gap(qreal points);
    // Starts a new page unless at least `points` remain.
    void conditionalBreak(qreal points);
    // A block that does not fit starts a new page (unless it already is at the top of one).
    void place(const PdfBlock& block);
    // Text continuing over pages, split between lines.
    void placeText(const QString& text, const PdfTextStyle& style, PdfRole role);
    // A one-column table: rows stay whole; with a header, the header row repeats at the top of every
    // page the table continues on.
    void placeTable(const QList<PdfBlock>& rows, bool hasHeader);

private:
    PdfPageGeometry m_geometry;
    qreal m_top;
    qreal m_bottom;
    bool m_rtl;
    QPaintDevice* m_device;
    QList<PdfPage> m_pages;
    qreal m_y = 0;
};

// Paints the pages into a PDF with the given properties; answers its bytes.
QByteArray paintPdf(const QList<PdfPage>& pages, const PdfPageGeometry& geometry, const QString& title,
    const QString& creator);

// A PDF device for measuring text as `paintPdf` paints it (72 units per inch: one unit, one point).
std::shared_ptr<QPaintDevice> pdfMeasureDevice();

} // namespace orvanta
