// Recording through the built bundle as a Linux host drives it: the instance
// made on the host's thread (the plug-in's messages run on a thread of the
// wrapper's own until an editor attaches the host's run loop), the audio on a
// thread of the host's, four armed tracks on four input buses. One take
// started in an offline render, one with the editor open, one with the editor
// closed half-way: each lands on every track whole, every block captured.

#include "HostedPlugin.h"
#include "support/MessageLoop.h"
#include "support/RecordingFaults.h"

// After the test framework: Xlib's macros (None, ...) would break it.
#include "HostedEditorWindow.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace
{
    constexpr double takeHostRate = 48000.0;
    constexpr int takeHostBlock = 512;

    /** The input of a track's bus: a rising chirp of its own, right channel at half level. */
    float takeHostInput (int track, juce::int64 index, int channel)
    {
        const auto t = static_cast<double> (index) / takeHostRate;
        const auto phase = juce::MathConstants<double>::twoPi * ((200.0 + 150.0 * track) * t + 60.0 * t * t);
        return static_cast<float> ((channel == 0 ? 0.4 : 0.2) * std::sin (phase));
    }

    /** The host's audio thread: renders the blocks the test allows, with the
        four inputs fed and one MIDI key (pressed and released) when asked. */
    struct TakeHostAudio
    {
        explicit TakeHostAudio (juce::AudioPluginInstance& p)
            : plugin (p)
            , buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), takeHostBlock)
        {
            midi.ensureSize (256);
            thread = std::thread ([this]
                                  { run(); });
        }

        ~TakeHostAudio()
        {
            running = false;
            thread.join();
        }

        /** Renders `n` blocks more, turning the message loop meanwhile. */
        bool render (int n)
        {
            const auto target = blocks.load() + n;
            budget = target;
            return testing_support::pumpUntil ([&]
                                               { return blocks.load() >= target; },
                                               60000);
        }

        /** Renders while `done` does not hold yet (bounded). */
        template <typename Condition>
        bool renderUntil (Condition&& done)
        {
            const auto end = juce::Time::getMillisecondCounter() + 60000;

            while (!done())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                render (2);
                testing_support::runMessageLoop (5);
            }

            return true;
        }

        /** The key goes out in the next block; returns the input index there. */
        juce::int64 pressKey (int note)
        {
            key = note;
            render (1);
            return keyInputIndex.load();
        }

        void run()
        {
            while (running.load())
            {
                if (blocks.load() >= budget.load())
                {
                    std::this_thread::yield();
                    continue;
                }

                if (plugin.isNonRealtime() != offline.load())
                    plugin.setNonRealtime (offline.load());

                buffer.clear();

                for (int bus = 0; bus < 4; ++bus)
                    for (int ch = 0; ch < 2; ++ch)
                        if (const auto index = plugin.getChannelIndexInProcessBlockBuffer (true, bus, ch); index >= 0 && index < buffer.getNumChannels())
                            for (int i = 0; i < takeHostBlock; ++i)
                                buffer.setSample (index, i, takeHostInput (bus + 1, inputIndex + i, ch));

                midi.clear();

                if (const auto note = key.exchange (-1); note >= 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 64);
                    keyInputIndex = inputIndex;
                }

                plugin.processBlock (buffer, midi);
                inputIndex += takeHostBlock;
                ++blocks;
            }
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        juce::int64 inputIndex = 0; // audio thread
        std::atomic<juce::int64> keyInputIndex{0};
        std::atomic<int> key{-1}, blocks{0}, budget{0};
        std::atomic<bool> running{true};
        std::atomic<bool> offline{false}; // the host's render mode, applied between blocks
        std::thread thread;
    };

    using TakeHostEditor = hosted_window::EditorWindow;

    juce::AudioProcessorParameter* takeHostParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : HostedPlugin::ownParameters (plugin))
            if (p->getName (64) == name)
                return p;

        ADD_FAILURE() << name;
        return nullptr;
    }

    /** The take file each track's clip plays now (empty when none). */
    std::array<juce::File, 4> takeHostClipFiles (juce::AudioPluginInstance& plugin)
    {
        std::array<juce::File, 4> files;
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;

        if (component == nullptr)
            return files;

        juce::MemoryBlock own;
        own.fromBase64Encoding (component->getAllSubText());
        auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        auto* tracks = xml != nullptr ? xml->getChildByName ("Tracks") : nullptr;

        if (tracks == nullptr)
            return files;

        for (auto* track : tracks->getChildIterator())
        {
            const auto number = track->getIntAttribute ("number");
            auto* clip = track->getChildByName ("Sample");
            const auto location = clip != nullptr ? clip->getStringAttribute ("location") : juce::String();

            if (number >= 1 && number <= 4 && location.startsWith ("file://"))
                files[(size_t) number - 1] = juce::File (location.fromFirstOccurrenceOf ("file://", false, false));
        }

        return files;
    }

    juce::AudioBuffer<float> takeHostRead (const juce::File& file)
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    /**
        Checks that a track's take holds the pass recorded from input index
        `from` to `to` whole: from 0.3 s in to 0.3 s before the pass's end,
        every sample is the track's input, each stretch following the one
        before (a block the capture missed would shift or break it).
    */
    void expectWholePass (const juce::File& take, int track, juce::int64 from, juce::int64 to)
    {
        SCOPED_TRACE ("track " + juce::String (track) + ", " + take.getFileName());
        const auto audio = takeHostRead (take);
        const auto passSamples = (int) (to - from);
        ASSERT_GE (audio.getNumSamples(), passSamples - (int) (0.05 * takeHostRate)) << "the take is as long as the pass";

        const int start = (int) (0.3 * takeHostRate), end = passSamples - (int) (0.3 * takeHostRate);
        ASSERT_GT (end, start);

        // Where the take's frame `start` lies in the input: it is in this pass.
        juce::int64 best = -1;
        double bestError = 1.0e9;

        for (auto index = from; index < to; ++index)
        {
            double error = 0.0;

            for (int k = 0; k < 16 && error < bestError; ++k)
                error += std::abs (audio.getSample (0, start + k) - takeHostInput (track, index + k, 0));

            if (error < bestError)
            {
                bestError = error;
                best = index;
            }
        }

        ASSERT_GE (best, from);
        int mismatches = 0;

        for (int k = 0; start + k < end; ++k)
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs (audio.getSample (ch, start + k) - takeHostInput (track, best + k, ch)) > 2.0e-4f)
                    ++mismatches;

        EXPECT_EQ (mismatches, 0);
    }
} // namespace

TEST (PluginRecordingHosting, FourTracksRecordWholeTakesWithTheEditorOpenClosedHalfWayAndOffline)
{
    HostThreadNoteTolerance tolerance;

    // Made on this thread, which is the host's but not the plug-in's message
    // thread: JUCE's wrapper runs the plug-in's messages on its own thread.
    auto plugin = HostedPlugin::load (takeHostRate, takeHostBlock);
    ASSERT_NE (plugin, nullptr);

    auto layout = plugin->getBusesLayout();
    for (auto& input : layout.inputBuses)
        input = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    // Dry tape, no lag; every track records its own input bus in stereo.
    for (const auto* name : {"Wobble Amount", "Wow Amount", "Flutter Amount", "Drift Amount", "Noise Level", "Dropouts Amount", "Transport Lag"})
        if (auto* p = takeHostParameter (*plugin, name))
            p->setValueNotifyingHost (0.0f);

    for (int t = 1; t <= 4; ++t)
    {
        const auto channel = "Channel " + juce::String (t);
        for (const auto& [name, value] : {std::pair<juce::String, float> (channel + " Source", (float) (t - 1) / 3.0f), {channel + " Input Mode", 0.0f}, {channel + " Enable Recording", 1.0f}})
            if (auto* p = takeHostParameter (*plugin, name))
                p->setValueNotifyingHost (value);
    }

    plugin->prepareToPlay (takeHostRate, takeHostBlock);
    TakeHostAudio audio (*plugin);
    ASSERT_TRUE (audio.render (20));

    std::array<juce::File, 4> previous{};
    juce::Array<juce::File> takeFiles; // removed at the end: the host's home keeps no takes

    const auto pressRecord = [&] (TakeHostEditor& editor)
    {
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return editor.isShowing(); },
                                                 10000));
        // The key as drawn once the new window has settled: a click before
        // then may land nowhere.
        juce::Array<unsigned long> before;
        ASSERT_TRUE (audio.renderUntil ([&]
                                        {
                                            const auto earlier = editor.pixelsAroundRecordKey();
                                            testing_support::runMessageLoop (200);
                                            before = editor.pixelsAroundRecordKey();
                                            return !before.isEmpty() && before == earlier; }));
        editor.clickRecord();
        ASSERT_TRUE (hosted_window::pumpUntil (
            editor.display, editor.handle(), [&]
            { return editor.pixelsAroundRecordKey() != before; },
            10000))
            << "the Record key lights";
    };

    // Each pass starts at the tape's beginning; its take is the whole clip
    // merged, the pass lying at its start.
    const auto landsWhole = [&] (juce::int64 from, juce::int64 to)
    {
        ASSERT_TRUE (audio.renderUntil ([&]
                                        {
                                            const auto files = takeHostClipFiles (*plugin);
                                            for (size_t t = 0; t < 4; ++t)
                                                if (files[t] == juce::File() || files[t] == previous[t] || !files[t].existsAsFile())
                                                    return false;
                                            return true; }))
            << "a new take on every track";

        // The take file is written after the clip changes; it is complete once it reads.
        const auto files = takeHostClipFiles (*plugin);
        ASSERT_TRUE (audio.renderUntil ([&]
                                        {
                                            for (const auto& f : files)
                                                if (takeHostRead (f).getNumSamples() == 0)
                                                    return false;
                                            return true; }));

        for (int t = 1; t <= 4; ++t)
        {
            expectWholePass (files[(size_t) t - 1], t, from, to);
            takeFiles.add (files[(size_t) t - 1]);
        }

        previous = files;
    };

    constexpr int returnToZero = 37, play = 38, stop = 36;

    // Recording armed with the editor, started in an offline render with the
    // editor closed (the wrapper's own thread has the messages again): the
    // render runs far ahead of the writers and waits for them, losing
    // nothing. On the fresh instance's empty tape this first take sets the
    // tape's length; the later, shorter ones land inside it.
    {
        {
            TakeHostEditor editor (*plugin);
            ASSERT_NE (editor.editor, nullptr);
            pressRecord (editor);
        }

        audio.offline = true;
        audio.pressKey (returnToZero);
        const auto from = audio.pressKey (play);
        ASSERT_TRUE (audio.render (300));
        const auto to = audio.pressKey (stop);
        audio.offline = false;
        landsWhole (from, to);
    }

    // The editor open all through the take (the host's run loop is the
    // plug-in's message thread). Short realtime passes: the capture buffers
    // two seconds, whatever the writers do.
    {
        TakeHostEditor editor (*plugin);
        ASSERT_NE (editor.editor, nullptr);
        pressRecord (editor);
        audio.pressKey (returnToZero);
        const auto from = audio.pressKey (play);
        ASSERT_TRUE (audio.render (90));
        const auto to = audio.pressKey (stop);
        landsWhole (from, to);
    }

    // The editor closes half-way: the wrapper's own thread takes the messages back.
    {
        auto editor = std::make_unique<TakeHostEditor> (*plugin);
        ASSERT_NE (editor->editor, nullptr);
        pressRecord (*editor);
        audio.pressKey (returnToZero);
        const auto from = audio.pressKey (play);
        ASSERT_TRUE (audio.render (55));
        editor.reset();
        ASSERT_TRUE (audio.render (55));
        const auto to = audio.pressKey (stop);
        landsWhole (from, to);
    }

    plugin->releaseResources();

    for (const auto& f : takeFiles)
        f.deleteFile();
}

namespace
{
    // Window points at scale 1 (the deck below the 29-pixel menu bar): the
    // Stop key, inside the failure notice's card, and the tape counter's
    // running digits.
    const juce::Point<int> takeHostStopKey{647, 462};
    const juce::Point<int> takeHostNoticeCard{520, 52};
    const juce::Point<int> takeHostCounterDigits{720, 258};
} // namespace

TEST (PluginRecordingHosting, StopStopsTheTapeWhileARecordingFailureNoticeShows)
{
    HostThreadNoteTolerance tolerance;
    auto plugin = HostedPlugin::load (takeHostRate, takeHostBlock);
    ASSERT_NE (plugin, nullptr);

    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    for (const auto& [name, value] : {std::pair<juce::String, float> ("Channel 1 Source", 0.0f), {"Channel 1 Input Mode", 0.0f}, {"Channel 1 Enable Recording", 1.0f}, {"Transport Lag", 0.0f}})
        if (auto* p = takeHostParameter (*plugin, name))
            p->setValueNotifyingHost (value);

    plugin->prepareToPlay (takeHostRate, takeHostBlock);
    TakeHostAudio audio (*plugin);
    ASSERT_TRUE (audio.render (20));

    // The take cannot start its file: it fails as the tape starts, and the
    // tape goes on recording under the notice.
    testing_support::ScopedUnwritableTemporaryFolder unwritable;
    TakeHostEditor editor (*plugin);
    ASSERT_NE (editor.editor, nullptr);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return editor.isShowing(); },
                                             10000));

    // The window as drawn once it has settled: a click before then may land nowhere.
    juce::Array<unsigned long> keyBefore;
    ASSERT_TRUE (audio.renderUntil ([&]
                                    {
                                        const auto earlier = editor.pixelsAroundRecordKey();
                                        testing_support::runMessageLoop (200);
                                        keyBefore = editor.pixelsAroundRecordKey();
                                        return !keyBefore.isEmpty() && keyBefore == earlier; }));
    const auto cardBefore = editor.pixelsAround (takeHostNoticeCard, 12, 12);
    ASSERT_FALSE (cardBefore.isEmpty());

    editor.clickRecord();
    ASSERT_TRUE (hosted_window::pumpUntil (
        editor.display, editor.handle(), [&]
        { return editor.pixelsAroundRecordKey() != keyBefore; },
        10000))
        << "the Record key lights";

    constexpr int returnToZero = 37, play = 38;
    audio.pressKey (returnToZero);
    audio.pressKey (play);

    ASSERT_TRUE (audio.renderUntil ([&]
                                    { return editor.pixelsAround (takeHostNoticeCard, 12, 12) != cardBefore; }))
        << "the failure notice shows";

    // Whether the counter's digits change while the tape runs a stretch more.
    const auto counterMoves = [&]
    {
        const auto before = editor.pixelsAround (takeHostCounterDigits, 60, 20);
        audio.render (30);
        testing_support::runMessageLoop (300);
        return editor.pixelsAround (takeHostCounterDigits, 60, 20) != before;
    };

    ASSERT_TRUE (counterMoves()) << "the tape runs on under the notice";

    editor.clickAt (takeHostStopKey);
    EXPECT_TRUE (audio.renderUntil ([&]
                                    { return !counterMoves(); }))
        << "STOP stops the tape while the notice shows";
    EXPECT_NE (editor.pixelsAround (takeHostNoticeCard, 12, 12), cardBefore) << "the notice stays until put away";

    plugin->releaseResources();
}
