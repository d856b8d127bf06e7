#pragma once

#include "toolkit/text_field.h"

namespace orvanta {

// Upper-cases the first letter of a field (the first user-perceived character after any leading
// white space), never later ones, and leaves text alone while an input method is composing it.
class InitialCapitalization : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;
};

} // namespace orvanta
