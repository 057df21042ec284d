/*
 * Rates one catalogue entry against the installed packs, orders the rows for the list, and names
 * the install button's text for each status.
 */
#include "DravoPackDownloadRow.h"

#include "library/SemanticVersion.h"

#include <algorithm>

InstallStatus DravoPackDownloadRow::statusOf (const DravoPackDownloadManager::CatalogItem& item,
                                              const std::vector<DravoPackInfo>& installed)
{
    // Unsupported is checked before anything else, so an entry that needs a login, a purchase, a
    // format above 2 or a valid version stays unsupported even when installed.
    if (item.formatVersion > 2 || item.requiresLogin || item.requiresPurchase || (item.version.isNotEmpty() && !isValidVersion (item.version)))
        return InstallStatus::unsupported;

    // Only copies with local availability count as installed.
    const auto local = std::find_if (installed.begin(), installed.end(), [&item] (const DravoPackInfo& pack)
                                     { return pack.packID == item.packID && pack.availability == DravoPackInfo::Availability::local; });

    if (local == installed.end())
        return InstallStatus::install;

    if (local->edition == 1 && item.packID == presetsPackID)
        return InstallStatus::installFullVersion;

    // An update is reported when the local copy has no version, or when compareVersions returns 1
    // for the catalogue version against the local one. An entry without a version rates as
    // installed.
    if (item.version.isNotEmpty())
        if (!local->version.has_value() || compareVersions (item.version, *local->version) == std::optional<int> (1))
            return InstallStatus::update;

    return InstallStatus::installed;
}

bool DravoPackDownloadRow::compareRows (const DravoPackDownloadRow& a, const DravoPackDownloadRow& b)
{
    // Installable rows come first, then the presets pack, then the rest by display name.
    if (a.isInstallable() != b.isInstallable())
        return a.isInstallable();

    const bool aPresets = a.item.packID == presetsPackID, bPresets = b.item.packID == presetsPackID;

    if (aPresets != bPresets)
        return aPresets;

    return a.item.displayName.compare (b.item.displayName) < 0;
}

juce::String DravoPackDownloadRow::getStatusText (InstallStatus status)
{
    switch (status)
    {
        case InstallStatus::install:
            return "Install Dravopack";
        case InstallStatus::installFullVersion:
            return "Install Full Version";
        case InstallStatus::update:
            return "Update Dravopack";
        case InstallStatus::installed:
            return "Installed";
        case InstallStatus::unsupported:
            break;
    }

    return "Unsupported";
}
