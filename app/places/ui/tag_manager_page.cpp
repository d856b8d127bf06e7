/*
 * Lets the user pick tags, and in collections mode collections too, on a page from which tags can
 * also be created, edited and deleted. The two openers at the end set the mode, push the page and
 * unpack the value Save closes it with. Loads, edits and toggles change the page's members, and
 * rebuild then redraws the buttons and rows from them. m_busy keeps one tag change running at a
 * time, while m_alive tells a resumed coroutine whether the page still exists. A saved or deleted
 * tag is followed by a fresh load, not by patching the list.
 */
#include "places/ui/tag_manager_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/errors.h"
#include "places/ui/collection_dialogs.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kGridSymbol = 0xe5c3; // the icon font's "apps"
constexpr int kRowIconSize = 26;
constexpr int kDialogIconSize = 24;

// Gives an empty string for anything but a string under `key`, so callers need no error path:
// {"id": "a1"} yields "a1", while {"id": 7}, a missing id or a list yields "". The checks run in
// this order because a key may be looked up only in an object that has it.
QString jsonText(const Json& value, const char* key)
{
    if (!value.is_object() || !value.contains(key) || !value[key].is_string())
        return {};
    return QString::fromStdString(value[key].get<std::string>());
}

// A list row the user taps to flip its check box.
class TappableRow : public QWidget {
public:
    TappableRow(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(56);
    }

protected:
    // Acts on release, and only inside the row, so a press can still be called off by dragging
    // away. The callback comes last because on this page it rebuilds the list and schedules this
    // very row for deletion.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QCoro::Task<bool> confirmTagDeletion(QWidget* context)
{
    const AppLocalizations& texts = textsOf(context);
    auto* dialog = new AppDialog(texts.deleteTag());
    dialog->setObjectName(QStringLiteral("delete-tag-dialog"));
    dialog->setText(texts.deleteTagConfirm());
    dialog->addAction(texts.cancel(), false)->setObjectName(QStringLiteral("cancel-delete-tag"));
    dialog->addAction(texts.deleteTag(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("confirm-delete-tag"));
    // An answer that is not a bool, as when the dialog closes without a choice, counts as no; only
    // an explicit true deletes.
    const QVariant answer = co_await showAppDialog(context, dialog);
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

} // namespace

// The base class is initialised before m_tag, so the title still sees `tag` before it is moved
// from; the body has to use m_tag instead.
TagEditDialog::TagEditDialog(std::optional<PlaceTag> tag, QWidget* context)
    : AppDialog(tag ? textsOf(context).edit() : textsOf(context).newTag(), context)
    , m_tag(std::move(tag))
{
    setObjectName(QStringLiteral("tag-dialog"));
    const AppLocalizations& texts = textsOf(context);
    if (m_tag)
        m_icon = m_tag->icon;
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_name = dialogNameField(
        m_tag ? m_tag->name : QString(), kTagNameMaxLength, QStringLiteral("tag-name"), body);
    column->addWidget(new LabeledInput(texts.name(), m_name, {}, nullptr, false, body));
    connect(m_name, &TextField::submitted, this, [this] { save(); });
    m_chooser = new AppButton(ButtonVariant::outlined, texts.iconLibrary(), body);
    m_chooser->setObjectName(QStringLiteral("choose-tag-icon"));
    m_chooser->setIconSize(QSize(kDialogIconSize, kDialogIconSize));
    connect(m_chooser, &QPushButton::clicked, this,
        [this] { runDetached(chooseIcon(), QStringLiteral("tag icon")); });
    column->addWidget(m_chooser, 0, Qt::AlignLeft);
    setBody(body);
    QPushButton* cancel = addAction(texts.cancel(), QVariant());
    cancel->setObjectName(QStringLiteral("cancel-tag"));
    QPushButton* confirm = addAction(texts.save(), QVariant(), int(ButtonVariant::filled));
    // Drops the connections from this button to the dialog, so that a click no longer closes it
    // before the input is checked. It has to come before the connect to save() below, which it
    // would otherwise remove as well.
    QObject::disconnect(confirm, &QPushButton::clicked, this, nullptr);
    confirm->setObjectName(QStringLiteral("save-tag"));
    connect(confirm, &QPushButton::clicked, this, [this] { save(); });
    showIcon();
}

void TagEditDialog::setIcon(const QString& icon)
{
    m_icon = icon;
    showIcon();
}

// Needs m_chooser, so the constructor calls it only after the button is made. An empty icon shows
// the grid symbol as a placeholder, which save() still treats as no choice.
void TagEditDialog::showIcon()
{
    if (m_icon.isEmpty())
        m_chooser->setIcon(materialIcon(kGridSymbol, palette().color(QPalette::ButtonText), kDialogIconSize));
    else
        m_chooser->setIcon(emojiIcon(m_icon, kDialogIconSize));
}

QCoro::Task<void> TagEditDialog::chooseIcon()
{
    // The dialog can be gone by the time the library page answers, so `this` is reached only
    // through the guarded pointer. Without a choice the current icon stays.
    QPointer<TagEditDialog> self(this);
    const std::optional<QString> chosen = co_await chooseLibraryIcon(this);
    if (self && chosen)
        self->setIcon(*chosen);
}

// Runs for both the Save button and a submitted name field. The name is checked before the icon,
// and either failure returns with the dialog open and m_result untouched.
void TagEditDialog::save()
{
    const std::optional<QString> name = validatedName(m_name);
    if (!name)
        return;
    // Every tag needs an icon: the dialog stays open until one is chosen.
    if (m_icon.trimmed().isEmpty()) {
        showSnackBar(this, textsOf(this).chooseTagIcon());
        return;
    }
    Json map = Json::object();
    map["name"] = name->toStdString();
    map["icon"] = m_icon.toStdString();
    // The id is what tells an existing tag from a new one in the saved map, so a new tag is sent
    // without it.
    if (m_tag)
        map["id"] = m_tag->id.toStdString();
    // Has to be set before the route closes, because the popped handler in editTagDialog reads it
    // from there.
    m_result = map;
    closeRoute(this, true);
}

QCoro::Task<std::optional<Json>> editTagDialog(QWidget* context, std::optional<PlaceTag> tag)
{
    auto* dialog = new TagEditDialog(std::move(tag), context);
    // Shared between this coroutine and the popped handler, so the result outlives the dialog it
    // was copied from. It stays empty on a cancel, since only save() sets the dialog's result.
    auto outcome = std::make_shared<std::optional<Json>>();
    // The dialog is deleted when its route pops; take the result before that.
    Route* route = nullptr;
    Navigator* navigator = Navigator::of(context, true);
    if (!navigator) {
        // No route has taken the dialog over at this point, so it is deleted by hand.
        delete dialog;
        co_return std::nullopt;
    }
    route = new DialogRoute(dialog);
    QObject::connect(
        route, &Route::popped, [dialog = QPointer<TagEditDialog>(dialog), outcome](const QVariant&) {
            if (dialog)
                *outcome = dialog->result();
        });
    co_await navigator->push(route);
    // The value the route closes with is only a plain true; the name and icon travel through the
    // outcome.
    co_return *outcome;
}

// m_options is declared first and so is filled first, which lets the other members copy from it
// after `options` has been moved. The selections are working copies: the caller sees changes only
// through the value Save returns.
TagManagerPage::TagManagerPage(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_selected(m_options.selectedTags)
    , m_selectedCollections(m_options.selectedCollections)
    , m_collections(m_options.collections)
{
    setObjectName(QStringLiteral("tag-manager-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new AppBar(m_options.collectionsMode ? texts.collections() : texts.customTags(), this);
    m_save = new AppButton(ButtonVariant::text, texts.save(), m_bar);
    m_save->setObjectName(QStringLiteral("confirm-tags"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            closeRoute(this, result());
    });
    m_bar->addAction(m_save);
    column->addWidget(m_bar);

    m_new = new AppButton(ButtonVariant::filled, MaterialIcons::add,
        m_options.collectionsMode ? texts.newCollection() : texts.newTag(), this);
    m_new->setObjectName(QStringLiteral("new-tag"));
    connect(m_new, &QPushButton::clicked, this, [this] {
        if (m_options.collectionsMode)
            runDetached(newCollection(), QStringLiteral("new collection"));
        else
            runDetached(edit(std::nullopt), QStringLiteral("new tag"));
    });
    auto* newRow = new QHBoxLayout();
    newRow->setContentsMargins(16, 8, 16, 8);
    newRow->setSpacing(8);
    newRow->addWidget(m_new);
    // Without it a place's categories could be chosen here but never made: the collection
    // button above creates collections only.
    if (m_options.collectionsMode) {
        m_newTag = new AppButton(ButtonVariant::outlined, MaterialIcons::add, texts.newTag(), this);
        m_newTag->setObjectName(QStringLiteral("new-category"));
        connect(m_newTag, &QPushButton::clicked, this,
            [this] { runDetached(edit(std::nullopt), QStringLiteral("new tag")); });
        newRow->addWidget(m_newTag);
    }
    newRow->addStretch(1);
    column->addLayout(newRow);

    m_progress = new LinearProgress(this);
    m_progress->hide();
    column->addWidget(m_progress);

    buildStates(texts);
    column->addWidget(m_states, 1);

    // Stays last: a QCoro task runs at once up to its first suspension, so load() calls rebuild()
    // right here, and that touches the buttons, the progress bar and the stack made above.
    runDetached(load(), QStringLiteral("tags"));
}

// The list's four states, in the order the page switches between them: failed, loading, empty
// and the list itself.
void TagManagerPage::buildStates(const AppLocalizations& texts)
{
    m_states = new QStackedWidget(this);
    auto* failed = new QWidget(m_states);
    auto* failedLayout = new QVBoxLayout(failed);
    auto* retry = new AppButton(ButtonVariant::text, texts.retry(), failed);
    retry->setObjectName(QStringLiteral("retry-tags"));
    connect(retry, &QPushButton::clicked, this, [this] { runDetached(load(), QStringLiteral("tags")); });
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    auto* pending = new QWidget(m_states);
    (new QVBoxLayout(pending))->addWidget(new CircularProgress(pending), 0, Qt::AlignCenter);
    m_empty = new QLabel(texts.noTags(), m_states);
    m_empty->setObjectName(QStringLiteral("no-tags"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    auto* scroll = new QScrollArea(m_states);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(m_list);
    // rebuild() selects these by number, 0 to 3 in the order they are added, so a new or moved
    // state must be changed in both places.
    m_states->addWidget(failed);
    m_states->addWidget(pending);
    m_states->addWidget(m_empty);
    m_states->addWidget(scroll);
}

// The type of the value depends on the mode, and each opener at the end of the file accepts only
// the type belonging to the mode it set. Changing one side alone would turn every Save into a
// cancel.
QVariant TagManagerPage::result() const
{
    if (!m_options.collectionsMode)
        return QVariant::fromValue(m_selected);
    return QVariant::fromValue(PlaceFiltersSelection { m_selected, m_selectedCollections, m_collections });
}

QCoro::Task<void> TagManagerPage::load()
{
    // Each load takes the next number and applies its answer only while that number is still the
    // latest. If load 1 is waiting when load 2 starts, the counter is 2, so the late answer of
    // load 1 is dropped even if it arrives last.
    const quint64 generation = ++m_loadGeneration;
    m_phase = Phase::loading;
    rebuild();
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<QList<PlaceTag>> loaded;
    try {
        if (!m_options.store)
            throw StateError(QStringLiteral("Sign in required"));
        const Json answer = co_await m_options.store->travel(TravelOperation::loadTags);
        QList<PlaceTag> tags;
        // A null answer means no tags and ends in the loaded phase with an empty list. Anything
        // else that is not a list throws, and so ends in the failed phase with its Retry button.
        if (answer.is_array())
            for (const Json& row : answer)
                tags.append(PlaceTag::fromJson(row));
        else if (!answer.is_null())
            throw TypeError(QStringLiteral("Tags must be a list"));
        loaded = std::move(tags);
    } catch (...) { }
    // A newer load (after a save or Retry) wins over this one.
    if (alive.expired() || generation != m_loadGeneration)
        co_return;
    if (loaded) {
        m_tags = std::move(*loaded);
        m_phase = Phase::loaded;
    } else {
        m_phase = Phase::failed;
    }
    rebuild();
}

QCoro::Task<void> TagManagerPage::edit(std::optional<PlaceTag> tag)
{
    if (m_busy)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    // Noted before `tag` is moved into the dialog, after which it could no longer be asked.
    const bool isNew = !tag;
    const std::optional<Json> change = co_await editTagDialog(this, std::move(tag));
    // m_busy is tested again because another change may have started while the dialog was open;
    // this one is then dropped.
    if (alive.expired() || !change || m_busy)
        co_return;
    setBusy(true);
    bool saved = false;
    QString newId;
    try {
        const Json answer = co_await m_options.store->travel(TravelOperation::saveTag, *change);
        newId = jsonText(answer, "id");
        saved = true;
    } catch (...) { }
    if (alive.expired())
        co_return;
    if (saved) {
        // A new tag starts chosen.
        if (isNew && !newId.isEmpty())
            m_selected.insert(newId);
        runDetached(load(), QStringLiteral("tags"));
    } else {
        showSnackBar(this, textsOf(this).tagSaveFailed());
    }
    setBusy(false);
}

QCoro::Task<void> TagManagerPage::remove(PlaceTag tag)
{
    if (m_busy)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    const bool confirmed = co_await confirmTagDeletion(this);
    if (alive.expired() || !confirmed || m_busy)
        co_return;
    setBusy(true);
    bool deleted = false;
    try {
        Json arguments = Json::object();
        arguments["id"] = tag.id.toStdString();
        co_await m_options.store->travel(TravelOperation::deleteTag, arguments);
        deleted = true;
    } catch (...) { }
    if (alive.expired())
        co_return;
    if (deleted) {
        // A deleted id must also leave the selection, or Save would hand back a tag that no longer
        // exists.
        m_selected.remove(tag.id);
        runDetached(load(), QStringLiteral("tags"));
    } else {
        showSnackBar(this, textsOf(this).operationFailed());
    }
    setBusy(false);
}

QCoro::Task<void> TagManagerPage::newCollection()
{
    if (!m_options.onNewCollection || m_busy)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    // The copy lives in the coroutine's frame, so the callback, with whatever it captured,
    // survives its own run even if the page and its options are destroyed meanwhile.
    const NewCollection create = m_options.onNewCollection;
    std::optional<PlaceCollection> created;
    try {
        created = co_await create();
    } catch (...) { }
    if (alive.expired() || !created)
        co_return;
    // Added to the page's own list without a reload, since load() fetches only tags. The caller
    // gets the new collection as part of the result, already chosen.
    m_collections.append(*created);
    m_selectedCollections.insert(created->id);
    rebuild();
}

void TagManagerPage::toggleTag(const QString& id)
{
    if (m_busy)
        return;
    // QSet::remove reports whether the id was there, so one call both tests and clears: {a, b}
    // toggled with a becomes {b}, and toggled again becomes {a, b}.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    rebuild();
}

void TagManagerPage::toggleCollection(const QString& id)
{
    if (m_busy)
        return;
    if (!m_selectedCollections.remove(id))
        m_selectedCollections.insert(id);
    rebuild();
}

void TagManagerPage::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

// Builds one line for a tag or a collection. `onToggle` serves both the row and its check box, so
// a tap on either has the same effect, and `key` becomes the object name of the box.
QWidget* TagManagerPage::row(const QString& icon, const QString& name, const QString& key, bool checked,
    std::function<void()> onToggle, QWidget* trailing)
{
    auto* line = new TappableRow(onToggle, m_list);
    // Disabling the row also disables its check box and menu, as Qt passes the state down to
    // children.
    line->setEnabled(!m_busy);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(16, 4, 8, 4);
    layout->setSpacing(16);
    auto* symbol = new QLabel(icon, line);
    symbol->setFont(emojiFont(kRowIconSize));
    symbol->setAccessibleName(QString());
    layout->addWidget(symbol);
    auto* title = new QLabel(name, line);
    title->setObjectName(QStringLiteral("row-name"));
    layout->addWidget(title, 1);
    auto* box = new QCheckBox(line);
    box->setObjectName(key);
    box->setChecked(checked);
    box->setAccessibleName(name);
    connect(box, &QCheckBox::clicked, this, [onToggle] { onToggle(); });
    layout->addWidget(box);
    if (trailing) {
        // The menu button is made without a parent; owned by the row, it is deleted along with it.
        trailing->setParent(line);
        layout->addWidget(trailing);
    }
    return line;
}

// Brings the widgets in line with m_busy, m_phase, the lists and the selections, and is called
// after each change to them. The button states come first because the failed and loading phases
// return early; these leave the old rows in place, hidden behind another page of the stack.
void TagManagerPage::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    m_save->setEnabled(!m_busy);
    m_new->setEnabled(!m_busy);
    if (m_newTag)
        m_newTag->setEnabled(!m_busy);
    m_progress->setVisible(m_busy);
    switch (m_phase) {
    case Phase::failed:
        m_states->setCurrentIndex(0);
        return;
    case Phase::loading:
        m_states->setCurrentIndex(1);
        return;
    case Phase::loaded:
        break;
    }
    // The empty notice appears only when there is nothing at all to list: with no tags but two
    // collections, the list shows two rows and no heading.
    const bool showCollections = m_options.collectionsMode && !m_collections.isEmpty();
    if (m_tags.isEmpty() && !showCollections) {
        m_states->setCurrentIndex(2);
        return;
    }
    m_states->setCurrentIndex(3);
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // Deletion is deferred because a toggle gets here from inside the mouse or click handler
        // of one of these rows. The trailing stretch has no widget, so only its layout item is
        // deleted.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (m_options.collectionsMode)
        for (const PlaceCollection& collection : m_collections) {
            const QString id = collection.id;
            m_rows->addWidget(row(
                collection.icon, collection.name, QStringLiteral("select-collection-") + id,
                m_selectedCollections.contains(id), [this, id] { toggleCollection(id); }, nullptr));
        }
    // Beside the collections, the categories need a name of their own to be told apart.
    if (m_options.collectionsMode && !m_tags.isEmpty()) {
        auto* heading = new QLabel(texts.customTags(), m_list);
        heading->setObjectName(QStringLiteral("tag-section-heading"));
        heading->setContentsMargins(16, 16, 16, 4);
        heading->setWordWrap(true);
        const ThemeData& theme = Theme::of(this);
        heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
        m_rows->addWidget(heading);
    }
    for (const PlaceTag& tag : m_tags) {
        const QString id = tag.id;
        auto* menu = new PopupMenuButton(MaterialIcons::moreVert, texts.edit(), nullptr);
        menu->setObjectName(QStringLiteral("tag-menu-") + id);
        menu->addEntry(texts.edit(), QStringLiteral("edit"));
        menu->addEntry(texts.deleteTag(), QStringLiteral("delete"));
        // Captures the tag by value, since a reload replaces m_tags while the menu may still be in
        // use.
        menu->setOnSelected([this, tag](const QVariant& value) {
            if (value.toString() == QStringLiteral("edit"))
                runDetached(edit(tag), QStringLiteral("edit tag"));
            else
                runDetached(remove(tag), QStringLiteral("delete tag"));
        });
        m_rows->addWidget(row(
            tag.icon, tag.name, QStringLiteral("select-tag-") + id, m_selected.contains(id),
            [this, id] { toggleTag(id); }, menu));
    }
    // Takes up the spare height so that a short list stays at the top; it is removed with the rows
    // on the next rebuild.
    m_rows->addStretch(1);
}

namespace {

QCoro::Task<QVariant> openTagManager(QWidget* context, TagManagerPage::Options options)
{
    Navigator* navigator = Navigator::of(context);
    // With no navigator the answer is an invalid QVariant, which both openers report as none, just
    // like leaving without Save.
    if (!navigator)
        co_return QVariant();
    co_return co_await navigator->pushPage(
        new TagManagerPage(std::move(options), context), QStringLiteral("tag-manager"));
}

} // namespace

QCoro::Task<std::optional<PlaceFiltersSelection>> chooseTagsAndCollections(
    QWidget* context, TagManagerPage::Options options)
{
    // Overrides whatever the caller set, because the mode decides the type that result() returns
    // and the check below expects.
    options.collectionsMode = true;
    const QVariant answer = co_await openTagManager(context, std::move(options));
    if (answer.metaType() != QMetaType::fromType<PlaceFiltersSelection>())
        co_return std::nullopt;
    co_return answer.value<PlaceFiltersSelection>();
}

QCoro::Task<std::optional<QSet<QString>>> chooseTags(QWidget* context, TagManagerPage::Options options)
{
    options.collectionsMode = false;
    const QVariant answer = co_await openTagManager(context, std::move(options));
    // The type check separates a saved empty set, which means that no tags are wanted, from
    // leaving the page without Save.
    if (answer.metaType() != QMetaType::fromType<QSet<QString>>())
        co_return std::nullopt;
    co_return answer.value<QSet<QString>>();
}

} // namespace orvanta
