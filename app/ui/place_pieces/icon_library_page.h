#pragma once

#include "core/async.h"
#include "ui/place_pieces/icon_catalog.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QListView;
class QScrollArea;
class QStackedWidget;
class QHBoxLayout;

namespace orvanta {

class AppLocalizations;
class Chip;
class TextField;

// The icons a library page shows: the matching rows of its index, one cell each.
class IconLibraryModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The cell's component key, "library-icon-" followed by the emoji.
    static constexpr int KeyRole = Qt::UserRole + 1;
    // QStringList: the texts a cell paints; none, as a cell paints its emoji alone.
    static constexpr int PaintedTextsRole = Qt::UserRole + 2;

    explicit IconLibraryModel(QObject* parent = nullptr);

    void setIndex(const IconLibraryIndex* index);
    void setRows(QList<int> rows);
    const QList<int>& rows() const { return m_rows; }
    QString iconAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const IconLibraryIndex* m_index = nullptr;
    QList<int> m_rows;
};

// The emoji library: a search field, one chip per group and a grid of the matching icons in the
// interface language. As a full page it has its own title bar and closes with the chosen emoji;
// embedded it is the body only. With a selection callback, a chosen emoji goes there instead.
class IconLibraryPage : public QWidget {
    Q_OBJECT
public:
    using HeaderBuilder = std::function<QWidget*(QWidget* parent)>;
    using SelectionCallback = std::function<void(const QString& emoji)>;

    explicit IconLibraryPage(HeaderBuilder header = {}, bool embedded = false,
        SelectionCallback onSelected = {}, QWidget* parent = nullptr);

    enum class Phase { loading, failed, loaded };
    Phase phase() const { return m_phase; }
    QString searchText() const { return m_search; }
    QString selectedGroup() const { return m_group; }
    // The emoji shown in the grid, in order.
    QStringList shownIcons() const;
    // The chip label of a catalogue group: the nine known groups translated, others as written.
    static QString groupLabel(const QString& group, const AppLocalizations& texts);

    // What the user's search field and chips do.
    void setSearchText(const QString& text);
    void selectGroup(const QString& group);
    // What a tap on a cell does.
    void choose(const QString& emoji);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    void showLoaded(const IconCatalog& catalog);
    void applyTexts();
    void refreshChips();
    void refreshGrid();

    HeaderBuilder m_header;
    bool m_embedded;
    SelectionCallback m_onSelected;
    Phase m_phase = Phase::loading;
    QString m_search;
    QString m_group;
    IconCatalog m_catalog;
    QString m_language;
    IconLibraryIndex m_index;

    QStackedWidget* m_states = nullptr;
    QWidget* m_body = nullptr;
    TextField* m_searchField = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QList<QPair<QString, Chip*>> m_chips;
    QStackedWidget* m_results = nullptr;
    QListView* m_grid = nullptr;
    IconLibraryModel* m_model = nullptr;
    bool m_closing = false;
    AliveGuard m_alive;
};

// Opens the library as a full page, with `header` above its search field when given; the chosen
// emoji, or none when the user leaves without one.
QCoro::Task<std::optional<QString>> chooseLibraryIcon(
    QWidget* context, IconLibraryPage::HeaderBuilder header = {});

} // namespace orvanta
