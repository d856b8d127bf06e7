/*
 * Passes a control to the pointer shield and attaches a delayed help hint.
 */
#include "ui/shared/button_help.h"

namespace orvanta {

ButtonHelp::ButtonHelp(const QString& helpText, QWidget* control, QWidget* parent, Clock* clock)
    : WebPointerShield(control, parent)
{
    setObjectName(QStringLiteral("button-help"));
    // A tooltip left here could appear beside the hint.
    control->setToolTip(QString());
    m_hint = HelpHint::attach(control, helpText, HelpHint::Timing { kWaitMs, kLongPressMs, kShowMs }, clock);
}

} // namespace orvanta
