#pragma once

#include "toolkit/dialogs.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <optional>

class QPushButton;
class QLabel;

namespace orvanta {

class AppLocalizations;
class ClampedText;
class FormattedLineEdit;

// What the position dialog says below its field while the user types.
struct TourPositionHint {
    enum class Kind { range, first, last, after };
    Kind kind = Kind::range;
    // The typed position when it lies within 1..count, else none (the confirm button stays off).
    std::optional<int> position;
    // For `after`: the label of the entry the moved one will follow.
    QString name;
    int count = 0;

    bool operator==(const TourPositionHint&) const = default;
};

// Reads `text` (digits; "03" counts as 3, a number too large for an int as none) as the new 1-based
// place of the entry at `index` among `labels`. The entry it will follow is counted in the
// list without the moved entry, so moving down names the entry that then stands just before it.
TourPositionHint tourPositionHint(const QStringList& labels, int index, const QString& text);
QString tourPositionHintText(const TourPositionHint& hint, const AppLocalizations& texts);

// Asks where in the tour's timeline the entry at `index` should go. Shown through
// showTourPositionDialog; closes with the chosen 1-based position. Texts and theme come from
// `context`, the page that asks.
class TourPositionDialog : public AppDialog {
    Q_OBJECT
public:
    TourPositionDialog(QStringList labels, int index, QWidget* context);

    FormattedLineEdit* field() const { return m_position; }
    QPushButton* confirmButton() const { return m_confirm; }
    QLabel* hintLabel() const { return m_hint; }
    TourPositionHint hint() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<QWidget> m_context;
    QStringList m_labels;
    int m_index;
    FormattedLineEdit* m_position = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_range = nullptr;
    QPushButton* m_confirm = nullptr;
};

// The new 1-based position, or none when the dialog was cancelled or dismissed.
QCoro::Task<std::optional<int>> showTourPositionDialog(QWidget* context, QStringList labels, int index);

} // namespace orvanta
