/*
 * Measures what reading a sample out of a pack costs compared with reading the same bytes from a
 * plain file. The fixture writes 4 MiB of random bytes both as a plain file and as one sample in a
 * pack written through a scramble callback, then opens and parses that pack. Each benchmark builds
 * its own fixture before its timed loop, so only opening and reading are timed. Every iteration
 * drains the stream in 64 KiB chunks, and bytes processed are iterations times the sample size, so
 * the two throughputs compare directly.
 */
#include "library/DravoPack.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr size_t sampleBytes = 4 * 1024 * 1024;

    struct Fixture
    {
        juce::TemporaryFile folderHolder;
        juce::File folder = folderHolder.getFile();
        juce::File plainFile, packFile;
        std::unique_ptr<DravoPack> pack;

        Fixture()
        {
            folder.createDirectory();
            juce::MemoryBlock bytes (sampleBytes);
            // A fixed seed, so every run writes the same bytes.
            juce::Random random (3);
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());

            plainFile = folder.getChildFile ("Sample.wav");
            plainFile.replaceWithData (bytes.getData(), bytes.getSize());

            // Bytes pass through PackScramble::apply on the way into the pack; openPackSample
            // reads them back through PackScramble::Stream.
            DravoPackWriter writer (2, [] (void* data, size_t size)
                                    { PackScramble::apply (data, size); });
            writer.addManifest ({"Bench", "1.0.0", "Bench", {}});
            writer.addSample ("Sample.wav", bytes);
            packFile = folder.getChildFile ("Bench.dravopack");
            writer.writeTo (packFile);

            DravoPackInfo info;
            info.file = packFile;
            info.fileExists = true;
            pack = std::make_unique<DravoPack> (info);
            // Parsed once here, so createSampleStream in the timed loop finds the sample without
            // parsing again.
            pack->parse (packFile);
        }

        ~Fixture() { folder.deleteRecursively(); }
    };

    void readAll (juce::InputStream& in, juce::HeapBlock<char>& buffer)
    {
        // Stops on exhaustion or on a read that returns nothing or fails, so a stream that never
        // reports exhaustion cannot loop forever.
        while (!in.isExhausted())
            if (in.read (buffer.get(), 65536) <= 0)
                break;
    }

    /** Opening one 4 MiB pack sample and reading it unscrambled, against... */
    void openPackSample (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Fixture fixture;
        juce::HeapBlock<char> buffer (65536);

        for (auto _ : state)
        {
            auto raw = fixture.pack->createSampleStream ("Sample");
            PackScramble::Stream in (std::move (raw));
            readAll (in, buffer);
        }

        // Computed from the sample size, not from counted reads, so a short read would not lower
        // the figure.
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) sampleBytes);
    }

    /** ...against reading the same bytes from a plain file. */
    void readPlainFile (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Fixture fixture;
        juce::HeapBlock<char> buffer (65536);

        for (auto _ : state)
        {
            juce::FileInputStream in (fixture.plainFile);
            readAll (in, buffer);
        }

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) sampleBytes);
    }
} // namespace

BENCHMARK (openPackSample)->Unit (benchmark::kMillisecond);
BENCHMARK (readPlainFile)->Unit (benchmark::kMillisecond);
