#pragma once

#include "core/json.h"
#include "links/journeys.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QRadioButton;
class QScrollArea;

namespace orvanta {

class AppLocalizations;
class TextField;

// What the user chose before a saved tour becomes a group tour: none for the copy name converts (or,
// with an existing group, overwrites that group's itinerary); a name adds the tour as a further
// group under it.
struct GroupTourConversionAnswer {
    std::optional<QString> copyName;
    bool operator==(const GroupTourConversionAnswer&) const = default;
};

// Asks before the saved tour named `tourName` becomes a group tour. Without `existing` (the group
// row made from the tour before, with "id", "name" and "revision") a plain confirmation; with it,
// the choice between overwriting that group's itinerary and a copy under another name. None when
// cancelled.
QCoro::Task<std::optional<GroupTourConversionAnswer>> confirmGroupTourConversion(
    QWidget* context, std::optional<Json> existing, QString tourName);

// The refusal of a copy's name, or none when it may be used: empty after trimming, or the tour's or
// the existing group's name (each trimmed, in any letter case).
std::optional<QString> groupConversionNameError(
    const QString& text, const QString& tourName, const QString& groupName, const AppLocalizations& texts);

// The form of the question when a group exists: overwrite (chosen at first) or copy, and the copy's
// name, which stays in the form while overwrite is chosen.
class ExistingGroupConversion : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameMaxLength = 120;

    ExistingGroupConversion(QString tourName, QString groupName, QWidget* parent = nullptr);

    bool copy() const { return m_copy; }
    void setCopy(bool copy);
    TextField* nameField() const { return m_name; }
    // Checks the form and, when it holds, closes the dialog with the answer.
    void confirm();

private:
    void refresh();

    QString m_tourName;
    QString m_groupName;
    bool m_copy = false;
    QRadioButton* m_overwriteRadio = nullptr;
    QRadioButton* m_copyRadio = nullptr;
    TextField* m_name = nullptr;
    QScrollArea* m_scroll = nullptr;
};

// The whole conversion behind the `confirmGroupTourConversion` entry: the group made from the tour
// before, the question, the conversion under the caller's request id. True once converted.
QCoro::Task<bool> convertTourToGroupTour(GroupTourConversionArgs args);

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::GroupTourConversionAnswer)
