#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter tree's "value" of each parameter, held equal to the value the
    parameter keeps.

    The tree is not bound to the undo manager: its timer writes the
    parameters' values into it outside the history, up to half a second after
    they changed, so that host automation and learned controllers never enter
    it. A step that changes parameters writes their nodes itself, inside the
    step (set, write), so that undoing it returns to exactly the values the
    parameters kept before.

    A parameter stores its value as a float and converts it to and from the
    0..1 range, so a value handed to it (a loaded 0.8 for a pan) may be kept
    as a neighbouring float (0.79999995). Whoever changes the tree writes the
    kept values in as part of the change (write); and after an undo or a redo
    has put a value back that the parameter keeps differently, the kept value
    goes into the tree at once, outside the history (the follower attached
    here), so the tree and a host's save agree with the parameters at once.

    Thread contract: message thread only, like the tree and its undo manager.
    The follower's listener is called by the tree on the message thread.
*/
class KeptParameterValues : private juce::ValueTree::Listener
{
public:
    /** Writes each parameter's kept value into the tree where the tree holds
        another one, through undo (nullptr: outside the history). Returns how
        many values were written. */
    static int write (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undo);

    /** Sets a parameter of the tree to the normalised value, notifying the
        host, and writes the value it then keeps into its node at once,
        through undo (nullptr: outside the history). The node first takes the
        value the parameter held before, outside the history, so that undoing
        returns to that value and not to an older one the tree had yet to
        take (a host's automation). A parameter outside the tree is only set.
        The caller opens the step, and a change gesture where the host should
        see one. */
    static void set (juce::AudioProcessorValueTreeState& parameters, juce::RangedAudioParameter& parameter,
                     float normalisedValue, juce::UndoManager* undo);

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
