// A dropped file's name, as the framework's drop code hands it over: the URI
// percent-decoded into raw bytes, copied into a string unchecked. The drop
// targets (the lid, the track strips and lanes, the editor's cassette drop,
// the pack folders list) check it before it becomes a file; a sample location
// must be safe on it even unchecked.
#include "FuzzSupport.h"

#include "common/StrictUtf8.h"
#include "engine/SampleLocation.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The drop code's string ends at the first zero byte.
    std::vector<char> bytes (data, data + size);
    bytes.push_back (0);
    const auto* start = bytes.data();
    const juce::String name (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + std::strlen (start)));

    // Unchecked, as a caller might hand it over.
    SampleLocation (SampleLocation::file, {}, name).getDisplayName();
    SampleLocation (SampleLocation::patch, name, name).toString();
    SampleLocation::fromString (name).getDisplayName();

    // Checked, as the drop targets do, then made a file.
    if (StrictUtf8::isValid (name) && juce::File::isAbsolutePath (name))
    {
        const juce::File file (name);
        const SampleLocation location (SampleLocation::file, {}, file.getFullPathName());
        SampleLocation::fromString (location.toString()).getDisplayName();
        file.hasFileExtension ("png");
        file.getFileExtension();
    }

    return 0;
}
