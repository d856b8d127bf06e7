/*
 * Shows the signed-in user's photo record and lets the user replace or delete the photo or change
 * who sees it. The first show event loads the record and subscribes to session changes. The three
 * actions go through runAction(), which locks the block with m_loading, runs the action for the
 * record's owner and loads the record again, so the controls follow the backend's answer rather
 * than the click. refresh() turns m_record, m_loading and m_failed into control states. Each load
 * takes a new generation number, and an answer whose number is no longer current is dropped.
 */
#include "account/ui/profile_photo_section.h"

#include "app_localizations.h"
#include "services/travel_operation.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/profile_avatar.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

namespace orvanta {

namespace {

constexpr char32_t kAddPhotoIcon = 0xe439;
constexpr char32_t kDeletePhotoIcon = 0xe872;

} // namespace

ProfilePhotoSection::ProfilePhotoSection(PlacesStore* store, ProfilePhotoPicker picker, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_picker(std::move(picker))
{
    setObjectName(QStringLiteral("profile-photo-section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("profile-photo-title"));
    layout->addWidget(m_title);

    m_avatar = new AvatarCircle(44, 36, this);
    m_avatar->setObjectName(QStringLiteral("profile-photo-avatar"));
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);

    m_choose = new AppButton(ButtonVariant::outlined, kAddPhotoIcon, QString(), this);
    m_choose->setObjectName(QStringLiteral("profile-photo-choose"));
    m_remove = new AppButton(ButtonVariant::text, kDeletePhotoIcon, QString(), this);
    m_remove->setObjectName(QStringLiteral("profile-photo-remove"));
    layout->addWidget(new ActionGroup({ m_choose, m_remove }, std::nullopt, 120, this));

    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    m_switch = new Switch(this);
    m_switch->setCheckable(true);
    m_visibilityRow = new ListRow(this);
    m_visibilityRow->setObjectName(QStringLiteral("profile-photo-visibility-row"));
    m_visibilityRow->setTrailing(m_switch);
    m_switch->setObjectName(QStringLiteral("profile-photo-visibility"));
    layout->addWidget(m_visibilityRow);

    m_progress = new LinearProgress(this);
    m_progress->setObjectName(QStringLiteral("profile-photo-progress"));
    layout->addWidget(m_progress);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("profile-photo-error"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    // The empty handler hides no failed action: runAction() catches the exception and turns it
    // into m_failed.
    connect(m_choose, &QPushButton::clicked, this,
        [this] { runDetached(choosePhoto(), [](std::exception_ptr) {}); });
    connect(m_remove, &QPushButton::clicked, this,
        [this] { runDetached(removePhoto(), [](std::exception_ptr) {}); });
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool wanted) {
        // The switch shows the record until the backend says otherwise.
        {
            // Without the blocker, setting the switch back would emit toggled again and start a
            // change to the opposite value. Example: the record says hidden and the user switches
            // on; the switch returns to off, changeVisibility(true) runs, and the refresh after
            // the reload turns it on if the record then says visible.
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(shownToOthers(m_record));
        }
        runDetached(changeVisibility(wanted), [](std::exception_ptr) {});
    });
    refreshTexts();
    // m_loading starts true and m_record null, so the progress bar shows and the controls are
    // disabled until the first load ends.
    refresh();
}

ProfilePhotoSection::~ProfilePhotoSection()
{
    // Outdates the number of a load that is still waiting, in addition to the alive token it
    // checks.
    m_generation.next();
}

bool ProfilePhotoSection::canChoose(const Json& record, bool loading)
{
    // Depends on the record naming an owner, not on a photo being there, so a first photo can be
    // chosen too.
    return !loading && optionalString(record, "owner_id").has_value();
}

bool ProfilePhotoSection::hasPhoto(const Json& record)
{
    return optionalString(record, "path").has_value();
}

bool ProfilePhotoSection::shownToOthers(const Json& record)
{
    // A record without the flag counts as hidden from others.
    return optionalBool(record, "visible").value_or(false);
}

void ProfilePhotoSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshTexts();
    // Later shows just renew the texts; loading and subscribing happen once.
    if (m_started)
        return;
    m_started = true;
    runDetached(load(), [](std::exception_ptr) {});
    if (m_store) {
        // The listener holds a token besides this, so a call that arrives after the section is
        // gone does nothing.
        const AliveToken alive = m_alive.token();
        m_subscription = m_store->sessionChanges().listen([this, alive](bool) {
            if (alive)
                sessionChanged();
        });
    }
}

void ProfilePhotoSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        refreshTexts();
}

void ProfilePhotoSection::sessionChanged()
{
    // Cleared before the new load starts, so the previous account's photo and owner id are neither
    // shown nor used for an action meanwhile.
    m_record = nullptr;
    m_loading = true;
    m_failed = false;
    refresh();
    runDetached(load(), [](std::exception_ptr) {});
}

QCoro::Task<void> ProfilePhotoSection::load()
{
    // Taken before the wait: if load 4 is waiting when a session change starts load 5, the answer
    // to 4 no longer has the current number and is dropped below.
    const quint64 generation = m_generation.next();
    const AliveToken alive = m_alive.token();
    std::optional<Json> answer;
    bool failed = false;
    try {
        if (!m_store)
            throw StateError(QStringLiteral("Sign in required"));
        answer = co_await m_store->travel(TravelOperation::profilePhoto);
    } catch (...) {
        failed = true;
    }
    // A dropped load leaves m_loading alone, because the newer load ends it. The alive test comes
    // first, since m_generation is a member and may be gone with the section.
    if (!alive || !m_generation.isCurrent(generation))
        co_return;
    if (failed) {
        m_record = nullptr;
        m_failed = true;
    } else {
        // An answer that is not an object is no failure: the record becomes null, which leaves
        // choosing disabled for want of an owner id.
        m_record = answer->is_object() ? *answer : Json(nullptr);
    }
    m_loading = false;
    refresh();
}

// Takes the action by value, so the closure and its captures live in this coroutine's frame for as
// long as the action waits.
QCoro::Task<void> ProfilePhotoSection::runAction(std::function<QCoro::Task<void>(QString owner)> action)
{
    const std::optional<QString> owner = optionalString(m_record, "owner_id");
    if (m_loading || !owner)
        co_return;
    // Set before the first wait, so a second action returns at the check above even while the
    // picker or a dialog is open.
    m_loading = true;
    m_failed = false;
    refresh();
    const AliveToken alive = m_alive.token();
    bool failed = false;
    try {
        co_await action(*owner);
        // The section can be destroyed while the action waits, and load() uses its members.
        if (!alive)
            co_return;
        // Runs after a cancelled action as well, since that returns normally, and this load is
        // what clears m_loading. It catches its own failures, so failed below means that the
        // action threw.
        co_await load();
    } catch (...) {
        failed = true;
    }
    if (!alive || !failed)
        co_return;
    m_failed = true;
    m_loading = false;
    refresh();
}

QCoro::Task<bool> ProfilePhotoSection::confirm(QString title, QString text, QString confirmLabel)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    auto* dialog = new AppDialog(title);
    dialog->setObjectName(QStringLiteral("profile-photo-dialog"));
    dialog->setText(text);
    dialog->addAction(texts ? texts->cancel() : QStringLiteral("Cancel"), false, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("profile-photo-cancel"));
    dialog->addAction(confirmLabel, true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("profile-photo-confirm"));
    const QVariant answer = co_await showAppDialog(this, dialog);
    // Just a stored bool of true confirms; an empty value or another type counts as a no.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

QCoro::Task<void> ProfilePhotoSection::choosePhoto()
{
    PlacesStore* store = m_store;
    ProfilePhotoPicker picker = m_picker;
    // Captures copies instead of this, so the picker's wait and the upload do not touch the
    // section if it is destroyed meanwhile. The store needs no null test here: without one no
    // record is loaded, so runAction() finds no owner and stops first.
    std::function<QCoro::Task<void>(QString)> action = [store, picker](QString owner) -> QCoro::Task<void> {
        if (!picker)
            co_return;
        const std::optional<QByteArray> photo = co_await picker();
        if (!photo)
            co_return;
        Json arguments = Json::object();
        arguments["user_id"] = toJson(owner);
        arguments["bytes"] = Json::binary(std::vector<std::uint8_t>(photo->begin(), photo->end()));
        co_await store->travel(TravelOperation::saveProfilePhoto, arguments);
    };
    co_await runAction(std::move(action));
}

QCoro::Task<void> ProfilePhotoSection::removePhoto()
{
    PlacesStore* store = m_store;
    const QPointer<ProfilePhotoSection> self(this);
    std::function<QCoro::Task<void>(QString)> action = [store, self](QString owner) -> QCoro::Task<void> {
        // Without texts the question cannot be asked, and then nothing is deleted.
        const AppLocalizations* texts = self ? AppLocalizations::of(self) : nullptr;
        if (!texts)
            co_return;
        const bool confirmed = co_await self->confirm(
            texts->removeProfilePhoto(), texts->profilePhotoRemoveConfirm(), texts->removeProfilePhoto());
        // self is tested again because the section may have been destroyed while the dialog was
        // open.
        if (!confirmed || !self)
            co_return;
        co_await store->travel(TravelOperation::deleteProfilePhoto, Json { { "user_id", toJson(owner) } });
    };
    co_await runAction(std::move(action));
}

QCoro::Task<void> ProfilePhotoSection::changeVisibility(bool visible)
{
    PlacesStore* store = m_store;
    const QPointer<ProfilePhotoSection> self(this);
    std::function<QCoro::Task<void>(QString)> action
        = [store, self, visible](QString owner) -> QCoro::Task<void> {
        // Switching on needs the user's consent first; switching off goes straight to the backend.
        if (visible) {
            const AppLocalizations* texts = self ? AppLocalizations::of(self) : nullptr;
            if (!texts)
                co_return;
            const bool confirmed = co_await self->confirm(texts->profilePhotoConsentTitle(),
                texts->profilePhotoConsentText(), texts->grantProfilePhotoConsent());
            if (!confirmed || !self)
                co_return;
        }
        Json arguments = Json::object();
        arguments["user_id"] = toJson(owner);
        arguments["visible"] = visible;
        co_await store->travel(TravelOperation::profilePhotoVisibility, arguments);
    };
    co_await runAction(std::move(action));
}

void ProfilePhotoSection::refresh()
{
    m_avatar->setPhoto(decodeProfilePhoto(m_record, kDecodeWidth));
    m_choose->setEnabled(canChoose(m_record, m_loading));
    m_remove->setVisible(hasPhoto(m_record));
    m_remove->setEnabled(!m_loading);
    {
        // Blocked, because setChecked() would otherwise emit toggled and send the loaded value
        // back as if the user had changed it.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(shownToOthers(m_record));
    }
    m_switch->setEnabled(!m_loading && hasPhoto(m_record));
    m_progress->setVisible(m_loading);
    m_error->setVisible(m_failed);
}

void ProfilePhotoSection::refreshTexts()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    // Keeps the present labels when no localizations are found; the next show or parent change
    // tries again.
    if (!texts)
        return;
    const ThemeData& theme = Theme::of(this);
    m_title->setText(texts->profilePhotoTitle());
    m_title->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    m_choose->setText(texts->chooseProfilePhoto());
    m_remove->setText(texts->removeProfilePhoto());
    m_hint->setText(texts->profilePhotoPrivateHint());
    m_visibilityRow->setTitle(texts->profilePhotoVisibility());
    m_switch->setAccessibleName(texts->profilePhotoVisibility());
    m_error->setText(texts->operationFailed());
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, theme.colors.error);
    m_error->setPalette(palette);
}

} // namespace orvanta
