#pragma once

#include "core/async.h"
#include "gallery/gallery_analysis.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

// One row of the results list as it is painted: the blocks above and below the candidates (held by
// widgets of their own), country headers, region headings, candidates and the count of photos
// without a position. Its texts are decided when the rows are composed, in the interface language.
struct GalleryResultRow {
    enum class Kind { head, country, region, candidate, unlocated, foot };
    // How a text line of a candidate is drawn.
    enum class Line { title, muted, city, address, status };
    struct Text {
        QString text;
        Line line = Line::muted;
    };

    Kind kind = Kind::candidate;
    QString code;
    QString region;
    GalleryCandidateRef candidate;
    QList<GalleryCandidateRef> members; // a country's candidates in view
    int count = 0;

    // What the row paints: the heading (country, region, the unlocated line), or the candidate's
    // title and the lines under it; `below` runs under the thumbnail (the candidate's types).
    QString title;
    QString subtitle; // a country's photo count
    QList<Text> lines;
    QString below;
    QString action; // the candidate's "choose on map" button
    bool hasThumbnail = false;
    enum class Trailing { none, check, box };
    Trailing trailing = Trailing::none;
    Qt::CheckState checked = Qt::Unchecked;
    bool enabled = true;

    // The live widget takes this name; the painted row answers it.
    QString name() const;
};

// The rows of the gallery's results, with what each paints. Composed again on every change of the
// session: rows that stay the same rows (same names in the same order) only change their data, so
// the view keeps its scroll position, current row and live row.
class GalleryResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdRole,
        RowNameRole,
        PaintedTextsRole,
    };

    explicit GalleryResultsModel(QObject* parent = nullptr);

    void setRows(QList<GalleryResultRow> rows);
    const GalleryResultRow& rowAt(int row) const { return m_rows[row]; }
    const QList<GalleryResultRow>& rows() const { return m_rows; }
    // The first row of `name`, or -1.
    int rowNamed(const QString& name) const;

    // The candidate's cover for its row, decoded once; null while it has none. A candidate whose
    // thumbnail was never made gets one made from its first readable photo, once, and its row is
    // painted again when it is ready.
    QImage thumbnail(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QCoro::Task<void> makeThumbnail(GalleryCandidateRef candidate);
    void candidateChanged(const GalleryCandidate* candidate);

    QList<GalleryResultRow> m_rows;
    mutable QHash<QString, QImage> m_covers; // by origin digest
    AliveGuard m_alive;
};

// The texts a row paints, in reading order: the census reads them as it reads labels.
QStringList galleryPaintedTexts(const GalleryResultRow& row);

} // namespace orvanta
