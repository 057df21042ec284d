#pragma once

#include "FileDialog.h"

#include "engine/SampleLocation.h"
#include "engine/TapeTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class VornakiteAudioProcessor;

/** The strip that names a track's sample, shows a progress bar while it
    loads, and on a click offers the track's sample menu: browsing, removal,
    the sample library of the installed packs and the other samples of the
    current sample's folder, cassette or pack folder. With step arrows, its
    ends step through that folder.

    Thread contract: message thread, except the TapeTrack::Listener calls,
    which only post repaints and progress-bar changes through a safe
    reference (markForRepaint, setProgressBarVisible).
*/
class AudioFileNameDisplay : public juce::Component,
                             private TapeTrack::Listener
{
public:
    struct SampleMenuEntry
    {
        juce::String name;
        std::function<void()> action; // empty for the current sample
        bool current = false;
    };

    using SampleList = std::pair<juce::String, std::vector<SampleMenuEntry>>;

    static constexpr const char* sampleFilePatterns = "*.wav;*.aif;*.aiff;*.ogg;*.mp3;*.flac";

    AudioFileNameDisplay (VornakiteAudioProcessor& processor, int track);
    ~AudioFileNameDisplay() override;

    juce::Colour textColour{0xcc000000};
    bool showStepArrows = false;

    /** A menu of one node of the library tree (see the source for the rules). */
    static juce::PopupMenu createSampleMenu (const juce::ValueTree& node, VornakiteAudioProcessor& processor, int track,
                                             bool expandFolders);

    /** What the strip shows: the sample's name, "LOAD SAMPLE . . ." or "*** MISSING ***". */
    juce::String getShownText() const;

    /** The sample menu as a click opens it. */
    juce::PopupMenu createMenu();

    /** The samples of the folder, cassette or pack folder the track's sample
        (or, for an empty track, the last loaded sample) comes from. */
    SampleList getSampleList();

    /** The samples of a cassette, as the browse chooser offers them; the
        locations receive the samples in item order (item id = index + 1). */
    static juce::PopupMenu createCassetteMenu (const juce::File& cassette, std::vector<SampleLocation>& locations);

    /** What the browse chooser does with its result: a cassette opens its
        sample menu, another existing file loads onto the track. */
    void sampleFileChosen (const juce::File& file);

    /** Where the browse chooser opens: the folder of the track's sample (a
        file's, or its cassette's) if it exists, the last sample folder. */
    juce::File getBrowseStartFolder() const;

    /** Steps through the folder list: +1 forward, -1 back. */
    void step (int direction);

    bool isProgressBarShown() const { return progressBar.isVisible(); }

    void markForRepaint();
    void setProgressBarVisible (bool shouldBeVisible);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Opens the browse chooser ("Browse..." in the sample menu). */
    void browseSample();

private:
    void sampleLoadingStarted (TapeTrack&, const juce::String&) override;
    void sampleLoaded (TapeTrack&, bool, bool) override;
    void sampleLoadingFailed (TapeTrack&, const juce::String&) override;
    void displayNameChanged (TapeTrack&) override { markForRepaint(); }

    VornakiteAudioProcessor& processor;
    int trackNumber;
    double progress = -1.0;
    juce::ProgressBar progressBar{progress};
    bool previousPressed = false, nextPressed = false;
    FileDialog fileDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileNameDisplay)
};
