// A pack archive as the registry's scan meets it in a pack folder: the archive
// gate, the manifest, the folder trees, then every patch, sample and artwork
// entry read through the pack's bounded streams.
#include "FuzzSupport.h"

#include "common/Identifiers.h"
#include "library/DravoPackRegistry.h"

namespace
{
    struct PackScan
    {
        PackScan()
        {
            folder.createDirectory();
            DravoPackRegistry::Environment environment;
            environment.factoryFolder = folder;
            registry = std::make_unique<DravoPackRegistry> (environment);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const juce::File folder = fuzz_support::scratchFolder().getChildFile ("packs");
        std::unique_ptr<DravoPackRegistry> registry;
    };

    void readEveryStream (const DravoPack& pack, const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            if (child.hasType (IDs::Patch))
                pack.createPatchStream (child[IDs::path].toString());
            else if (child.hasType (IDs::Sample))
                pack.createSampleStream (child[IDs::path].toString());
            else
                readEveryStream (pack, child);
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed (see sharedProcessor).
    static auto* logger = new fuzz_support::QuietLogger();
    juce::Logger::setCurrentLogger (logger);
    static auto& scan = *new PackScan();

    scan.folder.getChildFile ("Input.dravopack").replaceWithData (data, size);
    scan.registry->requestScan();

    while (scan.registry->isScanning())
        juce::Thread::sleep (1);

    if (const auto state = scan.registry->getState())
    {
        for (const auto& pack : state->packs)
        {
            readEveryStream (*pack, pack->getPatches());
            readEveryStream (*pack, pack->getSamples());

            for (const auto& [name, index] : pack->getArtwork())
                pack->createArtworkStream (name);
        }
    }

    return 0;
}
