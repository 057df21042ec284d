#include "DataFolders.h"

namespace
{
    const juce::String makerFolderName{"Halvenmoor"};
    const juce::String productFolderName{"Dravolune"};

    juce::SpinLock overrideLock;
    std::optional<DataFolders::Roots> overrideRoots;
} // namespace

DataFolders::Roots DataFolders::getRoots()
{
    {
        const juce::SpinLock::ScopedLockType lock (overrideLock);

        if (overrideRoots.has_value())
            return *overrideRoots;
    }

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
    const juce::SpinLock::ScopedLockType lock (overrideLock);
    std::swap (overrideRoots, replacement);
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
    exchangeOverride (std::move (previous));
}
