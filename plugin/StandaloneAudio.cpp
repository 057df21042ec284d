#include "StandaloneAudio.h"

#include "core/StandaloneInputs.h"
#include "core/VornakiteAudioProcessor.h"

StandaloneAudio::StandaloneAudio (juce::StandalonePluginHolder& h)
    : holder (h)
    , player (&h.muteInput)
{
    attach();
}

StandaloneAudio::~StandaloneAudio()
{
    detach();
}

void StandaloneAudio::attach()
{
    if (attached)
        return;

    // The holder's player lets go of the processor (it plays silence from
    // now on), and its MIDI comes here.
    holder.stopPlaying();
    holder.deviceManager.removeMidiInputDeviceCallback ({}, &holder.player);

    player.setProcessor (holder.processor.get());
    holder.deviceManager.addAudioCallback (&player);
    holder.deviceManager.addMidiInputDeviceCallback ({}, &player);
    attached = true;
}

void StandaloneAudio::detach()
{
    if (!attached)
        return;

    // Once removed, the device never calls the player again.
    holder.deviceManager.removeMidiInputDeviceCallback ({}, &player);
    holder.deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    holder.deviceManager.addMidiInputDeviceCallback ({}, &holder.player);
    attached = false;
}

void StandaloneAudio::giveEveryTrackAnInput()
{
    if (auto* processor = dynamic_cast<VornakiteAudioProcessor*> (holder.processor.get()))
        StandaloneInputs::giveEveryTrackAnInput (*processor);
}
