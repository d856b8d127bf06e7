/*
 * Serves the rows of the gallery results to a view as a flat list, together with the cover images
 * of the candidates. Rows are replaced as a whole through setRows, which uses each row's kind and
 * name to tell a refresh from a new list. Covers are decoded on demand in thumbnail() and kept by
 * origin digest apart from the rows, so they outlast a replacement. When a candidate has no
 * thumbnail, one is made in the background, and candidateChanged then drops the kept cover and
 * announces the rows to repaint.
 */
#include "gallery/ui/gallery_results_model.h"

#include "gallery/ui/gallery_review_panels.h"
#include "ui/shared/image_loader.h"

#include <QCoroTask>

namespace orvanta {

// The name is the row's identity for setRows and rowNamed, so it is made of keys and not of
// displayed text: a changed title leaves it the same.
QString GalleryResultRow::name() const
{
    switch (kind) {
    case Kind::head:
    case Kind::foot:
        // Blocks of widgets with names of their own: nothing is sought by the row.
        return {};
    case Kind::country:
        return QStringLiteral("gallery-country-header-") + code;
    case Kind::region:
        return QStringLiteral("gallery-region-") + code + QLatin1Char('-') + region;
    case Kind::unlocated:
        return QStringLiteral("gallery-unidentified");
    case Kind::candidate:
        break;
    }
    return candidate ? QStringLiteral("gallery-candidate-") + candidate->originDigest : QString();
}

QStringList galleryPaintedTexts(const GalleryResultRow& row)
{
    QStringList texts;
    const auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts << text;
    };
    add(row.title);
    add(row.subtitle);
    for (const GalleryResultRow::Text& line : row.lines)
        add(line.text);
    add(row.below);
    add(row.action);
    return texts;
}

GalleryResultsModel::GalleryResultsModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

void GalleryResultsModel::setRows(QList<GalleryResultRow> rows)
{
    // Same kinds and names in the same order mean only contents changed. Reporting that as
    // dataChanged spares the view a reset, which would drop its selection and current row.
    bool same = rows.size() == m_rows.size();
    for (int i = 0; same && i < rows.size(); ++i)
        same = rows[i].kind == m_rows[i].kind && rows[i].name() == m_rows[i].name();
    if (!same) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    // An empty list has no first or last index to report.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int GalleryResultsModel::rowNamed(const QString& name) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name() == name)
            return i;
    return -1;
}

int GalleryResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GalleryResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const GalleryResultRow& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case Qt::AccessibleDescriptionRole: {
        // The title is already given as the accessible text, so it is dropped here. An empty title
        // was never added, and the first entry then stays.
        QStringList rest = galleryPaintedTexts(row);
        if (!rest.isEmpty() && rest.constFirst() == row.title)
            rest.removeFirst();
        return rest.join(QStringLiteral(", "));
    }
    case KindRole:
        return int(row.kind);
    case IdRole:
        return row.kind == GalleryResultRow::Kind::candidate && row.candidate ? row.candidate->originDigest
                                                                              : row.code;
    case RowNameRole:
        return row.name();
    case PaintedTextsRole:
        return galleryPaintedTexts(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> GalleryResultsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "id");
    names.insert(RowNameRole, "rowName");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

QImage GalleryResultsModel::thumbnail(int row) const
{
    if (row < 0 || row >= m_rows.size() || !m_rows[row].hasThumbnail || !m_rows[row].candidate)
        return {};
    const GalleryCandidateRef& candidate = m_rows[row].candidate;
    const auto cached = m_covers.constFind(candidate->originDigest);
    // A null image counts as cached too: a thumbnail that failed to decode isn't tried again at
    // each paint.
    if (cached != m_covers.constEnd())
        return *cached;
    if (candidate->thumbnail) {
        QImage image;
        try {
            // Thumbnails are a few kilobytes: decoding one as its row is first painted costs less
            // than a round trip to a worker.
            image = decodeImage(*candidate->thumbnail, 120);
        } catch (...) {
            image = QImage();
        }
        m_covers.insert(candidate->originDigest, image);
        return image;
    }
    // The cloud's recognition makes no thumbnail: one is made from the first readable photo, once.
    if (!candidate->thumbnailTried) {
        // Set before the work starts, so repaints during the wait don't start it again. The flag
        // lives on the candidate and also stays set after a failure.
        candidate->thumbnailTried = true;
        runDetached(const_cast<GalleryResultsModel*>(this)->makeThumbnail(candidate),
            QStringLiteral("gallery thumbnail"));
    }
    return {};
}

QCoro::Task<void> GalleryResultsModel::makeThumbnail(GalleryCandidateRef candidate)
{
    // Taken before the wait, because the model may be gone when the coroutine resumes. The
    // candidate is a by-value parameter, so the coroutine holds its own reference.
    const AliveToken alive = m_alive.token();
    const QByteArray bytes = co_await makeCandidateThumbnail(candidate);
    if (bytes.isEmpty())
        co_return;
    if (alive)
        candidateChanged(candidate.get());
}

void GalleryResultsModel::candidateChanged(const GalleryCandidate* candidate)
{
    // Without this, thumbnail() would go on returning the old cover. A candidate may stand in
    // several rows, so the loop doesn't stop at the first.
    m_covers.remove(candidate->originDigest);
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].candidate.get() == candidate)
            emit dataChanged(index(i), index(i), { Qt::DecorationRole });
}

} // namespace orvanta
