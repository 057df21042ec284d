#pragma once

#include "TapeEditorTestSupport.h"

#include "core/Preferences.h"
#include "engine/ClipState.h"
#include "widgets/GUIAssets.h"

#include <vector>

namespace lane_testing
{
    using namespace tape_editor_testing;

    /** A tape editor at 100 px/s over a 30 s tape loop: track 1 holds a 4 s
        WAV laid at 2-6 s, track 2 a 2 s WAV at 2-4 s. */
    struct LaneFixture : TapeEditorFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        juce::TemporaryFile folder;

        struct Clip
        {
            float start = 2.0f, end = 6.0f, loopStart = 0.0f, loopEnd = 4.0f;
            float fadeIn = 0.0f, fadeOut = 0.0f, fadeInCurve = 0.5f, fadeOutCurve = 0.5f;
        };

        void SetUp() override
        {
            TapeEditorFixture::SetUp();
            folder.getFile().createDirectory();
            loopOf (30.0f);
            set ("locator_pos_3", 100.0f); // keeps the timeline long enough for every zoom used here
            loadClip (1, folder.getFile(), 2.0f, 6.0f);
            loadClip (2, folder.getFile(), 2.0f, 4.0f);
            openEditor();
            zoomTo (100.0f);
        }

        void TearDown() override
        {
            TapeEditorFixture::TearDown();
            getSharedPreferences()->setSnapEnabled (true);
            folder.getFile().deleteRecursively();
        }

        TapeTrackLane& lane (int track = 1) { return editor->getTimeLine().getLane (track - 1); }
        TapeTrack& track (int number = 1) { return processor.getTrack (number); }
        ClipState stored (int number = 1) { return ClipState::fromValueTree (processor.getSampleTree (number)); }

        void setClip (int number, const Clip& c)
        {
            processor.editClip (number, c.start, c.end, c.start, 1.0f, c.loopStart, c.loopEnd, c.fadeIn, c.fadeOut,
                                c.fadeInCurve, c.fadeOutCurve, "Move Clip");
            undo().clearUndoHistory();
        }

        /** Press at `from`, drag through `path`, release at its last point. */
        void drag (TapeTrackLane& target, juce::Point<float> from, const std::vector<juce::Point<float>>& path,
                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            target.mouseDown (mouseAt (target, from, mods));
            auto at = from;

            for (const auto p : path)
                target.mouseDrag (mouseAt (target, at = p, mods));

            target.mouseUp (mouseAt (target, at, mods));
        }

        /** A horizontal drag at the press point's height. */
        void dragX (TapeTrackLane& target, juce::Point<float> from, std::initializer_list<float> xs,
                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            std::vector<juce::Point<float>> path;

            for (const float x : xs)
                path.push_back ({x, from.y});

            drag (target, from, path, mods);
        }
    };
} // namespace lane_testing
