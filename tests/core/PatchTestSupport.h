/*
 * Shared setup for tests that load samples into the processor and compare clip state. PatchFixture
 * extends StateFixture with a "files" folder under base and a processor that is settled, prepared
 * at 48 kHz with 512-sample host blocks, given 10 ms of message delivery and stripped of undo
 * history. Tests drive it with render, which runs processBlock on a short silent block, and with
 * pumpUntil, which alternates renders with message delivery until a condition holds; waitForTrack
 * and loadAndWait build on these. treeClip and engineClip read one clip from the sample tree and
 * from the playing track so the two can be compared.
 */
#pragma once

#include "StateTestSupport.h"

#include "support/AudioFixtures.h"

#include "common/Identifiers.h"
#include "engine/ClipState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace patch_test
{
    using testing_support::measureFrequency;

    // Keeps writeSineWav's argument order (file, frequency, seconds, sample rate) and returns the
    // written file.
    inline juce::File writeSine (const juce::File& file, double frequency, double seconds, double sampleRate = 48000.0)
    {
        return testing_support::writeSineWav (file, frequency, seconds, sampleRate);
    }

    inline SampleLocation fileLocation (const juce::File& file)
    {
        // A file location holding the full path, with the middle field left empty.
        return {SampleLocation::file, {}, file.getFullPathName()};
    }

    /** Data folders of its own, a settled processor and a host buffer to render with. */
    class PatchFixture : public state_test::StateFixture
    {
    protected:
        static constexpr double sampleRate = 48000.0;
        static constexpr int hostBlock = 512;

        void SetUp() override
        {
            StateFixture::SetUp();
            files = base.getChildFile ("files");
            files.createDirectory();
            processor = makeProcessor();
        }

        void TearDown() override
        {
            // The processor is destroyed before the base teardown runs.
            processor.reset();
            StateFixture::TearDown();
        }

        std::unique_ptr<VornakiteAudioProcessor> makeProcessor()
        {
            auto p = std::make_unique<VornakiteAudioProcessor>();
            state_test::settle (*p);
            p->prepareToPlay (sampleRate, hostBlock);
            // Delivers 10 ms of pending messages, then clears undo history so the setup's own
            // changes never appear as undoable steps in a test.
            testing_support::runMessageLoop (10);
            p->getUndoManager().clearUndoHistory();
            return p;
        }

        void render (VornakiteAudioProcessor& p, int numSamples = 32)
        {
            // Sized for every input and output channel at a full host block; avoidReallocating
            // keeps repeated calls from reallocating.
            buffer.setSize (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), hostBlock, false, false, true);
            // A view over the first numSamples of each channel, cleared so the processor gets
            // silent input.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
            view.clear();
            juce::MidiBuffer none;
            p.processBlock (view, none);
        }

        /** Renders and delivers messages until done() holds; false on time-out. */
        bool pumpUntil (VornakiteAudioProcessor& p, const std::function<bool()>& done, int timeoutMs = 5000)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            // The condition is checked before any render, so an already-true condition returns at
            // once; the deadline is only checked between rounds.
            while (!done())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                render (p);
                testing_support::runMessageLoop (3);
            }

            return true;
        }

        /** Waits until the track has the sample of its newest request in use, then lets the announcements run. */
        bool waitForTrack (VornakiteAudioProcessor& p, int track)
        {
            auto& t = p.getTrack (track);
            const bool ok = pumpUntil (p, [&t]
                                       { return !t.isLoading() && (t.isSampleMissing() || t.getLocation().isEmpty() || t.getSampleLoadGeneration() == t.getLoadGeneration()); });
            // One more block and 20 ms of messages let notifications posted after the swap arrive;
            // the result still reflects only the wait.
            render (p);
            testing_support::runMessageLoop (20);
            return ok;
        }

        /** A user's load, waited for. */
        bool loadAndWait (VornakiteAudioProcessor& p, int track, const SampleLocation& location,
                          std::optional<juce::String> name = std::nullopt)
        {
            p.loadSample (track, location, std::move (name));
            return waitForTrack (p, track);
        }

        static ClipState treeClip (VornakiteAudioProcessor& p, int track)
        {
            return ClipState::fromValueTree (p.getSampleTree (track));
        }

        /** The clip as the track plays it (no name override). */
        static ClipState engineClip (VornakiteAudioProcessor& p, int track)
        {
            auto& t = p.getTrack (track);
            // Default-constructed, so the name override keeps its default and only the fields
            // copied below come from the track.
            ClipState s;
            s.location = t.getLocation();
            s.start = t.getStart();
            s.end = t.getEnd();
            s.offset = t.getOffset();
            s.sourceLoopStart = t.getSourceLoopStart();
            s.sourceLoopEnd = t.getSourceLoopEnd();
            s.fadeIn = t.getFadeIn();
            s.fadeOut = t.getFadeOut();
            s.fadeInCurve = t.getFadeInCurve();
            s.fadeOutCurve = t.getFadeOutCurve();
            s.reversed = t.isReversed();
            s.pitch = t.getPitch();
            return s;
        }

        static juce::String stateText (VornakiteAudioProcessor& p)
        {
            return p.getParameterTree().copyState().toXmlString();
        }

        juce::File files;
        std::unique_ptr<VornakiteAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
    };

    // One-line text of every clip field for test failure messages; reversed prints as 0 or 1.
    inline std::string describe (const ClipState& s)
    {
        juce::String text;
        text << s.location.toString() << " start=" << s.start << " end=" << s.end << " offset=" << s.offset
             << " loop=" << s.sourceLoopStart << ".." << s.sourceLoopEnd << " fades=" << s.fadeIn << "," << s.fadeOut
             << " curves=" << s.fadeInCurve << "," << s.fadeOutCurve << " reversed=" << (int) s.reversed
             << " pitch=" << s.pitch << " name=" << s.displayNameOverride;
        return text.toStdString();
    }
} // namespace patch_test
