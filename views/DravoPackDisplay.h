#pragma once

#include "OverlayPage.h"

class VornakiteAudioProcessor;
class RecordingWarningBlinker;

/** A screen page of the main area; its content is drawn on the screen
    background. Shown and hidden by the main area from the processor's
    overlay page.

    Thread contract: message thread only.
*/
class DravoPackDisplay : public OverlayPage
{
public:
    explicit DravoPackDisplay (VornakiteAudioProcessor&)
        : OverlayPage ("DravoPackDisplay")
    {
    }

    /** Which of the pack pages shows (the processor's overlay page number). */
    void showPage (int newPage)
    {
        page = newPage;
        repaint();
    }
    int getPage() const noexcept { return page; }

private:
    int page = 0;
};
