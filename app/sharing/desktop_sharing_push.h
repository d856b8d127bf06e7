#pragma once

#include "services/sharing_push.h"

#include <functional>
#include <optional>

namespace orvanta {

class PlacesStore;
class PreferencesStore;

// The push intake of this desktop build, where no push channel exists: registration does nothing,
// no target ever arrives and listeners are never told anything. It still exists because the root,
// the home and the nearby consent talk to it.
class DesktopSharingPush : public SharingPush {
public:
    using CurrentUser = std::function<std::optional<QString>()>;
    using LanguageTag = std::function<QString()>;

    DesktopSharingPush(
        PlacesStore* store, PreferencesStore* preferences, CurrentUser currentUser, LanguageTag language);

    bool hasPendingOpen() const override;
    std::optional<SharingPushTarget> pendingTarget() const override;
    void consumeOpen() override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> refresh(bool requestPermission = false) override;
    QCoro::Task<void> detach() override;
    void dispose() override;

    // Would change with every open request for the inbox; it never does here.
    int openCounter() const override { return m_openCounter; }
    quint64 generation() const { return m_generation; }

private:
    [[maybe_unused]] PlacesStore* m_store;
    [[maybe_unused]] PreferencesStore* m_preferences;
    CurrentUser m_currentUser;
    [[maybe_unused]] LanguageTag m_language;
    bool m_registered = false;
    quint64 m_generation = 0;
    std::optional<QString> m_pendingOwner;
    std::optional<QString> m_pendingId;
    QString m_pendingKind;
    int m_openCounter = 0;
};

} // namespace orvanta
