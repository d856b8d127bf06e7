#pragma once

#include "core/async.h"
#include "journeys/tour_expense_plan.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class IconButton;
class TextField;
class TourExpenseFields;

struct PersonalTourExpenseEditorArgs {
    // The expense to change, as the sheet holds it; none for a new one.
    std::optional<Json> entry;
    std::shared_ptr<const TourExpensePlan> plan;
    // Stores the expense record; true once stored.
    std::function<QCoro::Task<bool>(Json expense)> onSave;
    // Deletes the expense; true once deleted. Only for an existing expense.
    std::function<QCoro::Task<bool>()> onDelete;
};

// The form in which one expense of an own tour is written, in euros. It stores nothing itself: the
// record goes to the save callback, and it closes once that reports it stored.
class PersonalTourExpenseEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameLength = 200;

    explicit PersonalTourExpenseEditor(PersonalTourExpenseEditorArgs args, QWidget* parent = nullptr);
    ~PersonalTourExpenseEditor() override;

    // The expense's id: the entry's own, else one drawn at first use and kept, so that a save
    // repeated after a failure names the same expense.
    QString id();
    QString nameText() const;
    QString amountText() const;
    const TourExpenseDetails& details() const { return m_details; }
    bool saving() const { return m_saving; }
    QString nameError() const;
    QString amountError() const;

    void setNameText(const QString& text);
    void setAmountText(const QString& text);
    void updateDetails(const TourExpenseDetails& details);

    // The typed amount in euro cents; none unless it parses to more than zero.
    std::optional<qint64> parse() const;
    // The record handed to the save callback.
    Json record();
    QCoro::Task<void> submit();
    QCoro::Task<void> remove();

signals:
    void redrawn();

private:
    void build();
    void rebuildFields();
    bool validate();
    void setSaving(bool saving);
    void close();

    PersonalTourExpenseEditorArgs m_args;
    std::optional<QString> m_id;
    TourExpenseDetails m_details;
    bool m_saving = false;
    bool m_closed = false;

    AppBar* m_bar = nullptr;
    IconButton* m_delete = nullptr;
    TextField* m_name = nullptr;
    TextField* m_amount = nullptr;
    QVBoxLayout* m_fieldsBox = nullptr;
    QPointer<TourExpenseFields> m_fields;
    QPushButton* m_save = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
