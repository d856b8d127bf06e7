#pragma once

#include "account/profile_photo_picker.h"
#include "core/async.h"
#include "core/json.h"
#include "services/places_store.h"

#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace orvanta {

class AvatarCircle;
class LinearProgress;
class ListRow;

// The signed-in user's profile photo block: the photo, choosing and deleting it, and the consent
// that lets other users see it. Everything it does goes to the backend through the store; a change
// of the signed-in account clears it at once and loads the new account's record.
class ProfilePhotoSection : public QWidget {
    Q_OBJECT
public:
    ProfilePhotoSection(PlacesStore* store, ProfilePhotoPicker picker, QWidget* parent = nullptr);
    ~ProfilePhotoSection() override;

    const Json& record() const { return m_record; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }

    // What the controls allow for a record (the decisions behind the block's controls).
    static bool canChoose(const Json& record, bool loading);
    static bool hasPhoto(const Json& record);
    static bool shownToOthers(const Json& record);

    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* removeButton() const { return m_remove; }
    QAbstractButton* visibilitySwitch() const { return m_switch; }
    AvatarCircle* avatar() const { return m_avatar; }

    // The block's actions, as its controls start them.
    QCoro::Task<void> choosePhoto();
    QCoro::Task<void> removePhoto();
    QCoro::Task<void> changeVisibility(bool visible);

    static constexpr int kDecodeWidth = 176;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> load();
    // Runs one action for the owner of the record on screen, then loads the record again.
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>(QString owner)> action);
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel);
    void sessionChanged();
    void refresh();
    void refreshTexts();

    PlacesStore* m_store;
    ProfilePhotoPicker m_picker;
    Json m_record = nullptr;
    bool m_loading = true;
    bool m_failed = false;
    bool m_started = false;
    Generation m_generation;
    StoreSubscription m_subscription;

    QLabel* m_title;
    AvatarCircle* m_avatar;
    QPushButton* m_choose;
    QPushButton* m_remove;
    QLabel* m_hint;
    ListRow* m_visibilityRow;
    QAbstractButton* m_switch;
    LinearProgress* m_progress;
    QLabel* m_error;
    AliveGuard m_alive;
};

} // namespace orvanta
