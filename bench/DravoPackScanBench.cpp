#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr int numPacks = 200;

    /** 200 small packs: a manifest, eight patches in two folders, eight short samples, one image. */
    void writeSmallPacks (const juce::File& folder)
    {
        juce::MemoryBlock sample (4096, true);
        const juce::String patchText ("<Vornakite stateFormatVersion=\"2\"/>");
        const juce::MemoryBlock patch (patchText.toRawUTF8(), patchText.getNumBytesAsUTF8());

        for (int p = 0; p < numPacks; ++p)
        {
            DravoPackWriter writer (2, [] (void* data, size_t size)
                                    { PackScramble::apply (data, size); });
            writer.addManifest ({"Pack " + juce::String (p), "1.0." + juce::String (p), "Bench", {}});

            for (int i = 0; i < 8; ++i)
            {
                writer.addPatch ((i < 4 ? "Bass/" : "Keys/") + juce::String (i) + ".dravo", patch);
                writer.addSample ("Drums/Hit " + juce::String (i) + ".wav", sample);
            }

            writer.addArtwork ("Cover.png", sample);
            writer.writeTo (folder.getChildFile ("Pack " + juce::String (p) + ".dravopack"));
        }
    }

    /** One full registry scan of a folder of 200 small packs. The counter "per_pack"
        is the scan time divided among the packs. */
    void scan200SmallPacks (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto folder = juce::File::createTempFile ("dravopack-bench");
        folder.createDirectory();
        writeSmallPacks (folder);

        DravoPackRegistry::Environment environment;
        environment.factoryFolder = folder;
        DravoPackRegistry registry (environment);

        for (auto _ : state)
        {
            registry.requestScan();

            while (registry.isScanning())
                juce::Thread::sleep (1);
        }

        if (registry.getPackInfos().size() != (size_t) numPacks)
            state.SkipWithError ("not every pack was registered");

        state.counters["per_pack"] = benchmark::Counter ((double) state.iterations() * numPacks,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        folder.deleteRecursively();
    }

    /** One pack whose patches lie in state.range (0) folders: each entry opens two
        new ones ("Patches/A<i>/B/p.dravo"), so that 65,535 folders fit in a zip's
        65,535 entries. */
    void writeFolderPack (const juce::File& file, int numFolders)
    {
        const juce::String patchText ("<Vornakite stateFormatVersion=\"2\"/>");
        const juce::MemoryBlock patch (patchText.toRawUTF8(), patchText.getNumBytesAsUTF8());
        DravoPackWriter writer (2, [] (void* data, size_t size)
                                { PackScramble::apply (data, size); });
        writer.addManifest ({"Folders", "1.0.0", "Bench", {}});

        for (int folders = 0, i = 0; folders < numFolders; ++i)
        {
            const auto twoMore = numFolders - folders >= 2;
            writer.addEntry ("Content/Patches/A" + juce::String (i) + (twoMore ? "/B/p.dravo" : "/p.dravo"), patch,
                             DravoPackWriter::Compression::stored);
            folders += twoMore ? 2 : 1;
        }

        writer.writeTo (file);
    }

    /** A full registry scan of one pack with 4,096 to 65,535 folders. The scan is
        linear in its folders: the fitted complexity is O(N), and 65,535 folders
        take well under a second. */
    void scanPackWithManyFolders (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto folder = juce::File::createTempFile ("dravopack-bench-folders");
        folder.createDirectory();
        const auto numFolders = (int) state.range (0);
        writeFolderPack (folder.getChildFile ("Folders.dravopack"), numFolders);

        DravoPackRegistry::Environment environment;
        environment.factoryFolder = folder;
        DravoPackRegistry registry (environment);

        for (auto _ : state)
        {
            registry.requestScan();

            while (registry.isScanning())
                juce::Thread::sleep (1);
        }

        if (registry.getPack ("Folders") == nullptr)
            state.SkipWithError ("the pack was not registered");

        state.SetComplexityN (numFolders);
        folder.deleteRecursively();
    }
} // namespace

BENCHMARK (scan200SmallPacks)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (scanPackWithManyFolders)->Arg (4096)->Arg (8192)->Arg (16384)->Arg (32768)->Arg (65535)->Unit (benchmark::kMillisecond)->UseRealTime()->Complexity (benchmark::oN);
