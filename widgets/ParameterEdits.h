#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  How the editor writes a parameter.

    The parameter tree files value changes into the undo history from its own
    timer, 20 to 500 ms after they happen and into whatever step is open then:
    a knob move followed quickly by a button press would land under the
    button's name. So a widget writes the parameter's node in the state tree
    at once, through the undo manager while its own named step is open (the
    press that opened it) and without the undo manager otherwise; the tree's
    timer then finds nothing left to file. A parameter outside the tree is
    simply set, notifying the host.

    Thread contract: message thread only.
*/

/** "Change " + the parameter's name, cut to 30 characters. */
juce::String makeChangeStepName (const juce::AudioProcessorParameter& parameter);

/** Opens the undo step "Change <name>" when there is an undo manager. */
void beginChangeStep (juce::UndoManager* undoManager, const juce::AudioProcessorParameter& parameter);

/** Sets the parameter to the normalised value, notifying the host, and
    writes its node in `tree` (when it has one) at once: through
    `undoManagerOfOpenStep` when that is not null, without undo otherwise. */
void writeParameter (juce::AudioProcessorParameter& parameter, float normalisedValue,
                     juce::AudioProcessorValueTreeState* tree, juce::UndoManager* undoManagerOfOpenStep);
