#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The description of one pack file: what its manifest says, where the file
    lies and whether its data is on this computer.

    The pack identifier is the file name without its extension; the manifest
    never sets it. The registry fills availability, inDownloadFolder and
    fileExists when it lists the file.

    Thread contract: plain value type; copies are independent, so a copy may be
    read on any thread.
*/
struct DravoPackInfo
{
    enum class Availability
    {
        local = 0,      // the file is here and was opened
        onlineOnly = 1, // a cloud placeholder whose data is not on this computer
        unavailable = 2 // missing, unreadable or empty file
    };

    juce::String packID;
    juce::String name;
    std::optional<juce::String> developer;
    std::optional<juce::String> version;
    std::optional<juce::URL> url;
    juce::File file;
    std::optional<juce::int64> fileSize;
    int formatVersion = 1;
    bool formatSupported = true;
    bool valid = true;
    Availability availability = Availability::local;
    bool inDownloadFolder = false;
    bool fileExists = false;
    int edition = 0; // the manifest's "edition": 1 marks the light version of the presets pack
};
