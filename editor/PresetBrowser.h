#pragma once

#include "PatchMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VornakiteAudioProcessor;

/** The patch name field of the menu bar. A click lists the patches next to
    the current one (its pack folder, or the cassettes of its folder); the
    bar's previous and next buttons step through the same list. It also opens
    cassette files for the whole editor.

    Thread contract: message thread only; the state tree changes there alone.
*/
class PresetBrowser : public juce::Component,
                      private juce::ValueTree::Listener
{
public:
    PresetBrowser (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~PresetBrowser() override;

    /** Loads a cassette file; an invalid one gives the "Invalid Cassette file"
        alert. A newer format is reported by the processor itself. */
    void openCassetteFile (const juce::File& file);

    /** The patches next to the current one, built afresh from the registry
        or the file system. */
    std::vector<PatchMenuEntry> getPresetList();

    /** The list as a menu: a header, then one item per entry. */
    juce::PopupMenu createPresetMenu (const std::vector<PatchMenuEntry>& list);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
