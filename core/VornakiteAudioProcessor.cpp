#include "VornakiteAudioProcessor.h"

#include "CreatedProcessorScope.h"
#include "DescriptionProcessor.h"

#include "common/MessageThread.h"

juce::AudioProcessor::BusesProperties VornakiteAudioProcessor::makeBusesProperties()
{
    BusesProperties buses;

    for (int i = 1; i <= 4; ++i)
        buses = buses.withInput ("Input Channel " + juce::String (i), juce::AudioChannelSet::stereo(), false);

    buses = buses.withOutput ("Main Out", juce::AudioChannelSet::stereo(), true);

    for (int i = 1; i <= 4; ++i)
        buses = buses.withOutput ("Track " + juce::String (i) + " Out", juce::AudioChannelSet::stereo(), true);

    return buses.withOutput ("Delay Out", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Reverb Out", juce::AudioChannelSet::stereo(), true);
}

VornakiteAudioProcessor::VornakiteAudioProcessor()
    : ProcessorHostAnswers (makeBusesProperties())
    , packRegistry (DravoPackRegistry::getInstance())
    , preferences (getSharedPreferences())
    , guiAssets (acquireGUIAssets())
    , downloadManager (std::make_unique<DravoPackDownloadManager> (packDownloads))
{
    transport.addListener (this);
    preferences->addListener (this);
    transport.setMonitorTapeMode (preferences->isMonitoringInputWithTape() ? 1 : 0);
    transport.setMonitorSwitchingMode (preferences->isMonitorSwitchingAutomatic() ? 1 : 0);

    // Pack samples are read through the registry that is alive when the
    // sample loads; the weak reference never keeps it alive on its own.
    const auto openPackSample = [weakRegistry = std::weak_ptr<DravoPackRegistry> (packRegistry)] (const juce::String& packID,
                                                                                                  const juce::String& path) -> std::unique_ptr<juce::InputStream>
    {
        if (auto registry = weakRegistry.lock())
            if (auto pack = registry->getPack (packID))
                return pack->createSampleStream (path);

        return nullptr;
    };

    for (int n = 1; n <= 4; ++n)
    {
        tracks[(size_t) n - 1] = std::make_unique<TapeTrack> (n, transport);
        clipData[(size_t) n - 1].initialise (tracks[(size_t) n - 1].get(), &undoManager, openPackSample);
        tracks[(size_t) n - 1]->addListener (this);
    }

    createParameters();
    updateTransportTapeLengthMode();

    for (auto& clip : clipData)
        clip.setTrackState (parameters.state);

    midiMappingStore.setStateTree (parameters.state);
    midiLearnCommands.setup();

    packRegistry->setUserSearchPath (preferences->getSearchPath());
    packRegistry->addListener (this);
    packRegistry->scanIfNeeded();

    // A fresh instance's returns start at the gain their parameters give.
    effects.jumpReturnsToTargets();

    stateStore.refreshSnapshot();
    movedRecordings.start();
    uiNotificationRequests.start();
}

VornakiteAudioProcessor::~VornakiteAudioProcessor()
{
    // A host may destroy the processor on a thread of its own while the
    // message thread runs its update, a timer or a track tells it of a load
    // or a take: those calls are waited for, and none comes after. Every
    // timer and updater whose callback reaches the processor stops here,
    // before any listener is removed or member goes.
    learnedValues.stop();
    uiNotificationRequests.stop();
    movedRecordings.stop();
    midiLearnCommands.stop();
    stateStore.stopMessageThreadCalls();
    stopUpdates();
    transport.stopMessageThreadCalls();

    for (auto& track : tracks)
        track->stopMessageThreadCalls();

    packRegistry->removeListener (this);
    preferences->removeListener (this);

    for (auto& track : tracks)
        track->removeListener (this);

    transport.removeListener (this);
    parameters.state.removeListener (this);

    // The four loaders end together within one short bound, not in turn: a
    // close never waits on a disk (a read held there ends on its own).
    TapeTrack::stopLoadingTogether (tracks);
}

//==============================================================================
bool VornakiteAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto mainOutput = layout.outputBuses.isEmpty() ? juce::AudioChannelSet() : layout.outputBuses.getReference (0);

    if (mainOutput.size() == 0 || mainOutput != juce::AudioChannelSet::stereo())
        return false;

    if (layout.inputBuses.size() > 4 || layout.outputBuses.size() > 7)
        return false;

    const auto disabledOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set.isDisabled() || set == juce::AudioChannelSet::stereo();
    };

    return std::all_of (layout.inputBuses.begin(), layout.inputBuses.end(), disabledOrStereo) && std::all_of (layout.outputBuses.begin(), layout.outputBuses.end(), disabledOrStereo);
}

void VornakiteAudioProcessor::numBusesChanged()
{
    notifyUIListeners (audioIOConfigurationNotification);
}

void VornakiteAudioProcessor::processorLayoutsChanged()
{
    notifyUIListeners (audioIOConfigurationNotification);
}

void VornakiteAudioProcessor::notifyUIListeners (unsigned int notifications)
{
    // Any thread: only the message thread calls the listeners.
    if (MessageThread::isCurrent())
        deliverUINotifications (notifications);
    else
        uiNotificationRequests.raise (notifications);
}

void VornakiteAudioProcessor::deliverUINotifications (unsigned int notifications)
{
    if ((notifications & unsupportedStateNotification) != 0)
        uiListeners.call ([] (UIListener& l)
                          { l.unsupportedPluginStateChanged(); });

    if ((notifications & audioIOConfigurationNotification) != 0)
        uiListeners.call ([] (UIListener& l)
                          { l.audioIOConfigurationChanged(); });
}

//==============================================================================
void VornakiteAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    transport.prepare (sampleRate);
    currentSampleRate = (float) sampleRate;
    effects.prepare (currentSampleRate);

    for (auto& track : tracks)
        track->prepare (currentSampleRate);

    if (mainOutputBuffer.getNumChannels() != 2 || mainOutputBuffer.getNumSamples() != internalBlockSize)
        mainOutputBuffer.setSize (2, internalBlockSize);

    for (auto& buffer : trackOutputBuffers)
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != internalBlockSize)
            buffer.setSize (2, internalBlockSize);

    // Everything the audio thread touches is sized here, so the block loop
    // never allocates.
    const int hostChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    adapter.prepare (hostChannels, juce::jmax (maximumBlockSize, internalBlockSize));
    hostInputBlock.setSize (juce::jmax (hostChannels, 2), internalBlockSize);

    prepared = true;
    triggerAsyncUpdate();
}

void VornakiteAudioProcessor::releaseResources()
{
    for (auto& track : tracks)
    {
        if (track->isRecordingTake())
        {
            transport.disarmRecording();
            break;
        }
    }
}

void VornakiteAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Whatever thread the host renders on acts as the audio thread in here:
    // what it reaches (MIDI keys, learned commands, recording starts and
    // stops) defers its message-thread work instead of doing it.
    const MessageThread::AudioScope audioThread;

    if (!prepared.load())
        return;

    barBlockIndex = -1;

    // An offline render runs faster than real time: recording waits for its
    // writer rather than losing audio.
    for (auto& track : tracks)
        track->setWaitForRecordingWriter (isNonRealtime());

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            transport.setHostPlaying (position->getIsPlaying());
            const auto seconds = position->getTimeInSeconds();
            transport.setHostTimeInSeconds (seconds.hasValue() ? (float) *seconds : 0.0f);

            // A tempo that is absent or not usable counts as 120 BPM, so no
            // delay time is ever infinite.
            const auto bpm = position->getBpm();
            tempo = (bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0) ? (float) *bpm : 120.0f;

            const int barOffset = transport.getBarReturnToZeroTrigger().process (*position, buffer.getNumSamples());

            if (barOffset >= 0)
                barBlockIndex = (adapter.getInputFill() + barOffset) / internalBlockSize;
        }
    }

    blocksRendered = 0;
    adapter.process (buffer, midi, *this);
}

void VornakiteAudioProcessor::renderBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept
{
    const int n = internalBlockSize;

    // The host input of this very block feeds the armed tracks.
    const int inputChannels = juce::jmin (block.getNumChannels(), hostInputBlock.getNumChannels());
    for (int ch = 0; ch < inputChannels; ++ch)
        hostInputBlock.copyFrom (ch, 0, block, ch, 0, n);
    for (int ch = inputChannels; ch < hostInputBlock.getNumChannels(); ++ch)
        hostInputBlock.clear (ch, 0, n);

    // The main mix is rendered in a stereo buffer of its own, whatever the
    // host's buffer holds (one channel, or none), then routed into it.
    block.clear();
    mainOutputBuffer.clear();
    effects.clearSendBuses();

    for (auto& buffer : trackOutputBuffers)
        buffer.clear();

    effects.applyTargets();
    dispatchMidi (midi);

    // A note release the host sent could not be kept: none may stay stuck.
    if (adapter.takeDroppedRelease())
        transport.allNotesOff();

    // The queue dropped events: play the kept ones, then release every note so
    // none stays stuck.
    if (keyboardQueue.playInto (transport))
        transport.allNotesOff();

    transport.setAnyTrackSoloed (std::any_of (tracks.begin(), tracks.end(), [] (const auto& t)
                                              { return t->isSolo(); }));

    if (barBlockIndex == blocksRendered)
        transport.locatorTriggered (0.0f);

    transport.process();
    renderTracks (mainOutputBuffer);

    effects.process (mainOutputBuffer, effects.getDelayTargetSeconds (tempo));

    router.routeLogicalOutput (block, 0, mainOutputBuffer, n);
    for (int t = 0; t < 4; ++t)
        router.routeLogicalOutput (block, t + 1, trackOutputBuffers[(size_t) t], n);
    router.routeLogicalOutput (block, 5, effects.getDelaySendBus(), n);
    router.routeLogicalOutput (block, 6, effects.getReverbSendBus(), n);

    ++blocksRendered;
}

void VornakiteAudioProcessor::dispatchMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        // Only short channel messages act here; a longer one (SysEx) would be
        // copied to the heap on the audio thread.
        if (metadata.numBytes > 3)
            continue;

        const auto message = metadata.getMessage();

        if (midiLearnEngine.handleMidiMessage (message))
            continue;

        if (message.isPitchWheel())
            transport.setPitchBend ((double) ((float) (message.getPitchWheelValue() - 8192) / 8192.0f));
        else if (message.isNoteOn (false))
            transport.handleNoteOn (message.getNoteNumber(), message.getVelocity());
        else if (message.isNoteOff (true))
            transport.handleNoteOff (message.getNoteNumber());
        else if (message.isAllNotesOff())
            transport.allNotesOff();
    }
}

//==============================================================================
void VornakiteAudioProcessor::keyboardNoteOn (int note, float velocity)
{
    if ((unsigned int) note > 127u)
        return;

    pushKeyboardEvent ({KeyboardEvent::noteOn, note, juce::jlimit (0.0f, 1.0f, velocity)});
}

void VornakiteAudioProcessor::keyboardNoteOff (int note)
{
    if ((unsigned int) note > 127u)
        return;

    pushKeyboardEvent ({KeyboardEvent::noteOff, note, 0.0f});
}

void VornakiteAudioProcessor::keyboardAllNotesOff()
{
    pushKeyboardEvent ({KeyboardEvent::allNotesOff, 0, 0.0f});
}

void VornakiteAudioProcessor::pushKeyboardEvent (const KeyboardEvent& event)
{
    keyboardQueue.push (event);
}

//==============================================================================
void VornakiteAudioProcessor::addUIListener (UIListener* listener) { uiListeners.add (listener); }
void VornakiteAudioProcessor::removeUIListener (UIListener* listener) { uiListeners.remove (listener); }
void VornakiteAudioProcessor::addPatchLoadingListener (PatchLoadingListener* listener) { patchLoadingListeners.add (listener); }
void VornakiteAudioProcessor::removePatchLoadingListener (PatchLoadingListener* listener) { patchLoadingListeners.remove (listener); }

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A format's description is written from a processor that touches
    // nothing outside itself; every host's instance is the instrument.
    if (DescriptionProcessor::isWritingDescription())
        return new (std::nothrow) DescriptionProcessor();

    auto* instrument = new (std::nothrow) VornakiteAudioProcessor();
    CreatedProcessorScope::noteCreated (instrument);
    return instrument;
}
