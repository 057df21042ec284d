#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Cuts host buffers of any size into fixed internal blocks.

    Host input is gathered into blocks of `blockSize` samples; each full block is
    handed to the renderer at once and its output queued. At the end of a host
    call the host buffer is cleared and the queued samples are copied to its
    start, so no latency is reported: with host blocks that are a multiple of
    the block size the output is exact, otherwise it runs behind by the part of
    a block still being gathered. MIDI events act at the start of the internal
    block that holds them, at their offset inside it.

    Thread contract: `prepare` and `setNumChannels` allocate and belong to the
    thread that prepares the processor (or to the audio thread only when the
    host changes its channel count without preparing again). `process` runs on
    the audio thread and allocates nothing once prepared for the host's largest
    block.
*/
class FixedBlockAdapter
{
public:
    /** Receives each full internal block; it renders in place. */
    struct Renderer
    {
        virtual ~Renderer() = default;
        virtual void renderBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept = 0;
    };

    explicit FixedBlockAdapter (int blockSizeToUse = 32);

    /** Sizes every buffer for `numChannels` channels and host blocks of up to
        `maximumHostBlockSize` samples, keeping anything already queued. */
    void prepare (int numChannels, int maximumHostBlockSize);

    void process (juce::AudioBuffer<float>& hostBuffer, const juce::MidiBuffer& hostMidi, Renderer& renderer) noexcept;

    /** Changes the channel count; a change empties all buffers and pending MIDI. */
    void setNumChannels (int count);

    /** Clears the host buffer and moves queued output to its start. */
    void drainOutput (juce::AudioBuffer<float>& hostBuffer) noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getInputFill() const noexcept { return inputFill; }
    int getOutputFill() const noexcept { return outputFill; }
    int getNumChannels() const noexcept { return inputBlock.getNumChannels(); }

private:
    void queueRenderedBlock() noexcept;
    void ensureQueueCapacity (int samplesNeeded);

    const int blockSize;
    int inputFill = 0;
    int outputFill = 0;
    juce::AudioBuffer<float> inputBlock, renderBlock, outputQueue;
    juce::MidiBuffer pendingMidi, blockMidi, keptMidi;
    static constexpr int midiBytesReserved = 4096;
};
