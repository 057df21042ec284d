#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** Cuts host buffers of any size into fixed internal blocks.

    Host input is gathered into blocks of `blockSize` samples; each full block is
    handed to the renderer at once and its output queued. At the end of a host
    call the host buffer is cleared and the queued samples are copied to its
    start, so no latency is reported: with host blocks that are a multiple of
    the block size the output is exact, otherwise it runs behind by the part of
    a block still being gathered. MIDI events act at the start of the internal
    block that holds them, at their offset inside it.

    A host block larger than prepared is taken in pieces of the prepared size,
    each gathered, rendered and drained in turn, so the output queue never
    grows. A host buffer with another channel count than prepared uses the
    channels already allocated (up to `maxChannels` or the prepared count,
    whichever is larger; channels beyond them come out silent). The MIDI
    buffers hold `maxMidiEvents` short messages at least; events beyond what
    they hold are dropped and counted, never stored by growing a buffer. Note
    releases (note-off, note-on at velocity 0, all notes off) are kept first:
    other events leave `releaseReserve` of the room to them, and should even
    that run out, the renderer learns of it (`takeDroppedRelease`) and
    releases every note.

    Thread contract: `prepare` allocates and belongs to the thread that
    prepares the processor. `process` runs on the audio thread and neither
    allocates nor locks once prepared. `getDroppedMidiEvents` on any thread.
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

    /** The channels every buffer has room for, whatever the count prepared. */
    static constexpr int maxChannels = 32;

    /** The short MIDI messages one internal block can carry (a host's MIDI
        panic is 2,048 note-offs in one block). */
    static constexpr int maxMidiEvents = 8192;

    /** The part of that room only note releases may take (a host's panic
        on every channel is 2,064 of them). */
    static constexpr int releaseReserve = 4096;

    explicit FixedBlockAdapter (int blockSizeToUse = 32);

    /** Sizes every buffer for `numChannels` channels and host blocks of up to
        `maximumHostBlockSize` samples, keeping anything already queued when
        the channel count stays. */
    void prepare (int numChannels, int maximumHostBlockSize);

    void process (juce::AudioBuffer<float>& hostBuffer, const juce::MidiBuffer& hostMidi, Renderer& renderer) noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getInputFill() const noexcept { return inputFill; }
    int getOutputFill() const noexcept { return outputFill; }
    int getNumChannels() const noexcept { return inputBlock.getNumChannels(); }
    int getMaximumHostBlockSize() const noexcept { return maximumHostBlock; }

    /** Short MIDI messages dropped so far because the buffers were full. */
    int getDroppedMidiEvents() const noexcept { return droppedMidiEvents.load (std::memory_order_relaxed); }

    /** Audio thread, in the renderer: true once after a note release of the
        block being rendered had to be dropped. */
    bool takeDroppedRelease() noexcept;

private:
    void processPiece (juce::AudioBuffer<float>& hostBuffer, int start, int numSamples, const juce::MidiBuffer& hostMidi,
                       Renderer& renderer) noexcept;
    void drainOutput (juce::AudioBuffer<float>& hostBuffer, int start, int numSamples) noexcept;
    void queueRenderedBlock() noexcept;
    void useChannels (int count) noexcept;
    bool addMidi (juce::MidiBuffer& destination, const juce::uint8* data, int numBytes, int position) noexcept;
    static bool isRelease (const juce::uint8* data, int numBytes) noexcept;

    static constexpr std::size_t midiEventBytes = sizeof (juce::int32) + sizeof (juce::uint16) + 3;
    static constexpr std::size_t midiBytesReserved = maxMidiEvents * midiEventBytes;
    static constexpr std::size_t releaseBytesReserved = releaseReserve * midiEventBytes;

    const int blockSize;
    int maximumHostBlock = 0;
    int reservedChannels = 0;
    int queueCapacity = 0;
    int inputFill = 0;
    int outputFill = 0;
    juce::AudioBuffer<float> inputBlock, renderBlock, outputQueue;
    juce::MidiBuffer pendingMidi, blockMidi, keptMidi;
    std::atomic<int> droppedMidiEvents{0};
    bool releaseDropped = false; // audio thread
};
