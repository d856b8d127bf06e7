#pragma once

#include "core/async.h"
#include "journeys/journey_groups.h"
#include "journeys/tour_expense_plan.h"
#include "services/places_store.h"

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class AppLocalizations;
class CircularProgress;
class Clock;
class DropDown;
class FormattedTextEdit;
class LabeledInput;
class TextField;

// The display name of an entry kind; anything unknown reads as a new expense.
QString journeyKind(const AppLocalizations& texts, const QString& kind);
// "12.50 EUR": the plain decimal of the amount and the currency code.
QString journeyMoney(qint64 amount, const QString& currency);

struct JourneyEntryEditorArgs {
    JourneyGroups groups { nullptr };
    Json group;
    // The entry to change; none for a new one.
    std::optional<Json> entry;
    // The kind of a new entry; ignored with an entry.
    QString kind = QStringLiteral("expense");
    std::optional<QString> payer;
    std::optional<QString> recipient;
    // Minor units of the group currency (a proposed transfer).
    std::optional<qint64> amount;
    // Only from a group tour's expenses page: turns on the tour fields.
    std::shared_ptr<const TourExpensePlan> plan;
    // Today's date for a new entry; none: the system clock.
    Clock* clock = nullptr;
};

// Everything the form holds, read by the save checks; the editor's state in one value.
struct JourneyEntryForm {
    QString kind;
    QString currency;
    QString payer;
    QString recipient;
    QString entryId;
    QString title;
    QString amountText;
    QString notes;
    QString rateText;
    QString date;
    QString splitMode = QStringLiteral("equal");
    QStringList participants;
    QStringList payerSet;
    QMap<QString, QString> shareTexts;
    QMap<QString, QString> payerAmountTexts;
    std::optional<TourExpenseDetails> tour;
    Json photos = Json::array();
};

// What the save checks found: the field to point at, or the record to send.
struct JourneyEntryCheck {
    QString errorField;
    Json record;
};

// The typed amount in minor units of `currency`, or none for anything that does not parse.
std::optional<qint64> journeyParsedAmount(const QString& text, const QString& currency);
// The typed amount in the group currency: converted by the rate when the entry currency differs;
// none when it is missing, not above 0, or converts to nothing.
std::optional<qint64> journeyBaseAmount(const JourneyEntryForm& form, const QString& groupCurrency);
// The share currency of a split mode: hundredths of a percent ride on "EUR"'s two decimals.
QString journeyShareCurrency(const JourneyEntryForm& form, const QString& groupCurrency);
// Each participant's parsed share, or none when one does not parse.
std::optional<JourneyAmounts> journeyEnteredShares(
    const JourneyEntryForm& form, const QString& groupCurrency);
// Checks the form in the order a user meets the errors and builds the entry record (keys in the
// order the backend stores them). `kindName` replaces a blank title.
JourneyEntryCheck journeyEntryRecord(
    const JourneyEntryForm& form, const QString& groupCurrency, const QString& kindName);

// The full-page form in which a member records or changes one entry of a group: an expense, a
// deposit into the cash fund, a return from it or a reimbursement. Closes with a JourneyGroupResult
// once the backend confirmed the entry; leaving is refused while it saves.
class JourneyEntryEditor : public QWidget {
    Q_OBJECT
public:
    explicit JourneyEntryEditor(JourneyEntryEditorArgs args, QWidget* parent = nullptr);
    ~JourneyEntryEditor() override;

    const JourneyEntryForm& form() const { return m_form; }
    const JourneyGroup& group() const { return m_group; }
    QString errorField() const { return m_errorField; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool saving() const { return m_saving; }
    QString requestId() const { return m_requestId; }
    // The members the form offers, in member order.
    QStringList visibleMembers() const;
    // The name of a member id; "cash" is the cash fund.
    QString name(const QString& id) const;

    // Form actions, as the controls run them.
    void setTitle(const QString& text);
    void setAmountText(const QString& text);
    void setRateText(const QString& text);
    void setNotes(const QString& text);
    void setShareText(const QString& member, const QString& text);
    void chooseCurrency(const QString& code);
    void choosePayer(const QString& id);
    void chooseRecipient(const QString& id);
    void chooseSplitMode(const QString& mode);
    void setParticipant(const QString& member, bool participant);
    void setDate(const QDate& date);
    void updateTourDetails(const TourExpenseDetails& details);

    // Checks, sends and resolves a conflict; closes the editor on success.
    QCoro::Task<void> save();

signals:
    // The form was drawn again (tests wait on it).
    void redrawn();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyDefaults();
    void build();
    void rebuild();
    void refresh();
    void refreshSplit(const QString& groupCurrency, std::optional<qint64> base);
    QWidget* buildPayer(QWidget* parent);
    QWidget* buildRecipient(QWidget* parent);
    QWidget* buildSplit(QWidget* parent);
    QWidget* buildTour(QWidget* parent);
    TextField* shareField(const QString& member);
    void invalid(const QString& field);
    void scrollTo(QWidget* target);
    QCoro::Task<void> pickDate();
    QCoro::Task<JourneyGroup> commit(Json record);
    void replaceGroup(const JourneyGroup& group);
    void closeWith(const std::optional<JourneyGroup>& group);
    void setSaving(bool saving);
    QDate today() const;
    QString groupCurrency() const;

    JourneyEntryEditorArgs m_args;
    JourneyGroup m_group;
    JourneyEntryForm m_form;
    QString m_errorField;
    std::optional<QString> m_errorMessage;
    bool m_saving = false;
    bool m_closed = false;
    QString m_requestId;
    QString m_lastPayload;
    StoreSubscription m_session;

    AppBar* m_bar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    TextField* m_titleField = nullptr;
    TextField* m_amountField = nullptr;
    DropDown* m_currency = nullptr;
    LabeledInput* m_rateInput = nullptr;
    TextField* m_rateField = nullptr;
    QVBoxLayout* m_dynamic = nullptr;
    QPointer<QWidget> m_dynamicBody;
    QPointer<QWidget> m_payerSelector;
    QPointer<QLabel> m_splitError;
    QPointer<QLabel> m_splitShares;
    QPointer<QLabel> m_splitDifference;
    QMap<QString, QPointer<QLabel>> m_previews;
    QMap<QString, TextField*> m_shareFields;
    QPushButton* m_dateButton = nullptr;
    FormattedTextEdit* m_notesField = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    CircularProgress* m_progress = nullptr;
    QLabel* m_payerError = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
