#pragma once

#include <QCoroTask>
#include <functional>
#include <optional>

namespace orvanta {

// The gate in front of what needs an account (saving a place, a new collection, an import), without
// a widget. It is shown only while nobody is signed in. An Apple attempt makes it busy (its other
// buttons stay disabled) and always closes it afterwards, answering whether someone is signed in
// then; an e-mail attempt closes it only once someone is, so that the user may try again or cancel.
// A sign-in's failure is the sign-in's own to report: the gate only looks at the outcome.
class HomeSignInGate {
public:
    enum class Method { apple, email };

    struct Options {
        std::function<bool()> signedIn;
        std::function<QCoro::Task<void>()> apple;
        // None without an e-mail sign-in: the gate then offers none.
        std::function<QCoro::Task<void>()> email;
    };

    explicit HomeSignInGate(Options options);

    // Whether the gate must be shown at all.
    bool needed() const { return !m_options.signedIn || !m_options.signedIn(); }
    bool offersEmail() const { return bool(m_options.email); }
    // An Apple attempt runs: nothing else may be pressed until the gate closes.
    bool busy() const { return m_busy; }

    // An attempt by `method` begins (the view shows the gate busy before the sign-in opens).
    void start(Method method);
    // Runs one attempt (started here unless it was); answers what the gate closes with, none while
    // it stays open.
    QCoro::Task<std::optional<bool>> attempt(Method method);

private:
    Options m_options;
    bool m_busy = false;
};

} // namespace orvanta
