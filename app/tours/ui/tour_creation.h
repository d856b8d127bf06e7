#pragma once

#include "core/change_notifier.h"
#include "tours/tour_fields.h"
#include "tours/ui/tour_actions_viewport.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace orvanta {

class FormattedLineEdit;
class IconButton;
class TourActionButton;

// Keeps `field` and `controller` equal in both directions for as long as the field lives.
void bindTourText(QLineEdit* field, TourTextController* controller);

// The day count after a press of the minus (−1) or plus (+1) button: the text read as a whole
// number (1 when it is none), moved by `step` and kept within 1..3650.
QString stepTourDays(const QString& daysText, int step);

// The longest tour name: shorter for a group tour.
int tourNameMaxLength(bool group);
inline constexpr int kTourDestinationMaxLength = 200;
inline constexpr int kTourNotesMaxLength = 20000;

// A regular tile's height at a text scale: room for its label and value, within 156..340.
int tourCreationTileHeight(double textScale);

// Whether the three compact planning cards share one row at `width` (else two, then one below).
bool tourPlanningCardsInOneRow(double width, double textScale);

// One planning card of the creation fields (days, departure date, starting point): icon, label and
// value, opening a chooser when pressed, with an optional clear button that only clears.
class TourCreationTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString key;
        char32_t icon = 0;
        QString label;
        QString value;
        QWidget* valueWidget = nullptr; // shown in place of the value text
        TourAction onPressed; // empty: disabled
        TourAction onClear; // empty: no clear button
    };

    explicit TourCreationTile(Options options, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    // The control carrying the key: the outlined button, or the value widget in compact tiles.
    QWidget* keyed() const;
    QAbstractButton* pressable() const { return m_button; }
    IconButton* clearButton() const { return m_clear; }
    QLabel* labelView() const { return m_label; }
    QLabel* valueView() const { return m_value; }
    QWidget* labelBox() const { return m_labelBox; }

    // The height of the compact label box at `width`: the tallest of the three card labels, so the
    // value parts of the cards line up side by side.
    static int compactLabelBoxHeight(const QWidget* context, double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildRegular();
    void buildCompact();

    Options m_options;
    bool m_compact;
    QAbstractButton* m_button = nullptr;
    IconButton* m_clear = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
    QWidget* m_labelBox = nullptr;
    QWidget* m_valueBox = nullptr;
};

// The two creation buttons under the fields: draw the tour on the map, and compose it with AI.
class TourCreationActions : public QWidget {
    Q_OBJECT
public:
    TourCreationActions(TourAction onDraw, TourAction onAi, bool aiWorking, QWidget* parent = nullptr);

    void setActions(TourAction onDraw, TourAction onAi);
    void setAiWorking(bool working);
    TourActionButton* drawButton() const { return m_draw; }
    TourActionButton* aiButton() const { return m_ai; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    QStringList labels() const;
    void refreshTexts();

    TourActionButton* m_draw;
    TourActionButton* m_ai;
    bool m_aiWorking;
};

// The days chooser: minus, the day count, plus; the buttons step within 1..3650, typing is free.
class TourDaysDialog : public QWidget {
    Q_OBJECT
public:
    TourDaysDialog(TourTextController* days, TourAction onDaysChanged, QWidget* parent = nullptr);

    void step(int delta);

private:
    TourTextController* m_days;
    TourAction m_onDaysChanged;
};

// The input block at the top of the tour editor: name and icon, the group recipients, destination,
// the three planning cards and the notes. The editor owns every value and action; the only rule
// enforced here is the day count of the days dialog's buttons.
class TourCreationFields : public QWidget {
    Q_OBJECT
public:
    struct Options {
        TourTextController* nameText = nullptr;
        TourTextController* daysText = nullptr;
        TourTextController* destinationText = nullptr;
        TourTextController* notesText = nullptr;
        bool enabled = true;
        std::optional<QDate> startsOn;
        std::optional<QString> startName; // the starting point's name; none while unset
        TourAction onDaysChanged;
        TourAction onChooseDate;
        TourAction onClearDate;
        TourAction onChooseStart;
        TourAction onClearStart;
        QWidget* iconButton = nullptr;
        QWidget* nameTrailing = nullptr;
        QWidget* invitePicker = nullptr;
        bool group = false;
    };

    // The storage key of the compact notes section's open state on the page.
    static constexpr const char* kNotesOpenKey = "compact-tour-general-notes";

    explicit TourCreationFields(Options options, QWidget* parent = nullptr);

    // The editor's values changed: the cards and limits follow.
    void setEnabledFields(bool enabled);
    void setStartsOn(std::optional<QDate> startsOn);
    void setStartName(std::optional<QString> startName);
    void setGroup(bool group);

    FormattedLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* notesField() const { return m_notes; }
    TourCreationTile* card(int index) const { return m_cards.value(index); }
    bool cardsInOneRow() const { return m_oneRow; }
    QWidget* cardsBox() const { return m_cardsBox; }
    bool notesOpen() const;
    // Opens the days chooser over the navigator; the day count may change while it is open.
    QCoro::Task<void> openDaysDialog();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreNotesOpen();
    void buildCards();
    void arrangeCards();
    void setNotesOpen(bool open);
    QString dateText() const;

    Options m_options;
    bool m_compact;
    QWidget* m_cardsBox = nullptr;
    QList<TourCreationTile*> m_cards;
    FormattedLineEdit* m_name = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QWidget* m_notesBody = nullptr;
    QAbstractButton* m_notesToggle = nullptr;
    std::function<void(int)> m_setNameLimit;
    QWidget* m_pickerGap = nullptr;
    bool m_oneRow = true;
    bool m_daysDialogOpen = false;
    bool m_shownOnce = false;
};

} // namespace orvanta
