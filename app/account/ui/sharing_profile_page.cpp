/*
 * Lets the user edit the profile's names, username and discoverable setting, with the photo block
 * above them. The constructor builds the form and starts load(), which fills the fields from the
 * stored row; save() checks the inputs, sends them as one row and closes the page on success.
 * m_busy keeps out a second save and m_failed shows the error line, both applied by refresh(). The
 * photo block talks to the store by itself and takes no part in save().
 */
#include "account/ui/sharing_profile_page.h"

#include "account/sharing_profile.h"
#include "account/ui/profile_photo_section.h"
#include "app_localizations.h"
#include "platform/file_selector.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/settings_body.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

namespace orvanta {

namespace {

// The desktop's image dialog, parented to the page's window while it is open.
ProfilePhotoPicker dialogPicker(QWidget* page)
{
    // The returned picker may be called long after this function ends, so it holds a QPointer,
    // which turns null if the page is destroyed.
    const QPointer<QWidget> owner(page);
    return [owner]() -> QCoro::Task<std::optional<QByteArray>> {
        // A local of the coroutine, so it stays alive across the wait that uses it.
        FileImagePicker picker(desktopFileDialogs(owner));
        co_return co_await pickProfilePhoto(picker);
    };
}

TextField* profileField(int maxLength, QWidget* parent)
{
    auto* field = new TextField(parent);
    field->setMaxLength(maxLength);
    return field;
}

} // namespace

SharingProfilePage::SharingProfilePage(PlacesStore* store, ProfilePhotoPicker picker, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("sharing-profile-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new AppBar(QString(), this);
    layout->addWidget(m_bar);

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // A caller can pass its own picker; an empty one is replaced by the desktop dialog.
    m_photos = new ProfilePhotoSection(store, picker ? std::move(picker) : dialogPicker(this), form);
    column->addWidget(m_photos);

    m_firstName = profileField(kNameLength, form);
    m_firstName->setObjectName(QStringLiteral("profile-first-name"));
    m_firstName->addFormatter(std::make_shared<InitialCapitalization>());
    m_firstNameInput = new LabeledInput(QString(), m_firstName, {}, nullptr, false, form);
    column->addWidget(m_firstNameInput);

    m_lastName = profileField(kNameLength, form);
    m_lastName->setObjectName(QStringLiteral("profile-last-name"));
    m_lastName->addFormatter(std::make_shared<InitialCapitalization>());
    m_lastNameInput = new LabeledInput(QString(), m_lastName, {}, nullptr, false, form);
    column->addWidget(m_lastNameInput);

    // Unlike the two name fields, this one gets no capitalizing formatter, so a username keeps the
    // case it was typed in.
    m_username = profileField(kUsernameLength, form);
    m_username->setObjectName(QStringLiteral("profile-username"));
    m_usernameInput = new LabeledInput(QString(), m_username, {}, nullptr, false, form);
    column->addWidget(m_usernameInput);

    m_switch = new Switch;
    m_switch->setCheckable(true);
    m_discoverableRow = new ListRow;
    m_discoverableRow->setObjectName(QStringLiteral("profile-discoverable-row"));
    m_discoverableRow->setTrailing(m_switch);
    m_switch->setObjectName(QStringLiteral("profile-discoverable"));
    column->addWidget(new SettingsCard(m_discoverableRow, QMargins(16, 8, 16, 8), form));

    m_error = new QLabel(form);
    m_error->setObjectName(QStringLiteral("profile-error"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_save = new AppButton(ButtonVariant::filled, QString(), form);
    m_save->setObjectName(QStringLiteral("profile-save"));
    m_save->setDefault(true);
    column->addWidget(m_save);

    auto* body = new SettingsBody({ form }, this);
    layout->addWidget(body, 1);

    // save() reads m_discoverable and not the switch, so each change by the user is copied there.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) { m_discoverable = on; });
    connect(m_save, &QPushButton::clicked, this, [this] { runDetached(save(), [](std::exception_ptr) {}); });
    // Enter in any field saves, as the button does.
    for (TextField* field : { m_firstName, m_lastName, m_username })
        connect(field, &TextField::submitted, this, [this] {
            // Enter arrives from the field even while the button is disabled, so the button's
            // state is tested here.
            if (m_save->isEnabled())
                runDetached(save(), [](std::exception_ptr) {});
        });

    refreshTexts();
    refresh();
    runDetached(load(), [](std::exception_ptr) {});
}

SharingProfilePage::~SharingProfilePage() = default;

QCoro::Task<void> SharingProfilePage::load()
{
    // The page can be closed while the request runs; the token is taken before the wait and tested
    // before a member is touched again.
    const AliveToken alive = m_alive.token();
    Json row;
    bool failed = false;
    try {
        if (!m_store)
            throw StateError(QStringLiteral("Sign in required"));
        row = co_await m_store->travel(TravelOperation::profile);
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed) {
        m_failed = true;
    } else if (row.is_object()) {
        // A missing value empties its field, and a missing discoverable flag counts as off. An
        // answer that is not an object leaves the form as it is.
        m_firstName->setText(optionalString(row, "first_name").value_or(QString()));
        m_lastName->setText(optionalString(row, "last_name").value_or(QString()));
        m_username->setText(optionalString(row, "username").value_or(QString()));
        m_discoverable = optionalBool(row, "discoverable").value_or(false);
    }
    // Cleared after a failure too, so the form does not stay locked.
    m_busy = false;
    refresh();
}

QCoro::Task<void> SharingProfilePage::save()
{
    if (m_busy)
        co_return;
    // Built before the wait, so the request carries the inputs as they were when saving began,
    // whatever is typed afterwards.
    const std::optional<Json> row
        = sharingProfileRow(m_firstName->text(), m_lastName->text(), m_username->text(), m_discoverable);
    // Refused input returns before m_busy is set: the form stays usable and no request is sent.
    if (!row) {
        if (const AppLocalizations* texts = AppLocalizations::of(this))
            showSnackBar(this, texts->invalidInput());
        co_return;
    }
    m_busy = true;
    // Takes the error line of an earlier attempt away while the new one runs.
    m_failed = false;
    refresh();
    const AliveToken alive = m_alive.token();
    bool failed = false;
    try {
        if (!m_store)
            throw StateError(QStringLiteral("Sign in required"));
        co_await m_store->travel(TravelOperation::saveProfile, *row);
    } catch (...) {
        failed = true;
    }
    // Nothing of the page may be used past this point if it was destroyed during the request.
    if (!alive)
        co_return;
    m_busy = false;
    // A failed save keeps the page open with its inputs, so the user can try again with the same
    // button.
    if (failed) {
        m_failed = true;
        refresh();
        co_return;
    }
    refresh();
    // Shown before close(), while the page is still in its route and can serve as the context.
    if (const AppLocalizations* texts = AppLocalizations::of(this))
        showSnackBar(this, texts->profileSaved());
    close();
}

// Removes the route this page belongs to, found from the widget itself; a page that is not in a
// navigator stays as it is.
void SharingProfilePage::close()
{
    if (Route* route = Navigator::routeOf(this))
        if (Navigator* navigator = route->navigator())
            navigator->removeRoute(route);
}

void SharingProfilePage::refresh()
{
    {
        // Blocked so that the toggled handler runs for the user's changes and not for this update.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_discoverable);
    }
    m_switch->setEnabled(!m_busy);
    m_save->setEnabled(!m_busy);
    m_error->setVisible(m_failed);
}

void SharingProfilePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshTexts();
}

void SharingProfilePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new parent can bring other localizations and another theme within reach, so both are
    // looked up again.
    if (event->type() == QEvent::ParentChange)
        refreshTexts();
}

void SharingProfilePage::refreshTexts()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    // The constructor calls this too, possibly before localizations can be found; the labels then
    // stay empty until a show or parent change.
    if (!texts)
        return;
    m_bar->setTitle(texts->accountProfile());
    m_firstNameInput->label()->setText(texts->firstName());
    m_lastNameInput->label()->setText(texts->lastName());
    m_usernameInput->label()->setText(texts->username());
    m_firstName->input()->setAccessibleName(texts->firstName());
    m_lastName->input()->setAccessibleName(texts->lastName());
    m_username->input()->setAccessibleName(texts->username());
    m_username->setHelperText(texts->usernameRules());
    m_discoverableRow->setTitle(texts->discoverable());
    m_discoverableRow->setSubtitle(texts->discoverableHint());
    m_switch->setAccessibleName(texts->discoverable());
    m_error->setText(texts->operationFailed());
    // The error colour is written into a copy of the label's palette, so its other colours are
    // kept.
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, Theme::of(this).colors.error);
    m_error->setPalette(palette);
    m_save->setText(texts->save());
}

} // namespace orvanta
