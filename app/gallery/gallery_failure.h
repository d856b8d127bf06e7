#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace orvanta {

class AppLocalizations;

// What a failed gallery analysis tells the user, and the detail its activity record carries.
class GalleryFailure {
public:
    enum Kind { timeout, quota, session, startLimit, unavailable };

    explicit GalleryFailure(Kind kind = unavailable)
        : kind(kind)
    { }

    Kind kind;

    // First match wins: time-outs, network failures of the sign-in, other sign-in failures, the
    // backend's start limit and expired tokens, then edge-function statuses; anything else is
    // `unavailable`.
    static GalleryFailure fromError(const std::exception_ptr& error);

    QString detail() const;
    QString message(const AppLocalizations& texts) const;

    bool operator==(const GalleryFailure&) const = default;
};

// The platform's notice of work that goes on in the background. Linux desktops have no such
// notice and never end a program's background work, so every operation is empty and the suspend
// action is kept but never called.
class GalleryBackground {
public:
    void begin(const QString&, const QString&, int) { }
    void progress(int, int, const QString&) { }
    void end() { }
    void setSuspendAction(std::function<void()> action) { m_suspend = std::move(action); }

private:
    std::function<void()> m_suspend;
};

} // namespace orvanta
