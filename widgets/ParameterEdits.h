#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  How the editor writes a parameter.

    The parameter tree writes value changes into its nodes from its own
    timer, 20 to 500 ms after they happen and outside the undo history (host
    automation never enters it). So a widget writes the parameter's node in
    the state tree itself, at once: through the undo manager while its own
    named step is open (the press that opened it), which makes the change
    that step's, and without the undo manager otherwise. A parameter outside
    the tree is simply set, notifying the host.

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
