#pragma once

// Shared by the libFuzzer harnesses: each reads one kind of outside input
// through the same entry the program uses, so that the sanitizers see every
// path those bytes can take.

#include "FuzzDecodeCap.h"
#include "common/DataFolders.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// libFuzzer's entry, defined by each harness.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzz_support
{
    /** A folder of its own in the temporary folder, removed with all it holds
        as the process ends through exit() (as libFuzzer ends a run, and a
        harness that reports a finding does not: its inputs stay beside it). */
    struct ScratchFolder
    {
        ScratchFolder()
        {
            folder.createDirectory();
        }

        ~ScratchFolder()
        {
            // A worker of the processor that is never destroyed may still
            // write there as the process ends: what it makes while the folder
            // goes is taken on a second pass.
            std::error_code error;

            for (int pass = 0; pass < 2 && std::filesystem::exists (path, error); ++pass)
                std::filesystem::remove_all (path, error);
        }

        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("dravolune-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
        const std::string path = folder.getFullPathName().toStdString();
    };

    /** A folder of its own for the whole run, the program's data folders inside it. */
    inline const juce::File& scratchFolder()
    {
        static const ScratchFolder scratch;
        static DataFolders::ScopedOverride folders (scratch.folder.getChildFile ("data"));
        return scratch.folder;
    }

    /** Writes the input to a file that the reader under test opens. */
    inline juce::File writeInput (const char* name, const uint8_t* data, size_t size)
    {
        const auto file = scratchFolder().getChildFile (name);
        file.replaceWithData (data, size);
        return file;
    }
} // namespace fuzz_support

#include "core/StateDocument.h"
#include "core/VornakiteAudioProcessor.h"
#include "engine/recovery/RecordingRecovery.h"

#include <cstdio>
#include <cstdlib>
#include <juce_events/juce_events.h>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace fuzz_support
{
    /** Swallows the program's log lines, so a run prints only its findings. */
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    /** Runs the message loop until done() holds, at most timeoutMs. */
    template <typename Done>
    bool pumpUntil (Done&& done, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /** One processor for the whole run (making one per input is slow), prepared,
        with its first pack scan done, on this thread as its message thread. */
    struct SharedProcessor
    {
        SharedProcessor()
        {
            scratchFolder();
            juce::Logger::setCurrentLogger (&logger);

            // Nothing of the machine's own recordings is recovered into the
            // run's throwaway home.
            RecordingRecovery::setAutomaticStartEnabled (false);
            processor = std::make_unique<VornakiteAudioProcessor>();
            processor->prepareToPlay (48000.0, 512);
            pumpUntil ([this]
                       { auto* r = processor->getPackRegistry(); return r != nullptr && r->hasScanResult() && ! r->isScanning(); });
            processor->getStateInformation (baseline);
        }

        /** Back to the state it started with, so that inputs do not pile up in it. */
        void reset()
        {
            processor->setStateInformation (baseline.getData(), (int) baseline.getSize());
            processor->getUndoManager().clearUndoHistory();
        }

        /** Lets pending work (a state waiting for the message thread) finish, bounded. */
        void settle()
        {
            pumpUntil ([this]
                       { return !processor->hasPendingState(); },
                       2000);
        }

        /** What the host gets back must read again: abort (a finding) when it does not. */
        void checkSavedStateReadsAgain()
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);

            if (saved.getSize() > 0 && StateDocument::fromBinary (saved.getData(), (int) saved.getSize()) == nullptr)
            {
                std::fprintf (stderr, "the plug-in saved a state it refuses to read (%d bytes)\n", (int) saved.getSize());
                std::abort();
            }
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
        std::unique_ptr<VornakiteAudioProcessor> processor;
        juce::MemoryBlock baseline;
    };

    /** Never destroyed: the run ends with exit(), and a processor torn down
        among other static objects would only report on the teardown. */
    inline SharedProcessor& sharedProcessor()
    {
        static auto* shared = new SharedProcessor();
        return *shared;
    }
} // namespace fuzz_support
