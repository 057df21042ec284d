#pragma once

#include "editor/EditorTestSupport.h"
#include "support/AudioFixtures.h"

#include "views/TapeEditor.h"
#include "widgets/ParameterEdits.h"
#include "widgets/RecordingWarningBlinker.h"

#include <memory>

namespace tape_editor_testing
{
    using namespace editor_testing;

    /** Delivers every message posted before this call. */
    inline void flushMessages()
    {
        bool done = false;
        juce::MessageManager::callAsync ([&done]
                                         { done = true; });
        EXPECT_TRUE (pumpUntil ([&done]
                                { return done; }));
    }

    /** A tape editor on a real, prepared processor, with a clock the test turns. */
    struct TapeEditorFixture : EditorFixture
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr int hostBlock = 512;

        RecordingWarningBlinker blinker{processor, processor.getTransport()};
        std::unique_ptr<TapeEditor> editor;
        double clockMs = 100000.0;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;

        void SetUp() override
        {
            EditorFixture::SetUp();
            processor.setNonRealtime (true);
            processor.prepareToPlay (sampleRate, hostBlock);
            block.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
        }

        void TearDown() override { editor.reset(); }

        void openEditor()
        {
            editor = std::make_unique<TapeEditor> (processor, tree(), blinker);
            editor->setClock ([this]
                              { return clockMs; });
            flushMessages(); // the first zoom notification
            processor.getUndoManager().clearUndoHistory();
        }

        void render()
        {
            block.clear();
            processor.processBlock (block, midi);
        }

        /** Sets a parameter as the editor's widgets do: value and state node at once, no undo. */
        void set (const juce::String& id, float realValue)
        {
            auto& p = parameter (id);
            writeParameter (p, p.convertTo0to1 (realValue), &tree(), nullptr);
        }

        float valueOf (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

        void loopOf (float seconds)
        {
            processor.setTapeLengthMode (0, false);
            set ("tape_length", seconds);
        }

        /** Sends the tape to `seconds` and lets the audio thread jump. */
        void seek (float seconds)
        {
            processor.getTransport().locatorTriggered (seconds);
            render();
        }

        /** A sine WAV on `track` with the clip from `start` to `end` seconds. */
        void loadClip (int track, const juce::File& folder, float start, float end)
        {
            const auto file = testing_support::writeSineWav (folder.getChildFile ("Clip" + juce::String (track) + ".wav"), 440.0, end - start);
            processor.loadSample (track, {SampleLocation::file, {}, file.getFullPathName()});
            auto& t = processor.getTrack (track);
            ASSERT_TRUE (pumpUntil ([&]
                                    {
                                        render();
                                        return !t.isLoading() && t.getEnd() > 0.0f; }));
            flushMessages();
            processor.editClip (track, start, end, start, 1.0f, t.getSourceLoopStart(), t.getSourceLoopEnd(), 0.0f, 0.0f, 0.5f, 0.5f, "Move Clip");
            processor.getUndoManager().clearUndoHistory();
        }

        /** A zoom of `pxPerSec` with the view at x 0. */
        void zoomTo (float pxPerSec)
        {
            editor->updateTimelineLength (0.0f);
            editor->relayout ((float) editor->getViewWidth() / pxPerSec, 0.0f);
            ASSERT_NEAR (editor->getPxPerSec(), pxPerSec, 1.0e-3f);
        }

        juce::MouseEvent eventOn (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            return mouseAt (c, {x, y}, mods);
        }
    };
} // namespace tape_editor_testing
