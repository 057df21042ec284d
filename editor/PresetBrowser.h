#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VornakiteAudioProcessor;

/** The patch name field of the menu bar with its lists. It opens cassette
    files for the whole editor.

    Thread contract: message thread only.
*/
class PresetBrowser : public juce::Component
{
public:
    explicit PresetBrowser (VornakiteAudioProcessor& processor);

    /** Loads a cassette file; an invalid one gives the "Invalid Cassette file"
        alert. A newer format is reported by the processor itself. */
    void openCassetteFile (const juce::File& file);

private:
    VornakiteAudioProcessor& processor;
};
