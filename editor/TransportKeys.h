#pragma once

#include "TransportButton.h"
#include "widgets/RecordingWarningBlinker.h"

#include "engine/TapeTransport.h"

class VornakiteAudioProcessor;

/** The deck's transport keys. Each drives the transport directly and, while
    the host plays (the transport then follows the host), the matching host
    parameter. The frame is read from the transport's state, so a key lights
    for whatever reason its state holds (mouse, MIDI key, automation).

    Thread contract: message thread only (see TransportButton).
*/
class PlayButton : public TransportButton
{
public:
    PlayButton (juce::AudioProcessorValueTreeState& tree, TapeTransport& transport, juce::UndoManager* undoManager,
                RecordingWarningBlinker& warning);
    int getCurrentFrame() const override;

private:
    void pressed() override;
    void released() override;

    juce::RangedAudioParameter* autoPlay;
    TapeTransport& transport;
    RecordingWarningBlinker& warning;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    bool isDown = false;
};

class StopButton : public TransportButton
{
public:
    StopButton (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, TapeTransport& transport);
    int getCurrentFrame() const override;

    /** The millisecond clock of the 200 ms light after a press. */
    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };

private:
    void pressed() override;
    void released() override;

    juce::RangedAudioParameter* autoPlay;
    juce::RangedAudioParameter* returnToZero;
    TapeTransport& transport;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    bool isDown = false;
    bool returnToZeroPressed = false;
    bool returnToZeroByParameter = false; // the press set the parameter, not the locator
    juce::uint32 lightUntil = 0;
    bool lightPending = false;
};

class CueButton : public TransportButton
{
public:
    CueButton (juce::AudioProcessorValueTreeState& tree, TapeTransport& transport, juce::UndoManager* undoManager);
    int getCurrentFrame() const override;

private:
    void pressed() override;
    void released() override;

    juce::RangedAudioParameter* autoPlay;
    TapeTransport& transport;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    bool isDown = false;
    bool onAtPress = false;
};

/** Rewind and fast forward: the same key with its own transport call and parameter. */
class WindButton : public TransportButton
{
public:
    WindButton (VornakiteAudioProcessor& processor, bool forward);
    int getCurrentFrame() const override;

private:
    void pressed() override;
    void released() override;
    void hold (bool down);

    TapeTransport& transport;
    juce::RangedAudioParameter* parameter;
    bool forward;
    bool isDown = false;
    bool parameterSet = false;
};

class RewindButton : public WindButton
{
public:
    explicit RewindButton (VornakiteAudioProcessor& processor)
        : WindButton (processor, false)
    {
    }
};

class FFButton : public WindButton
{
public:
    explicit FFButton (VornakiteAudioProcessor& processor)
        : WindButton (processor, true)
    {
    }
};

class RecordButton : public TransportButton
{
public:
    explicit RecordButton (TapeTransport& transport);
    int getCurrentFrame() const override;

private:
    void pressed() override;
    void released() override;

    TapeTransport& transport;
    bool isDown = false;
};

class ReverseButton : public TransportButton
{
public:
    ReverseButton (juce::AudioProcessorParameter* reverse, TapeTransport& transport, juce::UndoManager* undoManager,
                   juce::AudioProcessorValueTreeState* tree = nullptr);
    int getCurrentFrame() const override;
    void cancelInteraction() override;

private:
    void pressed() override;
    void released() override;
    void set (float value);

    juce::AudioProcessorParameter* reverse;
    TapeTransport& transport;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    bool isDown = false;
    bool onAtPress = false;
};

/** An invisible hot spot that flips its parameter on a press, without gesture
    or undo step; it may carry a hover text that tells what it does. */
class HiddenToggleButton : public TransportButton
{
public:
    explicit HiddenToggleButton (juce::String hoverText = {})
        : TransportButton (std::move (hoverText))
    {
    }
    int getCurrentFrame() const override { return 0; }
    void paint (juce::Graphics&) override {}

    juce::AudioProcessorParameter* parameter = nullptr;

private:
    void pressed() override;
    void released() override {}
};
