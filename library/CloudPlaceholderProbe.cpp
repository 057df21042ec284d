/*
 * Decides from the file's Windows attributes alone, without opening it, so no download starts;
 * other platforms always answer false.
 */
#include "CloudPlaceholderProbe.h"

#if JUCE_WINDOWS
#include <windows.h>
#endif

bool CloudPlaceholderProbe::isPlaceholder (const juce::File& file)
{
#if JUCE_WINDOWS
    // Offline, recall on open, recall on data access.
    constexpr DWORD placeholderAttributes = 0x1000 | 0x40000 | 0x400000;
    const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
    // A path whose attributes cannot be read counts as no placeholder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & placeholderAttributes) != 0;
#else
    juce::ignoreUnused (file);
    return false;
#endif
}
