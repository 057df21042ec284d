/*
 * Drives an AudioProcessor from a device callback. prepare maps each active device input to a side
 * of a processor bus and notes mono buses, whose one side is copied to the other. It also picks
 * main left, main right, their mix or silence for each active output, and sizes a working buffer.
 * process cuts each device block into pieces no longer than the prepared block, runs them through
 * the processor and copies the result out. MIDI from the input thread passes through a FIFO of
 * messages of up to three bytes, drained at each piece. Clock counts the samples processed.
 */
#include "StandalonePlayer.h"

StandalonePlayer::StandalonePlayer (const std::atomic<bool>* mute)
    : muteInput (mute)
{
    // -1 means no mapping; processPiece skips any index outside the processor's channels.
    inputDestination.fill (-1);
    halfBusSource.fill (-1);
    halfBusTarget.fill (-1);
}

StandalonePlayer::~StandalonePlayer()
{
    release();
}

void StandalonePlayer::setProcessor (juce::AudioProcessor* processorToPlay)
{
    // Passing the same processor keeps the prepared state.
    if (processorToPlay == processor)
        return;

    release();

    // The clock is detached only if this player's clock is still the old processor's play head.
    if (processor != nullptr && processor->getPlayHead() == &clock)
        processor->setPlayHead (nullptr);

    processor = processorToPlay;
}

int StandalonePlayer::getInputDestination (int activeInput) const noexcept
{
    return juce::isPositiveAndBelow (activeInput, maxInputChannels) ? inputDestination[(size_t) activeInput] : -1;
}

void StandalonePlayer::prepare (const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs,
                                double sampleRate, int blockSize)
{
    release();

    inputDestination.fill (-1);
    halfBusSource.fill (-1);
    halfBusTarget.fill (-1);
    outputSource.clear();

    // Leaving prepared false makes process write silence.
    if (processor == nullptr || sampleRate <= 0.0 || blockSize <= 0)
        return;

    // A bus is on when the device gives either of its channels.
    auto layout = processor->getBusesLayout();

    for (int bus = 0; bus < layout.inputBuses.size(); ++bus)
    {
        // A bus is on when either of its channels is active. If only device channel 3 is active,
        // bus 1 (channels 2 and 3) is stereo and bus 0 is disabled. Buses from numInputBuses on
        // are always disabled.
        const bool given = bus < numInputBuses && (activeInputs[2 * bus] || activeInputs[2 * bus + 1]);
        layout.inputBuses.getReference (bus) = given ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    }

    for (int bus = 0; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) = bus == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

    // If the processor refuses the layout, the player stays unprepared and outputs silence.
    if (layout != processor->getBusesLayout() && !processor->setBusesLayout (layout))
        return;

    // Each active input, in the order the device hands them, to its side of its bus.
    int active = 0;

    // active counts set bits in order, matching how the callback's inputs are indexed. With active
    // inputs 0 and 3, callback input 0 goes to bus 0 left and input 1 goes to bus 1 right.
    for (int channel = activeInputs.findNextSetBit (0); channel >= 0 && active < maxInputChannels;
         channel = activeInputs.findNextSetBit (channel + 1), ++active)
    {
        // A channel at or past maxInputChannels still uses up an index but keeps -1.
        if (channel < maxInputChannels)
            inputDestination[(size_t) active] = processor->getChannelIndexInProcessBlockBuffer (true, channel / 2, channel % 2);
    }

    for (int bus = 0; bus < numInputBuses && bus < layout.inputBuses.size(); ++bus)
    {
        const bool left = activeInputs[2 * bus], right = activeInputs[2 * bus + 1];

        // Only one side is active: its channel is copied onto the missing side later.
        if (left != right)
        {
            halfBusSource[(size_t) bus] = processor->getChannelIndexInProcessBlockBuffer (true, bus, left ? 0 : 1);
            halfBusTarget[(size_t) bus] = processor->getChannelIndexInProcessBlockBuffer (true, bus, left ? 1 : 0);
        }
    }

    mainLeft = processor->getChannelIndexInProcessBlockBuffer (false, 0, 0);
    mainRight = processor->getChannelIndexInProcessBlockBuffer (false, 0, 1);

    const bool leftOut = activeOutputs[0], rightOut = activeOutputs[1];

    // Channels 0 and 1 play main left and right when both are active. If only one of them is
    // active, it gets the mix (2). Every other channel is silent (-1).
    for (int channel = activeOutputs.findNextSetBit (0); channel >= 0; channel = activeOutputs.findNextSetBit (channel + 1))
    {
        if (channel >= 2)
            outputSource.push_back (-1);
        else if (leftOut && rightOut)
            outputSource.push_back (channel);
        else
            outputSource.push_back (2);
    }

    // The buffer is processed in place, so it needs the larger of the input and output channel
    // counts.
    processChannels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    work.setSize (processChannels, blockSize);
    workChannels.assign ((size_t) processChannels, nullptr);
    // Room for a full queue is reserved, so takeMidi's addEvent calls do not allocate on the audio
    // thread.
    midiBlock.ensureSize ((size_t) midiQueueSize * midiEventBytes);
    maximumBlock = blockSize;

    clock.sampleRate = sampleRate;
    clock.samples = 0;
    processor->setPlayHead (&clock);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    // prepared is set last, once the play head, rate and prepareToPlay are in place.
    prepared = true;
}

void StandalonePlayer::release()
{
    if (prepared && processor != nullptr)
        processor->releaseResources();

    prepared = false;
}

void StandalonePlayer::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int numSamples) noexcept
{
    // If there is no processor, it is unprepared or it is suspended, every output gets silence.
    if (!prepared || processor == nullptr || processor->isSuspended())
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);

        return;
    }

    // A 1000-sample block with maximumBlock 512 runs as 512 samples at offset 0, then 488 at
    // offset 512.
    for (int offset = 0; offset < numSamples; offset += maximumBlock)
        processPiece (inputs, numInputs, outputs, numOutputs, offset, juce::jmin (maximumBlock, numSamples - offset));
}

void StandalonePlayer::processPiece (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                     int offset, int n) noexcept
{
    for (int ch = 0; ch < processChannels; ++ch)
    {
        workChannels[(size_t) ch] = work.getWritePointer (ch);
        // Clearing gives disabled buses and output-only channels zeros, not the last piece's data.
        juce::FloatVectorOperations::clear (workChannels[(size_t) ch], n);
    }

    // While muted, the inputs are left at zero.
    if (muteInput == nullptr || !muteInput->load (std::memory_order_relaxed))
    {
        for (int k = 0; k < juce::jmin (numInputs, maxInputChannels); ++k)
        {
            const int destination = inputDestination[(size_t) k];

            if (inputs[k] != nullptr && juce::isPositiveAndBelow (destination, processChannels))
                juce::FloatVectorOperations::copy (workChannels[(size_t) destination], inputs[k] + offset, n);
        }

        // This runs after the copies so the source side already holds this piece's input.
        for (size_t bus = 0; bus < (size_t) numInputBuses; ++bus)
            if (juce::isPositiveAndBelow (halfBusSource[bus], processChannels) && juce::isPositiveAndBelow (halfBusTarget[bus], processChannels))
                juce::FloatVectorOperations::copy (workChannels[(size_t) halfBusTarget[bus]], workChannels[(size_t) halfBusSource[bus]], n);
    }

    takeMidi();

    juce::AudioBuffer<float> buffer (workChannels.data(), processChannels, n);
    processor->processBlock (buffer, midiBlock);
    // The clock advances after processBlock, so a position read during the block gives the piece's
    // start.
    clock.samples.fetch_add (n, std::memory_order_relaxed);

    const bool haveMain = juce::isPositiveAndBelow (mainLeft, processChannels) && juce::isPositiveAndBelow (mainRight, processChannels);

    for (int k = 0; k < numOutputs; ++k)
    {
        auto* out = outputs[k];

        if (out == nullptr)
            continue;

        // Outputs past outputSource, or any output when main channels are missing, get silence.
        const int source = k < (int) outputSource.size() && haveMain ? outputSource[(size_t) k] : -1;

        if (source == 0 || source == 1)
            juce::FloatVectorOperations::copy (out + offset, workChannels[(size_t) (source == 0 ? mainLeft : mainRight)], n);
        else if (source == 2)
        {
            // The mix is half of each side: left 0.4 and right 0.2 give 0.3.
            juce::FloatVectorOperations::copyWithMultiply (out + offset, workChannels[(size_t) mainLeft], 0.5f, n);
            juce::FloatVectorOperations::addWithMultiply (out + offset, workChannels[(size_t) mainRight], 0.5f, n);
        }
        else
            juce::FloatVectorOperations::clear (out + offset, n);
    }
}

void StandalonePlayer::takeMidi() noexcept
{
    midiBlock.clear();
    // Every ready message goes into this piece, all at sample 0.
    const auto scope = midiFifo.read (midiFifo.getNumReady());

    scope.forEach ([this] (int index)
                   {
                       const auto& m = midiQueue[(size_t) index];

                       // The queue's messages all fit in the room reserved at
                       // prepare: no allocation.
                       if (m.size > 0)
                           midiBlock.addEvent (m.bytes, m.size, 0); });
}

void StandalonePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    prepare (device->getActiveInputChannels(), device->getActiveOutputChannels(),
             device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void StandalonePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                         int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    process (inputs, numInputs, outputs, numOutputs, numSamples);
}

void StandalonePlayer::audioDeviceStopped()
{
    release();
}

void StandalonePlayer::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();

    // Only messages of one to three bytes are queued; longer ones such as sysex are dropped.
    if (size <= 0 || size > 3)
        return;

    const auto scope = midiFifo.write (1);

    scope.forEach ([&] (int index)
                   {
                       auto& m = midiQueue[(size_t) index];
                       // The bytes are copied into the slot the FIFO hands out, and takeMidi reads
                       // them on the audio thread.
                       std::memcpy (m.bytes, message.getRawData(), (size_t) size);
                       m.size = size; });
}

juce::Optional<juce::AudioPlayHead::PositionInfo> StandalonePlayer::Clock::getPosition() const
{
    PositionInfo info;
    const auto played = samples.load (std::memory_order_relaxed);
    info.setTimeInSamples (played);
    // 96000 samples at 48000 Hz give 2.0 s.
    info.setTimeInSeconds ((double) played / sampleRate);
    return info;
}
