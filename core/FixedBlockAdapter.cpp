/*
 * Turns host calls of any length into renderer calls of exactly blockSize samples. process cuts
 * the host buffer into pieces no longer than the prepared host block. processPiece gathers each
 * piece into inputBlock and its MIDI into pendingMidi, then copies every full block to
 * renderBlock, renders it and appends it to outputQueue. drainOutput moves the front of the queue
 * into the host buffer and shifts the rest down. prepare must run first; after that, process only
 * reuses the room it reserved.
 */
#include "FixedBlockAdapter.h"

#include <utility>

// A block size below one is raised to one, so the gathering loop in processPiece always advances.
FixedBlockAdapter::FixedBlockAdapter (int blockSizeToUse)
    : blockSize (juce::jmax (1, blockSizeToUse))
{
}

void FixedBlockAdapter::prepare (int numChannels, int maximumHostBlockSize)
{
    const int count = juce::jmax (0, numChannels);
    const int reserve = juce::jmax (count, maxChannels);
    // Room for one prepared host block plus two internal blocks; for example, a 512-sample host
    // block with blocks of 32 gives jmax (64, 512 + 64) = 576 samples.
    const int queueSize = juce::jmax (2 * blockSize, juce::jmax (1, maximumHostBlockSize) + 2 * blockSize);
    // Gathered input and queued output survive only when the channel count and the block length
    // both stay the same.
    bool keep = count == inputBlock.getNumChannels() && inputBlock.getNumSamples() == blockSize;

    // Allocated once for the most channels, then set to the count asked for:
    // a later change of count only moves the channel pointers.
    if (reserve > reservedChannels || inputBlock.getNumSamples() != blockSize)
    {
        inputBlock.setSize (reserve, blockSize);
        renderBlock.setSize (reserve, blockSize);
        reservedChannels = reserve;
        keep = false;
    }

    // The queue only ever grows, and keeps its samples when it does, so a larger host block size
    // does not lose queued output.
    if (queueSize > queueCapacity || reserve > outputQueue.getNumChannels())
    {
        outputQueue.setSize (reserve, juce::jmax (queueSize, outputQueue.getNumSamples()), true, true);
        queueCapacity = outputQueue.getNumSamples();
    }

    maximumHostBlock = juce::jmax (1, maximumHostBlockSize);

    // These shrink to the count asked for without freeing memory, so useChannels can later widen
    // them up to reservedChannels on the audio thread.
    inputBlock.setSize (count, blockSize, true, true, true);
    renderBlock.setSize (count, blockSize, true, true, true);
    outputQueue.setSize (count, queueCapacity, true, true, true);

    if (!keep)
    {
        inputFill = 0;
        outputFill = 0;
        pendingMidi.clear();
        inputBlock.clear();
        renderBlock.clear();
        outputQueue.clear();
    }

    // Reserving maxMidiEvents short messages here means addMidi's room check keeps every
    // MidiBuffer within storage already allocated.
    pendingMidi.ensureSize (midiBytesReserved);
    blockMidi.ensureSize (midiBytesReserved);
    keptMidi.ensureSize (midiBytesReserved);
}

void FixedBlockAdapter::useChannels (int count) noexcept
{
    // Counts beyond the reserved room are clamped; the host's extra channels are then cleared by
    // drainOutput and come out silent.
    count = juce::jlimit (0, reservedChannels, count);

    if (inputBlock.getNumChannels() == count && outputQueue.getNumChannels() == count)
        return;

    // Within the room prepare() reserved: no allocation.
    inputFill = 0;
    // A change of channel count discards everything gathered and queued, since those samples
    // belong to the old layout.
    outputFill = 0;
    pendingMidi.clear();
    inputBlock.setSize (count, blockSize, false, true, true);
    renderBlock.setSize (count, blockSize, false, true, true);
    outputQueue.setSize (count, queueCapacity, false, true, true);
    inputBlock.clear();
    renderBlock.clear();
    outputQueue.clear();
}

bool FixedBlockAdapter::isRelease (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes < 3)
        return false;

    // The status nibble decides the type, whatever the channel; a note-on counts only at velocity
    // 0, and a controller only when it is number 123.
    const auto type = data[0] & 0xf0;
    return type == 0x80                         // note off
           || (type == 0x90 && data[2] == 0)    // note on at velocity 0
           || (type == 0xb0 && data[1] == 123); // all notes off
}

bool FixedBlockAdapter::addMidi (juce::MidiBuffer& destination, const juce::uint8* data, int numBytes, int position) noexcept
{
    // Releases may use the whole room, everything else only what leaves the
    // release reserve free: a flood of notes never crowds out the note-offs.
    const bool release = isRelease (data, numBytes);
    // Each event is budgeted at midiEventBytes, which is 9 bytes (a 4-byte position, a 2-byte
    // size, up to 3 data bytes). Other events stop at 4096 of the 8192 slots, while releases may
    // fill all 8192.
    const auto room = release ? midiBytesReserved : midiBytesReserved - releaseBytesReserved;

    if ((std::size_t) destination.data.size() + midiEventBytes > room)
    {
        droppedMidiEvents.fetch_add (1, std::memory_order_relaxed);

        // Even the reserve ran out: the block releases every note instead.
        if (release)
            releaseDropped = true;

        return false;
    }

    destination.addEvent (data, numBytes, position);
    return true;
}

bool FixedBlockAdapter::takeDroppedRelease() noexcept
{
    // Reads and clears the flag in one step, so one dropped release reports true to exactly one
    // call.
    return std::exchange (releaseDropped, false);
}

void FixedBlockAdapter::process (juce::AudioBuffer<float>& hostBuffer, const juce::MidiBuffer& hostMidi,
                                 Renderer& renderer) noexcept
{
    // The channel count is matched to this host buffer first; a change resets the queues.
    useChannels (hostBuffer.getNumChannels());

    const int hostSamples = hostBuffer.getNumSamples();
    const int piece = juce::jmax (1, maximumHostBlock);

    // For example, 1000 samples with a prepared size of 512 are handled as pieces of 512 and 488,
    // each gathered and drained before the next.
    for (int start = 0; start < hostSamples; start += piece)
        processPiece (hostBuffer, start, juce::jmin (piece, hostSamples - start), hostMidi, renderer);

    // With an empty buffer the loop never runs, and draining zero samples leaves the queue
    // unchanged.
    if (hostSamples == 0)
        drainOutput (hostBuffer, 0, 0);
}

void FixedBlockAdapter::processPiece (juce::AudioBuffer<float>& hostBuffer, int start, int numSamples,
                                      const juce::MidiBuffer& hostMidi, Renderer& renderer) noexcept
{
    const int numChannels = juce::jmin (inputBlock.getNumChannels(), hostBuffer.getNumChannels());
    const int end = start + numSamples;
    int hostPosition = start;

    while (hostPosition < end)
    {
        // Takes at most what completes the current block; for example, inputFill 20 with 50 host
        // samples left gives 12.
        const int n = juce::jmin (end - hostPosition, blockSize - inputFill);

        for (int ch = 0; ch < inputBlock.getNumChannels(); ++ch)
        {
            // Channels the host lacks, and a host buffer flagged as cleared, feed silence.
            if (ch >= numChannels || hostBuffer.hasBeenCleared())
                inputBlock.clear (ch, inputFill, n);
            else
                inputBlock.copyFrom (ch, inputFill, hostBuffer, ch, hostPosition, n);
        }

        // Only short messages travel on: the processor reads nothing longer,
        // and a long system-exclusive message could outgrow the buffer
        // reserved here.
        for (const auto metadata : hostMidi)
            if (metadata.numBytes <= 3 && metadata.samplePosition >= hostPosition && metadata.samplePosition < hostPosition + n)
                addMidi (pendingMidi, metadata.data, metadata.numBytes, metadata.samplePosition - hostPosition + inputFill);

        // MIDI in this span was stored at its offset within the block being gathered, which is
        // inputFill plus its distance from hostPosition.
        hostPosition += n;
        inputFill += n;

        if (inputFill == blockSize)
        {
            // Rendering a copy lets the renderer work in place while inputBlock keeps its own
            // storage for the next block.
            renderBlock.makeCopyOf (inputBlock, true);

            blockMidi.clear();
            keptMidi.clear();

            for (const auto metadata : pendingMidi)
            {
                if (metadata.samplePosition < blockSize)
                    addMidi (blockMidi, metadata.data, metadata.numBytes, metadata.samplePosition);
                else
                    addMidi (keptMidi, metadata.data, metadata.numBytes, metadata.samplePosition - blockSize);
            }

            // The renderer sees each event at its offset within this block.
            renderer.renderBlock (renderBlock, blockMidi);
            queueRenderedBlock();

            // Swapping hands over the contents and reserved storage without copying; the old
            // pending buffer is cleared at the next block.
            pendingMidi.swapWith (keptMidi);
            inputFill = 0;
        }
    }

    drainOutput (hostBuffer, start, numSamples);
}

void FixedBlockAdapter::queueRenderedBlock() noexcept
{
    // The queue holds a prepared host block and two internal blocks; pieces
    // never exceed the prepared size, so this cannot run out of room.
    if (outputFill + blockSize > outputQueue.getNumSamples())
    {
        jassertfalse;
        return;
    }

    // Appends at outputFill, after any samples not yet drained.
    for (int ch = 0; ch < renderBlock.getNumChannels(); ++ch)
        outputQueue.copyFrom (ch, outputFill, renderBlock, ch, 0, blockSize);

    outputFill += blockSize;
}

void FixedBlockAdapter::drainOutput (juce::AudioBuffer<float>& hostBuffer, int start, int numSamples) noexcept
{
    const int channels = juce::jmin (hostBuffer.getNumChannels(), outputQueue.getNumChannels());

    // Every host channel is cleared first, so unfilled samples stay silent; for example, with
    // outputFill 20 and a 32-sample piece, the last 12 samples are zero.
    for (int ch = 0; ch < hostBuffer.getNumChannels(); ++ch)
        hostBuffer.clear (ch, start, numSamples);

    const int d = juce::jmin (outputFill, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        hostBuffer.copyFrom (ch, start, outputQueue, ch, 0, d);

    const int remaining = outputFill - d;

    // Undelivered samples move to the front and the vacated tail is zeroed, keeping everything
    // past outputFill silent.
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
