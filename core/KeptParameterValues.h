#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter tree's "value" of each parameter, held equal to the value the
    parameter keeps.

    A parameter stores its value as a float and converts it to and from the
    0..1 range, so a value handed to it (a loaded 0.8 for a pan) may be kept
    as a neighbouring float (0.79999995). The tree's timer files such a
    difference into the undo history up to half a second later, as a step of
    its own that also clears what could be redone. Whoever changes the tree
    writes the kept values in as part of the change instead (write); and
    after an undo or a redo has put a value back that the parameter keeps
    differently, the kept value goes into the tree at once, outside the
    history (the follower attached here).

    Thread contract: message thread only, like the tree and its undo manager.
    The follower's listener is called by the tree on the message thread.
*/
class KeptParameterValues : private juce::ValueTree::Listener
{
public:
    enum class Differences
    {
        any,      ///< every value that is not the kept one
        editsOnly ///< only values that the parameter does not merely round into its kept one
    };

    /** Writes each parameter's kept value into the tree where the tree holds
        another one, through undo (nullptr: outside the history). Returns how
        many values were written. */
    static int write (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undo, Differences which = Differences::any);

    /** True when the parameter, handed the tree's value, keeps exactly what it keeps now. */
    static bool onlyRounds (const juce::RangedAudioParameter& parameter, float treeValue, float kept);

    KeptParameterValues (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager);
    ~KeptParameterValues() override;

    /** Starts following undo and redo. Call once the tree's root is in place
        and the parameter tree listens to it: this listener is called after
        the ones already on the root, so the parameters have taken a value
        put back before it is looked at. */
    void attach();

private:
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void keepAfterUndoOrRedo (juce::ValueTree& node);

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    juce::ValueTree root; // a second handle on the root: its listeners come after those of parameters.state

    JUCE_DECLARE_NON_COPYABLE (KeptParameterValues)
};
