#pragma once

#include "account/profile_photo_picker.h"
#include "core/async.h"
#include "core/json.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace orvanta {

class AppBar;
class LabeledInput;
class ListRow;
class PlacesStore;
class ProfilePhotoSection;
class TextField;

// "Account details": the names, username and discoverability other users see, with the profile
// photo block above them. Save checks and normalises the input, stores it as one upsert and closes
// the page; a failure keeps the page open with what was typed.
class SharingProfilePage : public QWidget {
    Q_OBJECT
public:
    // `picker` none: the desktop's image dialog, through pickProfilePhoto.
    explicit SharingProfilePage(
        PlacesStore* store, ProfilePhotoPicker picker = {}, QWidget* parent = nullptr);
    ~SharingProfilePage() override;

    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    bool discoverable() const { return m_discoverable; }

    TextField* firstNameField() const { return m_firstName; }
    TextField* lastNameField() const { return m_lastName; }
    TextField* usernameField() const { return m_username; }
    QAbstractButton* discoverableSwitch() const { return m_switch; }
    QPushButton* saveButton() const { return m_save; }
    ProfilePhotoSection* photoSection() const { return m_photos; }

    // What Save does.
    QCoro::Task<void> save();

    static constexpr int kNameLength = 60;
    static constexpr int kUsernameLength = 30;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> load();
    void refresh();
    void refreshTexts();
    void close();

    PlacesStore* m_store;
    bool m_busy = true;
    bool m_failed = false;
    bool m_discoverable = false;

    AppBar* m_bar;
    ProfilePhotoSection* m_photos;
    LabeledInput* m_firstNameInput;
    LabeledInput* m_lastNameInput;
    LabeledInput* m_usernameInput;
    TextField* m_firstName;
    TextField* m_lastName;
    TextField* m_username;
    ListRow* m_discoverableRow;
    QAbstractButton* m_switch;
    QLabel* m_error;
    QPushButton* m_save;
    AliveGuard m_alive;
};

} // namespace orvanta
