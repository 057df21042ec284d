#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <unordered_map>

/** The process-wide cache of interface images read from the resource archive.

    It starts empty and opens no file: images are read on first request by the
    editor's image getter. One object per process, shared by every processor
    and editor alive (getInstance).

    Thread contract: getInstance is safe on any thread; the cache itself is used
    on the message thread only.
*/
class GUIAssets
{
public:
    GUIAssets();

    static std::shared_ptr<GUIAssets> getInstance();

    std::unordered_map<juce::String, juce::Image>& getCache() noexcept { return cache; }

private:
    std::unordered_map<juce::String, juce::Image> cache;

    JUCE_DECLARE_NON_COPYABLE (GUIAssets)
};
