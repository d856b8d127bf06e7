#pragma once

#include "core/json.h"
#include "links/places.h"
#include "models/place.h"
#include "toolkit/dialogs.h"

#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class AppButton;
class AppLocalizations;
class LinearProgress;
class PlacesStore;
class TextField;

// The tag dialog: a name (at most 80 code points) and an icon from the library.
class TagEditDialog : public AppDialog {
    Q_OBJECT
public:
    TagEditDialog(std::optional<PlaceTag> tag, QWidget* context);

    TextField* nameField() const { return m_name; }
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    // Closes with true once the name and icon are valid; the map is then the result.
    void save();
    const std::optional<Json>& result() const { return m_result; }

private:
    void showIcon();
    QCoro::Task<void> chooseIcon();

    std::optional<PlaceTag> m_tag;
    QString m_icon;
    TextField* m_name;
    AppButton* m_chooser;
    std::optional<Json> m_result;
};

// The tag dialog shown: a name (trimmed) and a library icon, both required; {"name", "icon"} plus "id"
// when `tag` is given. None when cancelled.
QCoro::Task<std::optional<Json>> editTagDialog(QWidget* context, std::optional<PlaceTag> tag);

// Chooses the tags of a place and, in collections mode, its collections; creates, edits and deletes
// tags on the way. Save closes the page with a PlaceFiltersSelection (collections mode) or the set of
// chosen tag ids; going back closes it with nothing, while tag changes stay in the backend.
class TagManagerPage : public QWidget {
    Q_OBJECT
public:
    using NewCollection = std::function<QCoro::Task<std::optional<PlaceCollection>>()>;

    using Options = TagManagerOptions;

    explicit TagManagerPage(Options options, QWidget* parent = nullptr);

    enum class Phase { loading, failed, loaded };
    Phase phase() const { return m_phase; }
    bool busy() const { return m_busy; }
    const QList<PlaceTag>& tags() const { return m_tags; }
    const QSet<QString>& selectedTags() const { return m_selected; }
    const QSet<QString>& selectedCollections() const { return m_selectedCollections; }
    const QList<PlaceCollection>& collections() const { return m_collections; }
    // The value Save closes the page with.
    QVariant result() const;

    QCoro::Task<void> load();
    QCoro::Task<void> edit(std::optional<PlaceTag> tag);
    QCoro::Task<void> remove(PlaceTag tag);
    QCoro::Task<void> newCollection();
    void toggleTag(const QString& id);
    void toggleCollection(const QString& id);

private:
    void setBusy(bool busy);
    void buildStates(const AppLocalizations& texts);
    void rebuild();
    QWidget* row(const QString& icon, const QString& name, const QString& key, bool checked,
        std::function<void()> onToggle, QWidget* trailing);

    Options m_options;
    QSet<QString> m_selected;
    QSet<QString> m_selectedCollections;
    QList<PlaceCollection> m_collections;
    QList<PlaceTag> m_tags;
    Phase m_phase = Phase::loading;
    bool m_busy = false;
    quint64 m_loadGeneration = 0;

    AppBar* m_bar;
    QPushButton* m_save;
    AppButton* m_new;
    // Collections mode: creating a category, which the collection button above cannot.
    AppButton* m_newTag = nullptr;
    LinearProgress* m_progress;
    QStackedWidget* m_states;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QLabel* m_tagsHeading = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Opens the page; none when the user leaves it without Save.
QCoro::Task<std::optional<PlaceFiltersSelection>> chooseTagsAndCollections(
    QWidget* context, TagManagerPage::Options options);
QCoro::Task<std::optional<QSet<QString>>> chooseTags(QWidget* context, TagManagerPage::Options options);

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::PlaceFiltersSelection)
