#pragma once

#include "core/StandalonePlayer.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The standalone application's audio path: a StandalonePlayer in place of
    the framework holder's player, which feeds the processor only its main
    buses. Attached, it plays the holder's processor from the holder's device
    manager (its MIDI inputs too), mutes the input as the holder's input
    switch says, and leaves the holder's player with no processor.

    The holder's own "Reset to default state" replaces the processor: detach
    before and attach after it.

    Thread contract: message thread.
*/
class StandaloneAudio
{
public:
    explicit StandaloneAudio (juce::StandalonePluginHolder& holder);
    ~StandaloneAudio();

    void attach();
    void detach();

    /** A fresh instrument's tracks on inputs the device gives
        (StandaloneInputs::giveEveryTrackAnInput). */
    void giveEveryTrackAnInput();

private:
    juce::StandalonePluginHolder& holder;
    StandalonePlayer player;
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneAudio)
};
