// Snapshot states of the tape editor page.

#include "SnapshotContext.h"

#include "views/TapeEditor.h"
#include "widgets/ParameterEdits.h"

#include <cmath>

namespace
{
    /** A mono WAV of `seconds`: plucked notes with a soft decay, so the clip looks like music. */
    juce::File writeTone (const juce::File& file, double seconds, double frequency, double notesPerSecond)
    {
        constexpr double rate = 48000.0;
        // At 48 kHz, 16 s gives 768000 samples.
        const int length = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (1, length);

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Time since the latest note onset. With 2 notes per second a note starts every 0.5 s,
            // so at t = 1.3 s this is 0.3 s.
            const double sinceNote = std::fmod (t, 1.0 / notesPerSecond);
            // exp(-6 s) falls to about 0.05 half a second after the onset; the slow sine scales
            // the notes between 0.2 and 1.0 so they vary in loudness.
            const double envelope = std::exp (-sinceNote * 6.0) * (0.6 + 0.4 * std::sin (t * 0.7));
            buffer.setSample (0, i, (float) (0.8 * envelope * std::sin (juce::MathConstants<double>::twoPi * frequency * t)));
        }

        return writeWavFile (file, buffer, rate);
    }

    /** Samples on three tracks of a 60 s loop, the locators set, the tape at 13.5 s. */
    std::unique_ptr<juce::Component> openTapeEditor (SnapshotContext& context)
    {
        auto& processor = context.processor;
        // A fixed folder: each run writes the same files again, replacing them.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DravoluneTapeEditorSnapshot");
        folder.createDirectory();

        struct Clip
        {
            const char* name;
            // `rate` is the notes per second passed to writeTone; `start` is where the clip is
            // placed on the tape, in seconds.
            double seconds, frequency, rate;
            float start;
        };

        const Clip clips[]{
            {"Rhodes Chords.wav", 16.0, 220.0, 0.5, 0.0f},
            {"Bass Line.wav", 12.0, 55.0, 2.0, 8.0f},
            {"Tape Choir.wav", 20.0, 330.0, 0.25, 24.0f},
        };

        // The tracks take a loaded sample in at an audio block.
        processor.prepareToPlay (48000.0, 512);
        // Wide enough for both the input and the output channels, since processBlock works in
        // place on one buffer.
        juce::AudioBuffer<float> block (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        const auto render = [&]
        {
            // Cleared each time, so no output of a previous block is fed back in as input.
            block.clear();
            processor.processBlock (block, midi);
        };

        for (int i = 0; i < 3; ++i)
        {
            const auto file = writeTone (folder.getChildFile (clips[i].name), clips[i].seconds, clips[i].frequency, clips[i].rate);
            // Tracks are numbered from 1.
            processor.loadSample (i + 1, {SampleLocation::file, {}, file.getFullPathName()});
            auto& track = processor.getTrack (i + 1);
            // The predicate renders a block on every check so the load can complete. The wait ends
            // once the track is loaded and reports a non-zero end, or after 5 s.
            context.pumpUntil ([&]
                               {
                                   render();
                                   return !track.isLoading() && track.getEnd() > 0.0f; },
                               5000);
            pumpFor (context, 50);
        }

        for (int i = 0; i < 3; ++i)
        {
            auto& track = processor.getTrack (i + 1);
            // Keeps each clip's loaded length and moves it to its `start`; for example, the Bass
            // Line lands on the tape at 8 s.
            const float length = track.getEnd() - track.getStart();
            const float start = clips[i].start;
            processor.editClip (i + 1, start, start + length, start, 1.0f, track.getSourceLoopStart(), track.getSourceLoopEnd(),
                                0.5f, 1.0f, 0.5f, 0.5f, "Move Clip");
        }

        // The first sample on the empty tape set the tape length; give that its turn first.
        pumpFor (context, 200);
        processor.setTapeLengthMode (0, false);
        setPlainParameter (context, "tape_length", 60.0f);
        // The locators at 8 and 24 s fall on the starts of the second and third clips; all three
        // lie inside the 60 s loop.
        setPlainParameter (context, "locator_pos_1", 8.0f);
        setPlainParameter (context, "locator_pos_2", 24.0f);
        setPlainParameter (context, "locator_pos_3", 44.0f);

        // A block is rendered after the move so the audio side runs once with the new position.
        processor.getTransport().locatorTriggered (13.5f);
        render();

        processor.setTapeEditorVisible (true);
        std::unique_ptr<juce::Component> editor (processor.createEditor());
        pumpFor (context, 300);
        return editor;
    }
} // namespace

std::unique_ptr<juce::Component> makeTapeEditorState (SnapshotContext& context)
{
    auto editor = openTapeEditor (context);

    // If no tape editor page is found, the editor is returned unchanged.
    if (auto* tapeEditor = findTapeEditor (*editor))
        tapeEditor->zoomOnTheLoop (false);

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeTapeEditorDragState (SnapshotContext& context)
{
    auto editor = openTapeEditor (context);

    if (auto* tapeEditor = findTapeEditor (*editor))
    {
        tapeEditor->zoomOnTheLoop (false);
        auto& locator = tapeEditor->getTimeLine().getLocatorWidget (1);
        // 24 s is where locator_pos_2 was set, so this is the second locator's x; the 15 px is the
        // same offset used for the zoomed view.
        const float x = 24.0f * tapeEditor->getPxPerSec() + 15.0f;
        const auto now = juce::Time::getCurrentTime();
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        // Each event keeps the press point x and the press time, so both read as parts of one drag
        // from the same press.
        const auto event = [&] (float px)
        {
            return juce::MouseEvent (source, {px, 10.0f}, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &locator, &locator, now, {x, 10.0f}, now, 1, false);
        };
        locator.mouseDown (event (x));
        // A 37 px drag from the press. The events go straight to the widget, not through the
        // desktop.
        locator.mouseDrag (event (x + 37.0f));
    }

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeTapeEditorZoomedState (SnapshotContext& context)
{
    auto editor = openTapeEditor (context);

    if (auto* tapeEditor = findTapeEditor (*editor))
    {
        tapeEditor->updateTimelineLength (0.0f);
        const float position = context.processor.getTransport().getPosition();
        // With one second across the view, a play head at 13.5 s and an 800 px view give 13.5 ×
        // 800 + 15 − 400 = 10415, which puts the head in the middle of the view.
        tapeEditor->relayout (1.0f, position * (float) tapeEditor->getViewWidth() + 15.0f - 0.5f * (float) tapeEditor->getViewWidth());
    }

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeTapeEditorEndState (SnapshotContext& context)
{
    auto editor = openTapeEditor (context);

    // A 57 s loop seen whole: the 1:00 tick falls in the margin past the tape,
    // too close to the ruler's end for its label.
    setPlainParameter (context, "tape_length", 57.0f);
    // Lets the new length reach the editor before it recomputes its timeline and zooms.
    pumpFor (context, 100);

    if (auto* tapeEditor = findTapeEditor (*editor))
    {
        tapeEditor->updateTimelineLength (0.0f);
        tapeEditor->zoomOnTheLoop (false);
    }

    pumpFor (context, 100);
    return editor;
}
