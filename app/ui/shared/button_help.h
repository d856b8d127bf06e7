#pragma once

#include "core/clock.h"
#include "toolkit/help_hint.h"
#include "ui/shared/web_pointer_shield.h"

namespace orvanta {

// Explains a control with a help text that shows only after a long press of 3.1 s, or after the
// pointer rests on it for 3 s, and stays 5 s; taps reach the control as usual.
class ButtonHelp : public WebPointerShield {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 3100;
    static constexpr int kWaitMs = 3000;
    static constexpr int kShowMs = 5000;

    ButtonHelp(const QString& helpText, QWidget* control, QWidget* parent = nullptr, Clock* clock = nullptr);

    HelpHint* hint() const { return m_hint; }

private:
    HelpHint* m_hint;
};

} // namespace orvanta
