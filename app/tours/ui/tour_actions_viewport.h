#pragma once

#include "core/async.h"
#include "toolkit/lazy_column.h"

#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class CircularProgress;
class IconButton;
class PreferencesStore;

// An action of the editor's body; empty means the control is disabled.
using TourAction = std::function<void()>;

// Whether the bar is drawn along the bottom edge: only with the bottom position chosen, some entries,
// the header section laid out (height known) and the visible area reaching below that section.
bool tourActionsBottomVisible(
    bool bottom, bool hasEntries, std::optional<double> headerHeight, double offset, double viewportHeight);

// The offset that keeps the same content in view after the bar left (to the bottom) or joined (to the
// top) the scrolled content: only while scrolled below the header section; none leaves it unchanged.
// The result stays within 0..maxExtent.
std::optional<double> tourActionsCorrectedOffset(
    double offset, std::optional<double> headerHeight, bool toBottom, double barHeight, double maxExtent);

// What the common height of a row of action buttons depends on, apart from the labels.
struct TourActionRowMetrics {
    bool compact = false;
    QFont labelFont; // the large label style at the current text scale
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QLocale locale;
};

// The common height of a row of action buttons so that every label fits: compact cells of
// (width − gaps) / columns show icon and label side by side from 114 wide, stacked below; regular
// buttons always fit three to a row. Floors: 48 compact, 84 regular.
int tourActionRowHeight(
    const TourActionRowMetrics& metrics, const QStringList& labels, double width, int columns);
// The height `text` takes in `font` when wrapped at `width` (at least 1).
double tourLabelHeight(const QString& text, const QFont& font, double width, Qt::LayoutDirection direction);

// The outlined button of the editor's bar and creation buttons: an icon (a spinner while busy) and a
// label; compact buttons put the label beside the icon when there is room, else below it.
class TourActionButton : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString key;
        char32_t icon = 0;
        QString label;
        QString help; // empty: the label
        TourAction onPressed;
        bool busy = false;
    };

    explicit TourActionButton(Options options, QWidget* parent = nullptr);

    AppButton* button() const { return m_button; }
    QString label() const { return m_options.label; }
    bool isBusy() const { return m_options.busy; }
    QString helpText() const;
    // The label sits beside the icon (compact buttons with at least 98 pixels inside).
    bool labelBeside() const { return m_beside; }

    void setLabel(const QString& label);
    void setBusy(bool busy);
    void setHelp(const QString& help);
    void setOnPressed(TourAction onPressed);

    // The common height of a row of buttons at `context` (its density, text scale, direction and
    // catalogue). Regular buttons measure the six labels of the editor whatever `labels` holds, so the
    // creation buttons and the bar share one height.
    static int rowHeight(const QWidget* context, const QStringList& labels, double width, int columns = 3);
    static TourActionRowMetrics rowMetrics(const QWidget* context);

    // Width inside the compact button from which the label sits beside the icon.
    static constexpr int kBesideInnerWidth = 98;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void arrange();

    Options m_options;
    AppButton* m_button;
    QWidget* m_iconBox;
    QLabel* m_icon;
    CircularProgress* m_spinner;
    QLabel* m_labelView;
    bool m_beside = false;
    bool m_compact = false;
    bool m_watching = false;
};

// The bar with the three everyday actions and the two arrows that move it to the other edge.
class TourQuickActions : public QWidget {
    Q_OBJECT
public:
    explicit TourQuickActions(bool atBottom, QWidget* parent = nullptr);

    bool atBottom() const { return m_atBottom; }
    void setActions(TourAction onPreview, TourAction onAddStop, TourAction onAddNote);
    void setMoveActions(TourAction onMoveTop, TourAction onMoveBottom);
    void setBarHeight(int height);

    // The bar's height at `width`: padding, one row of buttons at the width inside, the arrows and
    // the separator line.
    static int preferredHeight(const QWidget* context, double width);

    static constexpr int kArrowsHeight = 44;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshTexts();
    void refreshPadding();

    bool m_atBottom;
    TourActionButton* m_preview;
    TourActionButton* m_add;
    TourActionButton* m_note;
    IconButton* m_moveBottom;
    IconButton* m_moveTop;
    TourAction m_onMoveTop, m_onMoveBottom;
};

// Where the bar's position is kept: one device-wide choice for every tour and account.
class TourActionsPositionStore {
public:
    virtual ~TourActionsPositionStore() = default;
    // True for the bottom; a failure is reported by throwing.
    virtual QCoro::Task<bool> readBottom() = 0;
    virtual QCoro::Task<void> writeBottom(bool bottom) = 0;
};

// The position in the device preferences under `kTourActionsBottomKey`; anything but a boolean
// there reads as the top.
std::shared_ptr<TourActionsPositionStore> tourActionsPositionIn(PreferencesStore* preferences);
inline const char* const kTourActionsBottomKey = "orvanta_tour_actions_bottom";

// The editor's scrolling body: the header section, the bar, the timeline entries and the footer.
// The bar stays pinned under the top edge while the top position is chosen (or while there is no
// entry yet) and the content scrolls beneath it; with the bottom position it is drawn along the
// bottom edge, but only while some of the timeline is in view.
class TourActionsViewport : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<QWidget*> header;
        QList<QWidget*> entries;
        QList<QWidget*> footer;
        TourAction onPreview, onAddStop, onAddNote;
        int revealCount = 0;
        std::shared_ptr<TourActionsPositionStore> position; // none: always starts at the top
    };

    explicit TourActionsViewport(Options options, QWidget* parent = nullptr);
    ~TourActionsViewport() override;

    // Replaces the timeline; widgets no longer listed are deleted.
    void setEntries(const QList<QWidget*>& entries);
    // Replaces the timeline with entries whose widgets are made only as they come near the visible
    // area, so a long tour costs what a screenful of it costs.
    void setEntries(QList<LazyColumn::Entry> entries);
    LazyColumn* entriesColumn() const { return m_entriesBox; }
    void setFooter(const QList<QWidget*>& footer);
    void setActions(TourAction onPreview, TourAction onAddStop, TourAction onAddNote);
    // A changed count with some entries scrolls to the end so that the appended entry shows.
    void setRevealCount(int revealCount);

    bool bottomChosen() const { return m_bottom; }
    bool bottomVisible() const { return m_bottomVisible; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* headerSection() const { return m_section; }
    TourQuickActions* topBar() const { return m_topBar; }
    TourQuickActions* bottomBar() const { return m_bottomBar; }
    int barHeight() const { return m_barHeight; }
    // The laid-out height of the header section; none before layout.
    std::optional<double> sectionOffset() const;

    // Moves the bar (the arrows do this); the choice is stored.
    void place(bool bottom);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> restore();
    void syncVisibility();
    void applyPosition();
    void refreshMetrics();
    void positionOverlays();
    void scheduleSync();
    void revealLast();
    void revealRound(quint64 generation, int round);
    // Runs `callback` on the next turn of the event loop once pending layout has been done, unless
    // this body is gone by then.
    void afterLayout(std::function<void()> callback);
    void fillBox(QVBoxLayout* box, const QList<QWidget*>& widgets, QList<QPointer<QWidget>>& held);
    bool hasEntries() const { return m_entriesBox->count() > 0; }

    QScrollArea* m_scroll;
    QWidget* m_content;
    QWidget* m_section;
    QWidget* m_barSpace;
    LazyColumn* m_entriesBox;
    QWidget* m_footerBox;
    TourQuickActions* m_topBar;
    QWidget* m_bottomSurface;
    TourQuickActions* m_bottomBar;
    QList<QPointer<QWidget>> m_footer;
    std::shared_ptr<TourActionsPositionStore> m_position;

    int m_barHeight = 0;
    bool m_compact = false;
    bool m_bottom = false;
    bool m_bottomVisible = false;
    bool m_syncQueued = false;
    bool m_watching = false;
    quint64 m_placeGeneration = 0;
    Completion<void> m_positionWrites;
    quint64 m_revealGeneration = 0;
    int m_revealCount = 0;
    AliveGuard m_alive;
};

} // namespace orvanta
