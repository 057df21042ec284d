#pragma once

#include "OverlayPage.h"

class VornakiteAudioProcessor;
class RecordingWarningBlinker;

/** A screen page of the main area; its content is drawn on the screen
    background. Shown and hidden by the main area from the processor's
    overlay page.

    Thread contract: message thread only.
*/
class AssignOutputsComponent : public OverlayPage
{
public:
    explicit AssignOutputsComponent (VornakiteAudioProcessor&)
        : OverlayPage ("AssignOutputsComponent")
    {
    }
};
