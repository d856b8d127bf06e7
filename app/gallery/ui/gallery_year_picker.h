#pragma once

#include "gallery/gallery_catalog.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppButton;

// The years view of the gallery import: the capture years of an indexed folder with their photo
// counts, newest first and undated photos last, for the user to choose which to analyse.
class GalleryYearPicker : public QWidget {
    Q_OBJECT
public:
    using Year = GalleryCatalog::Year;
    using Years = std::set<Year>;

    struct Actions {
        std::function<void(Years)> onAnalyse;
        std::function<void()> onBack;
        std::function<void()> onClose;
        std::function<void()> onHistory;
        // Only when the page holds an analysis.
        std::function<void()> onPreviousResults;
    };

    // `initialYears`: the years of the analysis the catalog belongs to, when the picker shows it again.
    GalleryYearPicker(std::shared_ptr<GalleryCatalog> catalog, std::optional<Years> initialYears,
        Actions actions, QWidget* parent = nullptr);

    std::shared_ptr<GalleryCatalog> catalog() const { return m_catalog; }
    const QList<Year>& years() const { return m_years; }
    const Years& selected() const { return m_selected; }
    int selectedCount() const;
    Qt::CheckState allYearsState() const;

    void toggle(const Year& year);
    void toggleAll();

    // Newest year first, the undated entry last.
    static QList<Year> orderedYears(const std::map<Year, int>& counts);
    // The preselection: the given years that occur, else the first entry, else nothing.
    static Years initialSelection(const QList<Year>& years, const std::optional<Years>& initialYears);
    // "#,##0" in `locale`: grouping separators, no decimals.
    static QString formatCount(int count, const QLocale& locale);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    QString yearTitle(const Year& year) const;

    std::shared_ptr<GalleryCatalog> m_catalog;
    Actions m_actions;
    std::map<Year, int> m_counts;
    QList<Year> m_years;
    Years m_selected;
    QLabel* m_heading = nullptr;
    QLabel* m_total = nullptr;
    QCheckBox* m_all = nullptr;
    QList<std::pair<Year, QCheckBox*>> m_rows;
    QList<QLabel*> m_rowCounts;
    QLabel* m_notice = nullptr;
    AppButton* m_analyse = nullptr;
    AppButton* m_previous = nullptr;
    QWidget* m_bar = nullptr;
};

} // namespace orvanta
