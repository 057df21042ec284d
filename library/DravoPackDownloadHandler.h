#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    What the download manager needs from its owner: where to install packs,
    and who to tell once a pack file has been installed. Its owner
    implements it and shares it with the manager, whose worker holds it while
    it runs (a worker left running after the manager went included).

    Thread contract: getInstallFolder is called on the manager's worker thread
    ("DravoPack Download Manager"); packInstalled on the message thread only.
*/
class DravoPackDownloadHandler
{
public:
    virtual ~DravoPackDownloadHandler() = default;

    /** The folder to install downloaded packs into, created if needed; empty
        when it cannot be made. Called at the start of each download. */
    virtual std::optional<juce::File> getInstallFolder() = 0;

    /** A downloaded pack now lies at installedFile. Called once per file. */
    virtual void packInstalled (const juce::File& installedFile) = 0;
};
