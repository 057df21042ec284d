#pragma once

#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/EditorHelpers.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace editor_testing
{
    using testing_support::pumpUntil;

    /** A synthesized mouse event on `component` at a local position. */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                     juce::Point<float> downPosition = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downPosition, now, clicks, false);
    }

    /** Counts the change gestures a parameter sees. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p)
            : parameter (p)
        {
            parameter.addListener (this);
        }
        ~GestureCounter() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        bool isOpen() const { return begun > ended; }

        juce::AudioProcessorParameter& parameter;
        int begun = 0, ended = 0;
    };

    /** A real processor with the editor's fonts installed, no pointer moves
        and no modifier keys unless a test sets them. */
    struct EditorFixture : ::testing::Test
    {
        EditorDefaultLookAndFeel::Scope fonts;
        ScopedUnboundedMouseMovementOverride noPointerMoves{false};
        ScopedModifierKeysOverride modifiers{{}};
        VornakiteAudioProcessor processor;

        void SetUp() override { processor.getUndoManager().clearUndoHistory(); }

        juce::AudioProcessorValueTreeState& tree() { return processor.getParameterTree(); }
        juce::UndoManager& undo() { return processor.getUndoManager(); }
        juce::RangedAudioParameter& parameter (const juce::String& id)
        {
            auto* p = processor.findParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        /** A plain image of the given pixel size, for widgets in tests that do not need the archive. */
        static juce::Image makeImage (int width, int height, juce::Colour colour = juce::Colours::white)
        {
            juce::Image image (juce::Image::ARGB, width, height, true);
            juce::Graphics (image).fillAll (colour);
            return image;
        }
    };
} // namespace editor_testing
