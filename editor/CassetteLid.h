#pragma once

#include "widgets/FileDialog.h"
#include "widgets/PanelImage.h"
#include "widgets/SampleDropOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VornakiteAudioProcessor;

/** The shine of the cassette lid over the artwork, and the artwork's control:
    a click on its left half steps to the previous built-in artwork, on its
    right half to the next; a right click offers to browse for a picture of
    one's own (442 x 282 PNG), as does dropping one on the lid.

    Thread contract: message thread only.
*/
class CassetteLid : public PanelImage,
                    public juce::FileDragAndDropTarget
{
public:
    explicit CassetteLid (VornakiteAudioProcessor& processor);

    /** The built-in artwork (1 to 15) a click on the lid chooses from the
        current artwork location: the next one on the right half, the previous
        one on the left, wrapping, from the number clamped to 1 to 15 (see
        PresetArtwork); any other location (a user picture) gives 1. */
    static int stepArtwork (const juce::String& location, bool forward);

    /** Takes a picture the user chose or dropped: sets it as the artwork when it
        is a 442 x 282 picture of at most 8 MB, else tells the user. Returns
        whether it was taken. The chooser's result comes here too, and only
        the chooser remembers the folder. */
    bool loadCustomArtwork (const juce::File& file);

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { dropHighlight.setHighlighted (true); }
    void fileDragExit (const juce::StringArray&) override { dropHighlight.setHighlighted (false); }
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    void browse();

    VornakiteAudioProcessor& processor;
    SampleDropOverlay dropHighlight;
    FileDialog fileDialog;
};
