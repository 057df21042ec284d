/*
 * Resolves every folder from three roots, taken from an installed override when there is one and
 * from the platform otherwise. The override lives in one heap object behind a spin lock: getRoots
 * copies the roots out under the lock, and exchangeOverride swaps a new optional in under the same
 * lock and returns the one it replaced. ScopedOverride builds on that swap. Its constructor keeps
 * what it replaced and its destructor puts it back, so nested overrides unwind in reverse order.
 */
#include "DataFolders.h"

namespace
{
    constexpr const char* makerFolderName = "Halvenmoor";
    constexpr const char* productFolderName = "Dravolune";

    /** The override's roots. Never destroyed: a worker left behind (a
        recovery's, the recovered recordings') may ask for a folder as the
        process's static objects go. */
    struct DataFoldersOverride
    {
        juce::SpinLock lock;
        std::optional<DataFolders::Roots> roots;

        static DataFoldersOverride& get()
        {
            static auto* instance = new DataFoldersOverride();
            return *instance;
        }
    };
} // namespace

DataFolders::Roots DataFolders::getRoots()
{
    {
        auto& installed = DataFoldersOverride::get();
        const juce::SpinLock::ScopedLockType lock (installed.lock);

        // The roots are copied while the lock is held, so a concurrent exchange cannot change them
        // halfway through the copy.
        if (installed.roots.has_value())
            return *installed.roots;
    }

    // The platform lookup happens after the lock is released, so the lock covers only the optional
    // check and the copy.
    return getPlatformRoots();
}

DataFolders::Roots DataFolders::getPlatformRoots()
{
    return {juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
            juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
            juce::File::getSpecialLocation (juce::File::userMusicDirectory)};
}

juce::File DataFolders::getSharedDataFolder()
{
    return getRoots().commonApplicationData.getChildFile (makerFolderName).getChildFile (productFolderName);
}

juce::String DataFolders::getSharedDataFolderPath()
{
    return getSharedDataFolder().getFullPathName() + juce::File::getSeparatorString();
}

juce::File DataFolders::getUserDataFolder()
{
    return getRoots().userApplicationData.getChildFile (makerFolderName).getChildFile (productFolderName);
}

juce::File DataFolders::getPreferencesFile()
{
    return getUserDataFolder().getChildFile ("Dravolune.prefs");
}

juce::File DataFolders::getDravopacksFolder()
{
    return getUserDataFolder().getChildFile ("Dravopacks");
}

juce::File DataFolders::getResourceArchiveFile()
{
    return getSharedDataFolder().getChildFile ("Resources.dat");
}

juce::File DataFolders::getRecordingsFolder()
{
    return getRoots().userMusic.getChildFile (productFolderName).getChildFile ("Recordings");
}

juce::File DataFolders::getCassettesFolder()
{
    return getRoots().userMusic.getChildFile (productFolderName).getChildFile ("Cassettes");
}

std::optional<DataFolders::Roots> DataFolders::exchangeOverride (std::optional<Roots> replacement)
{
    auto& installed = DataFoldersOverride::get();
    const juce::SpinLock::ScopedLockType lock (installed.lock);
    // After the swap, replacement holds what was installed before, which is empty when no override
    // was installed.
    std::swap (installed.roots, replacement);
    return replacement;
}

DataFolders::ScopedOverride::ScopedOverride (Roots replacement)
    : previous (exchangeOverride (std::move (replacement)))
{
}

DataFolders::ScopedOverride::ScopedOverride (const juce::File& base)
    : ScopedOverride (Roots{base.getChildFile ("common"), base.getChildFile ("user"), base.getChildFile ("music")})
{
}

DataFolders::ScopedOverride::~ScopedOverride()
{
    // For example, if A is installed and B is constructed, B keeps A and restores it here. If
    // nothing was installed before B, restoring the empty optional makes getRoots fall back to the
    // platform roots.
    exchangeOverride (std::move (previous));
}
