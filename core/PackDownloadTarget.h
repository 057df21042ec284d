#pragma once

#include "library/DravoPackDownloadHandler.h"

#include <memory>

class DravoPackRegistry;

/** Where the processor's download manager installs packs (the shared
    download folder), and the registry's rescan once a pack is in.

    Thread contract: as DravoPackDownloadHandler says: getInstallFolder on the
    download manager's worker thread (it only makes the folder), packInstalled
    on the message thread. Shared with the manager, whose worker holds it
    while it runs.
*/
class PackDownloadTarget : public DravoPackDownloadHandler
{
public:
    explicit PackDownloadTarget (std::shared_ptr<DravoPackRegistry> registry);

    std::optional<juce::File> getInstallFolder() override;
    void packInstalled (const juce::File& installedFile) override;

private:
    std::shared_ptr<DravoPackRegistry> registry;
};
