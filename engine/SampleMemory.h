#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <memory>
#include <vector>

/**
    The channels of one decoded sample, each in memory of its own that comes
    from the system in whole pages rather than from the heap:
    - it grows in place (the system moves pages, not the audio), so a decoder
      filling it never holds a second copy of what it decoded so far;
    - it is trimmed to the frames decoded;
    - it goes back to the system the moment it is freed. A sample freed on the
      heap leaves a hole there that the heap of the thread which decoded it
      keeps for later; with a loader thread per track, instances held about
      twice their samples' size that way.

    Where the system has no such pages (and under AddressSanitizer, so that
    it checks the audio's bounds, and ThreadSanitizer, which does not follow
    moved pages) it falls back to the heap.

    Thread contract: one thread at a time while it is filled; read-only and
    shared once handed over (SampleData). Never freed on the audio thread.
*/
class SampleMemory
{
public:
    /** Decoded audio: a buffer whose channels lie in the memory it shares
        (or own their audio when memory is null, for an empty buffer). */
    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        std::shared_ptr<const SampleMemory> memory;
    };

    explicit SampleMemory (int numChannels);
    ~SampleMemory();

    /** Room for frames per channel, keeping the frames there were up to the
        smaller size. Throws std::bad_alloc when the memory cannot be had. */
    void resize (int frames);

    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }
    int getCapacity() const noexcept { return capacity; }
    float* getChannel (int channel) const noexcept { return channels[static_cast<size_t> (channel)]; }

    /** Trims memory to frames and gives a buffer of them that shares it. */
    static Audio share (std::shared_ptr<SampleMemory> memory, int frames);

    /** A copy of buffer in memory of its own. Throws std::bad_alloc. */
    static Audio copyOf (const juce::AudioBuffer<float>& buffer);

private:
    std::vector<float*> channels;
    int capacity = 0;
    size_t bytesPerChannel = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleMemory)
};
