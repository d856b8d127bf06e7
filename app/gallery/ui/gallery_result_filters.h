#pragma once

#include "core/async.h"
#include "gallery/gallery_analysis.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

namespace orvanta {

class AppLocalizations;

// The kinds the results can be narrowed to, in the order of their chips.
const QStringList& galleryFilterKinds();
QString galleryFilterLabel(const AppLocalizations& texts, const QString& kind);
// Distinct photos over the candidates: a photo two candidates show counts once.
int galleryPhotoCount(const QList<GalleryCandidateRef>& candidates);
bool matchesGalleryType(const GalleryCandidate& candidate, const QString& kind);
// A candidate passes an empty set, else when it matches one kind of it.
bool matchesGalleryTypes(const GalleryCandidate& candidate, const QStringList& kinds);

// A candidate's country code; the empty code stands for a country not identified.
QString galleryCandidateCountry(const GalleryCandidate& candidate);
// Countries in list order: by their folded names in code-unit order, the empty code last.
void sortGalleryCountries(QStringList& codes, const std::function<QString(const QString& code)>& name);

// What the results list shows for the analysis's location results, worked out on every build.
struct GalleryListComposition {
    bool filtersShown = false;
    QList<GalleryCandidateRef> typed;
    QList<GalleryCandidateRef> inView;
    QStringList countries;
    QList<GalleryCandidateRef> addableInView;
};

GalleryListComposition galleryListComposition(const QList<GalleryCandidateRef>& results, bool anyReviewed,
    const QStringList& typeFilters, const std::optional<QString>& countryFilter,
    const QList<std::pair<QString, int>>& counts, const std::function<QString(const QString& code)>& name);

// The grid of the country navigation at a width: columns and the width of one tile.
struct GalleryNavigationGrid {
    int columns = 2;
    double tileWidth = 0;
};
GalleryNavigationGrid galleryNavigationGrid(double width);
// All tiles share one height: room for the tallest name and count, never below 88.
double galleryNavigationTileHeight(double nameHeight, double countHeight);

// The country tiles above the results: "All countries" and one tile per country with its photos,
// all of one size. Names wait for the label table and show codes until it arrives.
class GalleryCountryNavigation : public QWidget {
    Q_OBJECT
public:
    GalleryCountryNavigation(QList<std::pair<QString, int>> counts,
        std::function<void(std::optional<QString>)> onSelected, std::optional<QString> selected, bool enabled,
        QWidget* parent = nullptr);

    // The codes in tile order.
    const QStringList& codes() const { return m_codes; }
    GalleryNavigationGrid grid() const { return m_grid; }
    int tileHeight() const { return m_tileHeight; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void layoutTiles();
    QString name(const QString& code) const;

    QList<std::pair<QString, int>> m_counts;
    std::function<void(std::optional<QString>)> m_onSelected;
    std::optional<QString> m_selected;
    bool m_enabled = true;
    QStringList m_codes;
    QWidget* m_gridBox = nullptr;
    QList<QWidget*> m_tiles;
    GalleryNavigationGrid m_grid;
    int m_tileHeight = 88;
    int m_laidWidth = -1;
    AliveGuard m_alive;
};

// The folding block of type filter chips above the results.
class GalleryResultFilters : public QWidget {
    Q_OBJECT
public:
    // `onChanged` empty: every chip is disabled (a save runs).
    // `expanded` and `onExpanded` keep the fold across rebuilds of the page.
    GalleryResultFilters(QList<GalleryCandidateRef> results, QStringList selected,
        std::function<void(QStringList)> onChanged, bool expanded = false,
        std::function<void(bool)> onExpanded = {}, QWidget* parent = nullptr);

    // The title: "All types", else the chosen kinds' labels in the order they were turned on.
    static QString title(const AppLocalizations& texts, const QStringList& selected);
    bool expanded() const;

private:
    QWidget* m_chips = nullptr;
};

} // namespace orvanta
