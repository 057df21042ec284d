// Snapshot states of the tape editor's lanes: a looped clip past the tape
// end with its handles, tracks loading, and a take being recorded.

#include "LaneStates.h"

#include "views/LaneThumbnailer.h"
#include "views/TapeEditor.h"
#include "views/TapeTrackLaneClipView.h"
#include "widgets/ParameterEdits.h"

#include <cmath>

namespace
{
    // These values are used both to write the loop files and to prepare the processor. 48000 / 512
    // gives 93.75 blocks per second of rendering.
    constexpr double laneRate = 48000.0;
    constexpr int laneBlock = 512;

    /** A mono WAV of `seconds`: struck notes on a decaying envelope, with a
        stronger hit on every bar so the loop cycles read at a glance. */
    juce::File writeLoop (const juce::File& file, double seconds, double frequency, double beatsPerSecond)
    {
        // For example, a 4 s loop gives 192000 samples.
        const int length = (int) (seconds * laneRate);
        juce::AudioBuffer<float> buffer (1, length);

        for (int i = 0; i < length; ++i)
        {
            const double t = i / laneRate;
            // This counts beats from the file start. At 2 beats per second, t = 1.3 gives beat
            // 2.6, sinceBeat = 0.3 s and an accent of 0.55. At t = 2.0, beat 4 is a multiple of 4,
            // so the hit is at full strength.
            const double beat = t * beatsPerSecond;
            const double sinceBeat = (beat - std::floor (beat)) / beatsPerSecond;
            const double accent = ((int) std::floor (beat) % 4 == 0) ? 1.0 : 0.55;
            // The envelope decays as e^(-9·s) from each beat. For example, 0.1 s after a beat it
            // is about 0.41 of the accent.
            const double envelope = accent * std::exp (-sinceBeat * 9.0);
            // A second partial just above twice the frequency is added at 0.3 weight. The peak is
            // therefore at most 0.7 * 1.0 * 1.3 = 0.91, under full scale.
            const double tone = std::sin (juce::MathConstants<double>::twoPi * frequency * t) + 0.3 * std::sin (juce::MathConstants<double>::twoPi * frequency * 2.01 * t);
            buffer.setSample (0, i, (float) (0.7 * envelope * tone));
        }

        return writeWavFile (file, buffer, laneRate);
    }

    // Deck holds the block buffer and MIDI used to render as a host would. Its constructor
    // prepares the processor and sizes the buffer from the current channel counts, so any bus
    // layout change must come before a Deck is built.
    struct Deck
    {
        SnapshotContext& context;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        double inputPhase = 0.0;
        bool feedInput = false;

        explicit Deck (SnapshotContext& c)
            : context (c)
        {
            auto& processor = context.processor;
            processor.prepareToPlay (laneRate, laneBlock);
            // processBlock takes input and output in one buffer, so the buffer needs the larger of
            // the two channel counts.
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), laneBlock);
        }

        void render()
        {
            // Clearing each block keeps the previous block's output from being read back as input.
            buffer.clear();

            // A voice-like input on bus 1: a swelling tone with syllables.
            if (feedInput)
            {
                for (int i = 0; i < laneBlock; ++i)
                {
                    // inputPhase counts samples across blocks, so the tone continues across block
                    // boundaries instead of restarting.
                    const double t = inputPhase / laneRate;
                    // This stays within 0..1, because each sine is in -1..1 and so is their
                    // product.
                    const double syllable = 0.5 + 0.5 * std::sin (t * 9.0) * std::sin (t * 2.3);
                    const float v = (float) (0.8 * syllable * std::sin (juce::MathConstants<double>::twoPi * 180.0 * t));

                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (context.processor.getChannelIndexInProcessBlockBuffer (true, 0, ch), i, v);

                    inputPhase += 1.0;
                }
            }

            context.processor.processBlock (buffer, midi);
        }

        void load (int track, const juce::File& file)
        {
            auto& processor = context.processor;
            processor.loadSample (track, {SampleLocation::file, {}, file.getFullPathName()});
            auto& t = processor.getTrack (track);
            // Blocks keep rendering while waiting, as a host would. The load counts as done once
            // the track has stopped loading and reports an end above 0. The wait then pumps a
            // further 50 ms.
            context.pumpUntil ([&]
                               {
                                   render();
                                   return !t.isLoading() && t.getEnd() > 0.0f; },
                               5000);
            pumpFor (context, 50);
        }

        void place (int track, float start, float end, float loopStart, float loopEnd, float fadeIn, float fadeOut,
                    float fadeInCurve, float fadeOutCurve)
        {
            // place keeps editClip's argument order: clip start and end, loop region, fade
            // lengths, then fade curves. The remaining arguments are fixed.
            context.processor.editClip (track, start, end, start, 1.0f, loopStart, loopEnd, fadeIn, fadeOut, fadeInCurve,
                                        fadeOutCurve, "Move Clip");
        }
    };

    /** A 30 s tape loop: a drum loop laid from 20 s to 38 s, so its last 8 s
        wrap to the tape start; a reversed pad; a bass phrase looping a
        two-second region. */
    void layClips (Deck& deck, bool withPad)
    {
        auto& context = deck.context;
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DravoluneLaneSnapshot");
        folder.createDirectory();

        deck.load (1, writeLoop (folder.getChildFile ("Drum Loop.wav"), 4.0, 110.0, 2.0));

        if (withPad)
            deck.load (2, writeLoop (folder.getChildFile ("Pad Swell.wav"), 7.0, 262.0, 0.5));

        deck.load (3, writeLoop (folder.getChildFile ("Bass Phrase.wav"), 5.0, 55.0, 4.0));

        pumpFor (context, 200);
        // The tape is set to 30 s before any clip is placed, so a clip placed past 30 s extends
        // beyond the tape end.
        context.processor.setTapeLengthMode (0, false);
        setPlainParameter (context, "tape_length", 30.0f);

        // The drum clip runs from 20 to 38 s, 8 s past the 30 s tape. Looping the 0–4 s region of
        // the 4 s file fills its 18 s with 4.5 cycles. It has a 1.5 s fade-in and a 2.5 s
        // fade-out.
        deck.place (1, 20.0f, 38.0f, 0.0f, 4.0f, 1.5f, 2.5f, 0.3f, 0.7f);

        if (withPad)
        {
            // The pad clip spans 7 s, the full file, and is reversed only after it has been
            // placed.
            deck.place (2, 3.0f, 10.0f, 0.0f, 7.0f, 2.0f, 1.0f, 0.5f, 0.5f);
            context.processor.reverseClip (2);
        }

        // The bass clip spans 10 s and loops the 1–3 s region, giving 5 two-second cycles.
        deck.place (3, 9.0f, 19.0f, 1.0f, 3.0f, 0.25f, 0.5f, 0.5f, 0.5f);
        setPlainParameter (context, "locator_pos_1", 9.0f);
        // Locator 1 is set at 9 s and the transport is moved to 14 s. One block is then rendered
        // after the move.
        context.processor.getTransport().locatorTriggered (14.0f);
        deck.render();
    }

    std::unique_ptr<juce::Component> openOnTheLoop (SnapshotContext& context)
    {
        // The tape editor is made visible before the editor is created, so the editor opens with
        // it.
        context.processor.setTapeEditorVisible (true);
        std::unique_ptr<juce::Component> editor (context.processor.createEditor());
        pumpFor (context, 300);

        // The whole of the content: the loop and what lies past its end.
        if (auto* tapeEditor = findTapeEditor (*editor))
        {
            tapeEditor->updateTimelineLength (0.0f);
            // This shows 40 s, which includes the drum clip's end at 38 s beyond the 30 s tape.
            tapeEditor->relayout (tapeEditor->toVisibleSeconds (40.0f), 0.0f);
        }

        pumpFor (context, 100);
        return editor;
    }

    // Lanes 0 to 3 hold tracks 1 to 4; lane 0 shows the drum loop on track 1, and lane 1 track 2.
    bool allThumbnailsBuilt (TapeEditor& tapeEditor)
    {
        for (int i = 0; i < 4; ++i)
            if (!tapeEditor.getTimeLine().getLane (i).getThumbnailer().isIdle())
                return false;

        return true;
    }
} // namespace

std::unique_ptr<juce::Component> makeLanesState (SnapshotContext& context)
{
    Deck deck (context);
    layClips (deck, true);
    auto editor = openOnTheLoop (context);

    if (auto* tapeEditor = findTapeEditor (*editor))
    {
        context.pumpUntil ([tapeEditor]
                           { return allThumbnailsBuilt (*tapeEditor); },
                           5000);

        // A press on the drum loop's fade-out handle: its handles show while
        // the press lasts (nothing moves before the pointer does).
        auto& lane = tapeEditor->getTimeLine().getLane (0);
        // 35.5 s is where the drum clip's 2.5 s fade-out starts before its 38 s end. It is
        // converted to pixels, then the fixed offsets are applied as they stand.
        const float x = (38.0f - 2.5f) * tapeEditor->getPxPerSec() + 15.0f - 6.0f;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {x, 8.0f},
                                      juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &lane, &lane, now,
                                      {x, 8.0f}, now, 1, false);
        // Only a press is sent, with no drag or release, so the lane stays in its pressed state.
        lane.mouseDown (press);
        lane.getClipView().repaint();
    }

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeLanesLoadingState (SnapshotContext& context)
{
    Deck deck (context);
    layClips (deck, false);
    auto editor = openOnTheLoop (context);

    if (auto* tapeEditor = findTapeEditor (*editor))
    {
        context.pumpUntil ([tapeEditor]
                           { return allThumbnailsBuilt (*tapeEditor); },
                           5000);

        // Track 2 is taking a new sample in, as the track announces it.
        auto& lane = tapeEditor->getTimeLine().getLane (1);
        // The loading state is announced to the lane directly, with no real load, so the picture
        // does not depend on load timing. Track 2 has no clip here because withPad is false.
        lane.sampleLoadingStarted (context.processor.getTrack (2), "Pad Swell.wav");
    }

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeLanesRecordingState (SnapshotContext& context)
{
    auto& processor = context.processor;
    auto layout = processor.getBusesLayout();
    // The input bus and non-realtime mode are set before the Deck prepares the processor and sizes
    // its buffer from the channel counts.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);

    Deck deck (context);
    layClips (deck, true);
    // Track 4 is set to record from input 1 in mode 0, then record-enabled.
    setPlainParameter (context, "rec_input_4", 1.0f);
    setPlainParameter (context, "rec_input_mode_4", 0.0f);
    processor.setRecordEnabled (4, true);
    processor.getTransport().locatorTriggered (2.0f);
    deck.render();

    auto& transport = processor.getTransport();
    deck.feedInput = true;
    transport.toggleRecord (true);
    transport.requestPlay (true);

    // At most 400 blocks, about 4.3 s at 93.75 blocks per second, are rendered while waiting for
    // the transport to report that it is recording.
    for (int b = 0; b < 400 && !transport.isRecording(); ++b)
        deck.render();

    // Recording on the transport and a take running on track 4 are checked separately. The message
    // loop is pumped until the take starts.
    context.pumpUntil ([&processor]
                       { return processor.getTrack (4).isRecordingTake(); },
                       5000);

    // Eleven seconds of singing, then the editor opens on the running take.
    for (int b = 0; b < (int) (11.0 * laneRate / laneBlock); ++b)
        deck.render();

    auto editor = openOnTheLoop (context);

    if (auto* tapeEditor = findTapeEditor (*editor))
        context.pumpUntil ([tapeEditor]
                           { return allThumbnailsBuilt (*tapeEditor); },
                           5000);

    // One more block is rendered after the editor exists and the thumbnails have been built.
    deck.render();
    pumpFor (context, 100);
    return editor;
}
