/*
 * Binds an HMFader to one host parameter. A press calls begin, each move comes through
 * valueChanged and write, and dragEnded calls end. begin asks the interaction controller for
 * strong ownership, or opens the host gesture itself when there is none, and opens the undo step
 * only when that succeeds. gestureActive is the state that end checks and that write uses to
 * decide whether the undo manager is passed on.
 */
#include "ParameterHMFader.h"

#include "ParameterEdits.h"

#include <cmath>

ParameterHMFader::ParameterHMFader (const FaderCap& cap, juce::AudioProcessorParameter* p, int travel,
                                    juce::UndoManager* undo, juce::AudioProcessorValueTreeState* parameterTree)
    : fader (*this, cap, travel)
    , parameter (p)
    , undoManager (undo)
    , tree (parameterTree)
{
    jassert (parameter != nullptr);
    addAndMakeVisible (fader);
    setSize (fader.getWidth(), fader.getHeight());
    parameter->addListener (this);
    // Shows the parameter's current value before any listener callback arrives.
    fader.setValue (parameter->getValue());
}

ParameterHMFader::~ParameterHMFader()
{
    // No gesture stays open with the host when the fader goes mid-press.
    end();
    parameter->removeListener (this);
}

void ParameterHMFader::begin()
{
    if (interactionController != nullptr)
    {
        // A refused acquire leaves gestureActive false, so no undo step opens and later writes
        // skip undo, but the value still moves.
        gestureActive = interactionController->acquire (this, ParameterInteractionController::strong);
        if (!gestureActive)
            return;
    }
    else
    {
        parameter->beginChangeGesture();
        gestureActive = true;
    }

    beginChangeStep (undoManager, *parameter);
}

void ParameterHMFader::end()
{
    // This makes end harmless after a refused begin or a second call, as from the destructor.
    if (!gestureActive)
        return;

    if (interactionController != nullptr)
        interactionController->release (this);
    else
        parameter->endChangeGesture();

    gestureActive = false;
}

void ParameterHMFader::write (float value)
{
    writeParameter (*parameter, value, tree, gestureActive ? undoManager : nullptr);
}

void ParameterHMFader::dragStarted (HMFader&, juce::ModifierKeys modifiers)
{
    begin();

    // Ctrl held at the press snaps to the default, but only when the gesture was granted.
    if (gestureActive && modifiers.isCtrlDown())
    {
        const auto defaultValue = parameter->getDefaultValue();
        fader.setValue (defaultValue);
        write (defaultValue);
    }
}

void ParameterHMFader::valueChanged (HMFader&, float newValue, juce::ModifierKeys)
{
    const int steps = parameter->getNumSteps();

    // Snaps to the step grid: with 5 steps, 0.3 * 4 = 1.2 rounds to 1, giving 0.25.
    if (parameter->isDiscrete() && steps >= 2)
        newValue = (float) std::lround (newValue * (float) (steps - 1)) / (float) (steps - 1);

    fader.setValue (newValue);
    write (juce::jlimit (0.0f, 1.0f, newValue));
}

void ParameterHMFader::dragEnded (HMFader&)
{
    end();
}

void ParameterHMFader::resetToDefault (HMFader&)
{
    // Runs begin, write and end together, so a reset is one gesture and one undo step.
    if (!isEnabled())
        return;

    begin();
    const auto defaultValue = parameter->getDefaultValue();
    fader.setValue (defaultValue);
    write (defaultValue);
    end();
}

juce::String ParameterHMFader::getValueText (HMFader&)
{
    return parameter->getName (30) + ": " + parameter->getCurrentValueAsText();
}

void ParameterHMFader::resized()
{
    fader.setBounds (getLocalBounds());
}

void ParameterHMFader::parameterValueChanged (int, float newValue)
{
    fader.setValueFromAnyThread (newValue);
}
