#pragma once

#include "library/DravoPackDownloadManager.h"
#include "library/DravoPackInfo.h"

#include <vector>

/** What a catalogue entry means for this computer, and the install button's word for it. */
enum class InstallStatus
{
    install = 0,
    installFullVersion = 1,
    update = 2,
    installed = 3,
    unsupported = 4
};

/**
    One catalogue entry as the downloads page lists it, with its status
    against the installed packs.

    Thread contract: plain value type.
*/
struct DravoPackDownloadRow
{
    DravoPackDownloadManager::CatalogItem item;
    int status = (int) InstallStatus::install;

    InstallStatus getStatus() const noexcept { return (InstallStatus) status; }
    bool isInstallable() const noexcept { return status <= (int) InstallStatus::update; }

    static constexpr const char* presetsPackID = "Dravolune Presets";

    /** The entry's status: unsupported formats, logins, purchases and bad
        versions first, then compared with the first local pack of its identifier. */
    static InstallStatus statusOf (const DravoPackDownloadManager::CatalogItem& item, const std::vector<DravoPackInfo>& installed);

    /** Installable rows first, then the presets pack, then by display name (code points). */
    static bool compareRows (const DravoPackDownloadRow& a, const DravoPackDownloadRow& b);

    static juce::String getStatusText (InstallStatus status);
};
