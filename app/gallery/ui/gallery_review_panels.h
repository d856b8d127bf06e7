#pragma once

#include "core/async.h"
#include "gallery/gallery_analysis.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvanta {

class AppLocalizations;

// What a candidate's tile shows, decided apart from its widgets.
struct GalleryTileContent {
    enum class Status { none, existing, added };
    enum class Trailing { none, check, checkbox };

    QString title;
    std::optional<int> groupCount; // photos of a group placed by capture position
    bool placeLocation = false; // the place's own location text stands for the query and region
    QStringList lines; // query and region lines otherwise
    std::optional<int> photoCount;
    Status status = Status::none;
    Trailing trailing = Trailing::none;
    QStringList types; // shown joined by " · "; empty: no type line
    bool chooseOnMap = false;
};

GalleryTileContent galleryTileContent(const GalleryCandidate& candidate, const AppLocalizations& texts);

// Makes a thumbnail from the candidate's first readable photo and keeps it on the candidate unless
// one came meanwhile; empty when no photo could be read.
QCoro::Task<QByteArray> makeCandidateThumbnail(GalleryCandidateRef candidate);

// One candidate of the results: thumbnail, names, where it lies, its photos and whether it is
// chosen. Every action is the page's.
class GalleryCandidateTile : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<QString(const QString& type)> typeLabel;
        std::function<void(bool selected)> onSelect;
        std::function<void()> onLocate;
        std::function<void()> onPreview;
    };

    GalleryCandidateTile(
        GalleryCandidateRef candidate, bool busy, Actions actions, QWidget* parent = nullptr);

    const GalleryTileContent& content() const { return m_content; }

private:
    static QCoro::Task<void> loadThumbnail(GalleryCandidateRef candidate, QPointer<QToolButton> button);
    QToolButton* buildThumbnail(QWidget* inner, std::function<void()> onPreview);
    QVBoxLayout* buildText(QWidget* inner);
    void addTrailing(
        QHBoxLayout* row, QWidget* inner, bool busy, std::function<void(bool selected)> onSelect);
    void addFooter(QVBoxLayout* column, QWidget* inner, bool busy, const Actions& actions);

    GalleryCandidateRef m_candidate;
    GalleryTileContent m_content;
};

// The photos picked one by one, before they are analysed: the first four, each read once.
class GallerySelectedPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShown = 4;
    static constexpr int kSquare = 120;
    static constexpr int kDecodeWidth = 240;

    enum class SquareState { reading, shown, undecodable, failed };

    explicit GallerySelectedPreview(QList<GalleryPhotoRef> photos, QWidget* parent = nullptr);

    const QList<GalleryPhotoRef>& photos() const { return m_photos; }
    QList<SquareState> states() const;

private:
    struct Square;
    QCoro::Task<void> read(int index);
    void present(int index);

    QList<GalleryPhotoRef> m_photos;
    QList<Square*> m_squares;
    AliveGuard m_alive;
};

// The summary card's figures: photos analysed reads the total once the analysis is complete.
int galleryAnalysedMetric(int total, int processed, bool complete);
// The first metric takes a line of its own on a narrow card or with large text.
bool gallerySummaryNarrow(int width, double textScale);

// The faint concentric circles behind the summary, anchored past its bottom-right corner.
class GallerySummaryContours : public QWidget {
    Q_OBJECT
public:
    explicit GallerySummaryContours(QWidget* parent = nullptr);

    // The radii drawn for a card of this size.
    static QList<int> radii(const QSize& size);
    // Only another colour needs a repaint; the circles follow the size by themselves.
    bool shouldRepaint(const QColor& color) const { return color != m_color; }
    void setColor(const QColor& color);
    int paintCount() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    int m_paints = 0;
};

// The card above the results: how far the analysis got and what it found.
class GalleryReviewSummary : public QWidget {
    Q_OBJECT
public:
    GalleryReviewSummary(
        int total, int processed, int located, int toCreate, bool complete, QWidget* parent = nullptr);

    bool narrow() const { return m_narrow; }
    GallerySummaryContours* contours() const { return m_contours; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();

    QWidget* m_card = nullptr;
    QWidget* m_metrics[3] = {};
    QWidget* m_metricsBox = nullptr;
    GallerySummaryContours* m_contours = nullptr;
    bool m_narrow = false;
    bool m_arranged = false;
};

// Shown when a finished analysis found nothing; either action may be absent.
class GalleryReviewEmpty : public QWidget {
    Q_OBJECT
public:
    GalleryReviewEmpty(
        std::function<void()> onOtherPhotos, std::function<void()> onOtherYear, QWidget* parent = nullptr);
};

} // namespace orvanta
