#pragma once

#include "models/tour.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class AppButton;
class Chip;
class DropDown;
class FormattedTextEdit;

// The wishes for an AI-composed tour, as the preferences page returns them.
struct TourPreferencesResult {
    QString pace; // "relaxed", "normal" or "active"
    QString mode; // "walking", "driving" or "transit"
    QString preferences; // trimmed
    QStringList interests; // among "museums", "parks", "food"; in the order they were chosen

    bool operator==(const TourPreferencesResult&) const = default;
};

struct TourPreferencesArgs {
    QString tourName; // trimmed; the heading
    QString mode;
    int days = 1;
    TourPlanning planning;
    PlacesStore* store = nullptr; // whose session changes close the page
    // Whether the account the page was opened for is still the signed-in one.
    std::function<bool()> sameSession;
};

inline constexpr int kTourPreferencesMaxLength = 1000;

// Where the user sets pace, interests, transport and free wishes before the AI composes a tour. It
// writes nothing: the main button closes it with a TourPreferencesResult. It watches the signed-in
// account and, once another account (or none) is signed in, shows only the ended-session message and
// closes itself and everything above it without a result, unless it is the navigator's first page.
class TourPreferencesPage : public QWidget {
    Q_OBJECT
public:
    explicit TourPreferencesPage(TourPreferencesArgs args, QWidget* parent = nullptr);
    ~TourPreferencesPage() override;

    // What the main button returns now.
    TourPreferencesResult result() const;
    bool isInvalid() const { return m_invalid; }
    // The lines above the choices, in order: name, destination and days, then the optional dates and
    // the starting point.
    QStringList factLines() const;

    DropDown* paceList() const { return m_paceList; }
    DropDown* transportList() const { return m_transportList; }
    Chip* interestChip(const QString& key) const;
    FormattedTextEdit* preferencesField() const { return m_preferences; }
    AppButton* mainButton() const { return m_main; }

private:
    void build();
    void addFacts(QVBoxLayout* layout, QWidget* column);
    void addChoices(QVBoxLayout* layout, QWidget* column);
    void addPreferencesField(QVBoxLayout* layout, QWidget* column);
    void addMainButton(QVBoxLayout* layout, QWidget* column);
    void invalidate();
    void closeAfterInvalidation();

    TourPreferencesArgs m_args;
    QString m_pace;
    QString m_mode;
    QStringList m_interests;
    bool m_invalid = false;
    StoreSubscription m_session;

    AppBar* m_bar = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_invalidMessage = nullptr;
    QList<QLabel*> m_facts;
    DropDown* m_paceList = nullptr;
    DropDown* m_transportList = nullptr;
    QList<Chip*> m_chips;
    FormattedTextEdit* m_preferences = nullptr;
    QLabel* m_counter = nullptr;
    AppButton* m_main = nullptr;
};

// Pushes the page above `context`; the chosen preferences, or none when the user left or the page
// closed itself.
QCoro::Task<std::optional<TourPreferencesResult>> openTourPreferences(
    QWidget* context, TourPreferencesArgs args);

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::TourPreferencesResult)
