#pragma once

#include "PopupLookAndFeel.h"

/** Olive-green menus with dark text, for the delay display's note values.

    Thread contract: message thread only.
*/
class DelayLookAndFeel : public PopupLookAndFeel
{
public:
    DelayLookAndFeel();
};
