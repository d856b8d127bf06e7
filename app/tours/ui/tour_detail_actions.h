#pragma once

#include "core/json.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace orvanta {

class AppLocalizations;

// One button of a tour page's action area; without a callback it is disabled.
struct TourDetailAction {
    QString key;
    QString label;
    char32_t icon = 0;
    std::function<void()> callback;
};

// What the page offers for its tour, by the tour's kind and the page's state; the page leaves out
// further every action whose screen this build does not have.
struct TourDetailActionInputs {
    bool own = false;
    bool busy = false;
    bool hasStops = false;
    bool textId = false; // the record's `id` is a text
    bool removable = false;
    bool hasOnEdit = false;
    bool hasOnDelete = false;
    bool groupStore = false; // the store is a travel group's tour store
};

struct TourDetailActionPlan {
    bool edit = false;
    bool remove = false;
    bool share = false;
    bool print = true;
    bool preview = true;
    bool addAll = true;
    bool addAllEnabled = false;
    bool group = false;
    bool groupEnabled = false;
    bool costs = false;

    bool operator==(const TourDetailActionPlan&) const = default;
};

TourDetailActionPlan tourDetailActionPlan(const TourDetailActionInputs& inputs);

// The question before a delete: ending the user's received share, deleting an own tour, or deleting
// a group's tour.
enum class TourDeleteQuestion { endSharing, deleteTour, deleteGroupTour };

TourDeleteQuestion tourDeleteQuestion(bool removable, bool hasOnDelete);
QString tourDeleteQuestionText(TourDeleteQuestion question, const AppLocalizations& texts);

// The name a share row goes by in the revoke question: its `recipient_label`, else none.
QString tourShareRowLabel(const Json& row);

// Columns of the action grid: 3 for exactly 3 actions, else 2; 1 when fewer than 135 (scaled with
// the text) fit per column.
int tourDetailActionColumns(int actionCount, double width, double textScale);

// The request id of a conversion into a group tour: the same while the request is unchanged (same
// tour, group, group revision and copy name), so the backend recognises a repeated submission; a new
// one for any other request.
class TourConversionRequest {
public:
    QString requestId(const QString& tourId, const std::optional<QString>& groupId, const Json& revision,
        const std::optional<QString>& copyName);
    // After a conversion went through.
    void clear();

private:
    std::optional<QString> m_fingerprint;
    QString m_requestId;
};

// The action area of a tour page: a grid of equal buttons and one full-width button below. Every
// button has the height the tallest label needs at its width, so the grid stays even at large text.
class TourDetailActions : public QWidget {
    Q_OBJECT
public:
    TourDetailActions(QList<TourDetailAction> actions, std::optional<TourDetailAction> extra, bool compact,
        QWidget* parent = nullptr);

    int columnsAt(int width) const;
    int buttonHeightAt(int width) const;
    QList<QPushButton*> buttons() const { return m_buttons; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();
    int spacing() const { return m_compact ? 8 : 12; }
    double textScale() const;
    QFont labelFont() const;
    int labelHeight(const QString& label, int width) const;

    QList<TourDetailAction> m_actions;
    std::optional<TourDetailAction> m_extra;
    bool m_compact = false;
    QList<QPushButton*> m_buttons;
};

} // namespace orvanta
