/*
 * Gives the download manager the shared download folder, created first, as the install target, and
 * asks the registry to rescan after each installed pack.
 */
#include "PackDownloadTarget.h"

#include "library/DravoPackRegistry.h"

PackDownloadTarget::PackDownloadTarget (std::shared_ptr<DravoPackRegistry> registryToScan)
    : registry (std::move (registryToScan))
{
}

std::optional<juce::File> PackDownloadTarget::getInstallFolder()
{
    DravoPackRegistry::createDownloadFolder();
    const auto folder = DravoPackRegistry::getDownloadFolder();

    // The result of the create call is not checked; only whether the folder now exists as a
    // directory decides.
    if (folder.isDirectory())
        return folder;

    return std::nullopt;
}

void PackDownloadTarget::packInstalled (const juce::File&)
{
    if (registry != nullptr)
        registry->requestScan();
}
