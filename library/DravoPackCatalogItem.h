#pragma once

#include <juce_core/juce_core.h>

/**
    One pack offered by the online catalogue, as the catalogue document
    describes it. The download manager names it
    `DravoPackDownloadManager::CatalogItem`.

    Thread contract: plain copyable value type; a copy may be read on any
    thread.
*/
struct DravoPackCatalogItem
{
    juce::String id;
    juce::String packID; // the identifier the pack has once installed
    juce::String displayName;
    juce::String developer;
    juce::String version;  // a semantic version text
    juce::String fileName; // the file name the server suggests
    juce::String sha256;   // hexadecimal digest, any letter case
    juce::String description;
    juce::URL downloadUrl;
    juce::URL websiteUrl;
    juce::int64 sizeBytes = 0; // 0 when the catalogue gives no size
    int formatVersion = 1;
    bool requiresLogin = false;    // only for signed-in users: this program cannot fetch it
    bool requiresPurchase = false; // sold, not free: this program cannot fetch it
};
