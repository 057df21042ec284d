#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VornakiteAudioProcessor;

/** One entry of the preset browser's list: the patches next to the current one. */
struct PatchMenuEntry
{
    juce::String name;
    std::function<void()> action;
    juce::String header;
    bool current = false;
};

/** The cascading patch library built from a "Patches" tree of the pack
    registry: packs, folders (when `showFolders`) and patches, the current
    patch ticked along its path. Choosing a patch loads it from its pack.
    Message thread only. */
juce::PopupMenu createPatchMenu (const juce::ValueTree& tree, VornakiteAudioProcessor& processor, bool showFolders);

/** True when the processor's patch is a pack patch that `tree` is or holds. */
bool isCurrentPatchInTree (VornakiteAudioProcessor& processor, const juce::ValueTree& tree);

/** Loads the patch at `path` of the pack `packID` as an undoable pack patch;
    nothing when the pack or the patch cannot be opened. */
void loadPackPatch (VornakiteAudioProcessor& processor, const juce::String& packID, const juce::String& name,
                    const juce::String& path);
