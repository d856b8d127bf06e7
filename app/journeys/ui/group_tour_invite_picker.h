#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "links/journeys.h"

#include <QWidget>
#include <memory>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace orvanta {

class DropDown;
class LinearProgress;
class TextField;
class WrapLayout;

// The block of the tour editor in which the people invited to a new group tour are found and
// chosen, with one role for all of them. It keeps no selection of its own: the editor's list and
// role are drawn, and each change goes back to the editor, which redraws the block.
class GroupTourInvitePicker : public QWidget, public GroupTourInvitePickerView {
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 300;
    static constexpr qint64 kSearchTimeoutMs = 12000;
    static constexpr int kMinQueryLength = 3;
    // At most this many people may be invited; the add buttons give out at this count.
    static constexpr int kMaxPeople = 49;

    explicit GroupTourInvitePicker(GroupTourInvitePickerArgs args, QWidget* parent = nullptr);
    ~GroupTourInvitePicker() override;

    void redraw(const GroupTourInvitePickerArgs& args) override;

    // One search for the field's current text, now.
    QCoro::Task<void> search();

    const QList<Json>& results() const { return m_results; }
    // The results as shown: without the people already chosen.
    QList<Json> shownResults() const;
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    TextField* queryField() const { return m_query; }

    // A chip's label: "display_name", else "name", else "username", else empty.
    static QString chipLabel(const Json& user);
    // A result row's title: "display_name", else "name", else empty.
    static QString resultTitle(const Json& user);

signals:
    // Drawn again (after a search ended or new values came).
    void redrawn();

private:
    void build();
    void queryEdited();
    void rebuildChips();
    void rebuildResults();
    void refresh();
    void addPerson(const Json& user);
    void removePerson(const QString& id);

    GroupTourInvitePickerArgs m_args;
    Clock* m_clock;
    std::unique_ptr<Timer> m_debounce;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_failed = false;
    QList<Json> m_results;

    DropDown* m_role = nullptr;
    QWidget* m_chips = nullptr;
    WrapLayout* m_chipsLayout = nullptr;
    QWidget* m_chipsGap = nullptr;
    TextField* m_query = nullptr;
    QWidget* m_progressBox = nullptr;
    LinearProgress* m_progress = nullptr;
    QAbstractButton* m_retry = nullptr;
    QWidget* m_resultsBox = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
