#pragma once

#include <juce_core/juce_core.h>

/**
    Node types and property names of the pack content trees ("Patches" and
    "Samples", each a tree of "Folder" nodes with "Patch" or "Sample" nodes),
    shared by the packs, the registry's merged trees and their readers.
*/
namespace PackIDs
{
    inline const juce::Identifier Patches{"Patches"};
    inline const juce::Identifier Samples{"Samples"};
    inline const juce::Identifier Folder{"Folder"};
    inline const juce::Identifier Patch{"Patch"};
    inline const juce::Identifier Sample{"Sample"};

    inline const juce::Identifier id{"id"};
    inline const juce::Identifier folderName{"folderName"};
    inline const juce::Identifier name{"name"};
    inline const juce::Identifier filename{"filename"};
    inline const juce::Identifier path{"path"};
    inline const juce::Identifier entry{"entry"};
    inline const juce::Identifier packID{"packID"};
    inline const juce::Identifier formatVersion{"formatVersion"};
    inline const juce::Identifier isFormatSupported{"isFormatSupported"};
} // namespace PackIDs
