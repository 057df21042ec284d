#include "FixedBlockAdapter.h"

FixedBlockAdapter::FixedBlockAdapter (int blockSizeToUse)
    : blockSize (juce::jmax (1, blockSizeToUse))
{
}

void FixedBlockAdapter::prepare (int numChannels, int maximumHostBlockSize)
{
    setNumChannels (numChannels);
    ensureQueueCapacity (juce::jmax (2 * blockSize, maximumHostBlockSize + 2 * blockSize));

    pendingMidi.ensureSize (midiBytesReserved);
    blockMidi.ensureSize (midiBytesReserved);
    keptMidi.ensureSize (midiBytesReserved);
}

void FixedBlockAdapter::setNumChannels (int count)
{
    count = juce::jmax (0, count);

    if (inputBlock.getNumChannels() == count && renderBlock.getNumChannels() == count && outputQueue.getNumChannels() == count && inputBlock.getNumSamples() == blockSize)
        return;

    inputFill = 0;
    outputFill = 0;
    pendingMidi.clear();
    inputBlock.setSize (count, blockSize);
    renderBlock.setSize (count, blockSize);
    outputQueue.setSize (count, juce::jmax (2 * blockSize, outputQueue.getNumSamples()));
    inputBlock.clear();
    renderBlock.clear();
    outputQueue.clear();
}

void FixedBlockAdapter::ensureQueueCapacity (int samplesNeeded)
{
    if (samplesNeeded <= outputQueue.getNumSamples())
        return;

    const auto newSize = juce::jmax (samplesNeeded, 2 * outputQueue.getNumSamples());
    outputQueue.setSize (outputQueue.getNumChannels(), newSize, true, true, false);
}

void FixedBlockAdapter::process (juce::AudioBuffer<float>& hostBuffer, const juce::MidiBuffer& hostMidi,
                                 Renderer& renderer) noexcept
{
    setNumChannels (hostBuffer.getNumChannels());

    const int hostSamples = hostBuffer.getNumSamples();
    const int numChannels = inputBlock.getNumChannels();
    int hostPosition = 0;

    while (hostPosition < hostSamples)
    {
        const int n = juce::jmin (hostSamples - hostPosition, blockSize - inputFill);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (hostBuffer.hasBeenCleared())
                inputBlock.clear (ch, inputFill, n);
            else
                inputBlock.copyFrom (ch, inputFill, hostBuffer, ch, hostPosition, n);
        }

        // Only short messages travel on: the processor reads nothing longer,
        // and a long system-exclusive message could outgrow the buffer
        // reserved here.
        for (const auto metadata : hostMidi)
            if (metadata.numBytes <= 3 && metadata.samplePosition >= hostPosition && metadata.samplePosition < hostPosition + n)
                pendingMidi.addEvent (metadata.data, metadata.numBytes,
                                      metadata.samplePosition - hostPosition + inputFill);

        hostPosition += n;
        inputFill += n;

        if (inputFill == blockSize)
        {
            renderBlock.makeCopyOf (inputBlock, true);

            blockMidi.clear();
            keptMidi.clear();

            for (const auto metadata : pendingMidi)
            {
                if (metadata.samplePosition < blockSize)
                    blockMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
                else
                    keptMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - blockSize);
            }

            renderer.renderBlock (renderBlock, blockMidi);
            queueRenderedBlock();

            pendingMidi.swapWith (keptMidi);
            inputFill = 0;
        }
    }

    drainOutput (hostBuffer);
}

void FixedBlockAdapter::queueRenderedBlock() noexcept
{
    // Grows only when a host block needs more than the room prepared for it.
    ensureQueueCapacity (outputFill + blockSize);

    for (int ch = 0; ch < renderBlock.getNumChannels(); ++ch)
        outputQueue.copyFrom (ch, outputFill, renderBlock, ch, 0, blockSize);

    outputFill += blockSize;
}

void FixedBlockAdapter::drainOutput (juce::AudioBuffer<float>& hostBuffer) noexcept
{
    hostBuffer.clear();

    const int d = juce::jmin (outputFill, hostBuffer.getNumSamples());
    const int channels = juce::jmin (hostBuffer.getNumChannels(), outputQueue.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        hostBuffer.copyFrom (ch, 0, outputQueue, ch, 0, d);

    const int remaining = outputFill - d;

    if (remaining > 0)
    {
        for (int ch = 0; ch < outputQueue.getNumChannels(); ++ch)
        {
            auto* data = outputQueue.getWritePointer (ch);
            std::memmove (data, data + d, (size_t) remaining * sizeof (float));
            juce::FloatVectorOperations::clear (data + remaining, d);
        }
    }
    else
    {
        outputQueue.clear (0, d); // the rest of the queue is already silent
    }

    outputFill = remaining;
}
