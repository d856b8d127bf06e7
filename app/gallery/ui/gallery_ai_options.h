#pragma once

#include "gallery/gallery_analysis.h"
#include "gallery/gallery_recognition_plan.h"
#include "toolkit/dialogs.h"
#include "ui/place_pieces/country_labels.h"

#include <QCoroTask>
#include <QList>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class LinearProgress;

// The photos the user chose for an AI review, in review order.
struct GalleryAiChoice {
    QList<GalleryUnidentifiedPhoto> photos;
};

// Prepares the plan of the dialog; the check holds while the dialog is open.
using GalleryPlanPreparer = std::function<QCoro::Task<GalleryRecognitionPlan>(std::function<bool()> mounted)>;

// The content of the AI review dialog: the country to look at and how many of its photos.
class GalleryAiOptions : public AppDialog {
    Q_OBJECT
public:
    GalleryAiOptions(
        std::optional<QString> countryFilter, GalleryPlanPreparer preparePlan, QWidget* parent = nullptr);
    ~GalleryAiOptions() override;

    // The counts offered for n photos: {n}, {100, n} or {100, 500, n}; none for no photo.
    static QList<int> countChoices(int n);
    // The count in force: `limit` when it is offered, else min(n, 500).
    static int currentCount(int n, std::optional<int> limit);

    bool planReady() const { return m_plan.has_value(); }
    bool planFailed() const { return m_failed; }
    const std::optional<QString>& country() const { return m_country; }
    std::optional<int> limit() const { return m_limit; }
    QList<GalleryUnidentifiedPhoto> reviewTargets() const;
    int count() const { return currentCount(int(reviewTargets().size()), m_limit); }
    GalleryAiChoice choice() const;

    void setCountry(const std::optional<QString>& country);
    void setLimit(int limit);
    // Hands a prepared plan or a failure to the dialog (the preparation started on first show).
    void setPlan(GalleryRecognitionPlan plan);
    void setPlanFailed();
    void setCountryLabels(CountryLabels labels);
    // The country entries as (value, text), "*" first, then the names sorted, the unidentified last.
    QList<std::pair<QString, QString>> countryEntries() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> prepare();
    void rebuild();
    void rebuildContent();
    void fitToContent();
    QString countryName(const QString& code) const;

    GalleryPlanPreparer m_preparePlan;
    std::optional<QString> m_country;
    std::optional<int> m_limit;
    std::optional<GalleryRecognitionPlan> m_plan;
    std::optional<CountryLabels> m_labels;
    bool m_failed = false;
    bool m_started = false;
    QWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    static constexpr int kBodyWidth = 420;
    QVBoxLayout* m_content = nullptr;
    AppButton* m_confirm = nullptr;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
};

// Shows the dialog; none when it was cancelled or dismissed.
QCoro::Task<std::optional<GalleryAiChoice>> showGalleryAiOptions(
    QWidget* context, std::optional<QString> countryFilter, GalleryPlanPreparer preparePlan);

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::GalleryAiChoice)
