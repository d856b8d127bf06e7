#pragma once

#include "models/tour.h"
#include "toolkit/text_field.h"

#include <QCoroTask>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace orvanta {

class FormattedTextEdit;
class IconButton;
class LabeledInput;

// List lines in tour notes begin with this: the bullet U+2022 and a space.
inline const QString kNoteBullet = QStringLiteral("\u2022 ");
// Bullet edits never make a note longer than this many UTF-16 units (the field's own limit, and so
// within the 4,000 code points a stored note may hold).
inline constexpr int kNoteBulletLimit = 4000;

// Adds "• " to the lines the selection touches, or removes it when all of them have it already. A
// selection ending right after a line break leaves the next line alone; no selection works on the
// last line. The selection follows the text it was on; a caret inside a removed "• " goes to the
// line start. Unchanged while an input method composes, or when the result would exceed the limit.
TextEditingValue toggleNoteBullets(const TextEditingValue& value);

// Enter inside a list: a line break typed at the caret of a line beginning with "• " starts the next
// line with "• "; on a line holding only the bullet before the caret it ends the list, taking the
// bullet away instead of adding a line. Pastes, composition and results over the limit pass through.
class TourNoteBullets : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;
};

// The editor of one free note of a tour's timeline. It changes `text` and `red` of the note it is
// given in place and then calls `onChanged`; without `onChanged` it only shows the text.
class TourInlineNoteTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        TourInlineNote* note = nullptr;
        std::function<void()> onChanged; // empty: a read-only display
        std::function<void()> onMove;
        std::function<void()> onRemove;
        bool enabled = true;
        bool autofocus = false;
    };

    explicit TourInlineNoteTile(Options options, QWidget* parent = nullptr);

    // New inputs from the owner; the field takes the note's text when it differs from the field's.
    void setOptions(Options options);

    bool isReadOnly() const { return !m_options.onChanged; }
    FormattedTextEdit* field() const { return m_field; }
    QLabel* textView() const { return m_view; }
    IconButton* redButton() const { return m_red; }
    IconButton* bulletsButton() const { return m_bullets; }
    IconButton* moveButton() const { return m_move; }
    IconButton* removeButton() const { return m_remove; }

    // The bullet button's action: toggles the list on the field's selected lines.
    void toggleBullets();
    // The red button's action.
    void toggleRed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void changed();

    Options m_options;
    QWidget* m_body = nullptr;
    FormattedTextEdit* m_field = nullptr;
    QLabel* m_view = nullptr;
    IconButton* m_red = nullptr;
    IconButton* m_bullets = nullptr;
    IconButton* m_move = nullptr;
    IconButton* m_remove = nullptr;
    bool m_shown = false;
};

// Sent up the widget tree by TourStopNotes after each change: whether the notes hold more than
// white space. Each ancestor in turn receives it until one accepts it; a stop tile listens for it in
// event() or through an event filter to show or hide its notes mark.
class TourStopNotePresence : public QEvent {
public:
    explicit TourStopNotePresence(bool hasNotes);

    static QEvent::Type eventType();
    bool hasNotes() const { return m_hasNotes; }

    // Offers the notice to the ancestors of `from`, nearest first, until one accepts it.
    static void dispatch(QWidget* from, bool hasNotes);

private:
    bool m_hasNotes;
};

// The notes of one stop within its tour: passed to the owner on every change, or saved on demand with
// a save button, or only shown when neither is given.
class TourStopNotes : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 20000;

    struct Options {
        QString notes;
        bool enabled = true;
        std::function<void(const QString&)> onChanged;
        // Stores the text; with it, a save button is shown. A failure keeps the text in the field.
        std::function<QCoro::Task<void>(QString)> onSave;
    };

    explicit TourStopNotes(Options options, QWidget* parent = nullptr);

    // New inputs from the owner: new notes replace the field's text only while the user has not
    // changed the previous notes there.
    void setOptions(Options options);

    FormattedTextEdit* field() const { return m_field; }
    QAbstractButton* saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }
    bool canSave() const;

    QCoro::Task<void> save();

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void onEdited(const QString& text);

    Options m_options;
    LabeledInput* m_input = nullptr;
    FormattedTextEdit* m_field = nullptr;
    QStackedWidget* m_saveBox = nullptr;
    QAbstractButton* m_save = nullptr;
    bool m_saving = false;
};

} // namespace orvanta
