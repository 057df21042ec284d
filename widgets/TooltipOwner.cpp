/*
 * Keeps the owner's bubble: destroyed on hide and with the owner, created or given fresh life on
 * hover.
 */
#include "TooltipOwner.h"

#include "Tooltip.h"

TooltipOwner::~TooltipOwner()
{
    tooltip.reset();
}

void TooltipOwner::hidePopupDisplay()
{
    tooltip.reset();
}

void TooltipOwner::renewBubbleOnHover()
{
    if (!showsTooltipOnHover)
        return;

    if (tooltip == nullptr)
        showPopupDisplay();
    else if (tooltipLife != -1)
        tooltip->startLife (tooltipLife);
}
