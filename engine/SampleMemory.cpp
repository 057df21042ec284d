#include "engine/SampleMemory.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !JUCE_LINUX
#define DRAVOLUNE_SAMPLE_MEMORY_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DRAVOLUNE_SAMPLE_MEMORY_ON_HEAP 1
#endif
#endif

#ifndef DRAVOLUNE_SAMPLE_MEMORY_ON_HEAP
#define DRAVOLUNE_SAMPLE_MEMORY_ON_HEAP 0
#endif

#if !DRAVOLUNE_SAMPLE_MEMORY_ON_HEAP
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
#if !DRAVOLUNE_SAMPLE_MEMORY_ON_HEAP
    size_t roundToPages (size_t bytes) noexcept
    {
        static const auto page = static_cast<size_t> (sysconf (_SC_PAGESIZE) > 0 ? sysconf (_SC_PAGESIZE) : 4096);
        return (bytes + page - 1) / page * page;
    }

    /** Pages of at least newBytes holding what the old ones held; null for 0 bytes. */
    void* resizePages (void* old, size_t oldBytes, size_t newBytes)
    {
        if (newBytes == 0)
        {
            if (old != nullptr)
                munmap (old, oldBytes);

            return nullptr;
        }

        auto* result = old == nullptr ? mmap (nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                      : mremap (old, oldBytes, newBytes, MREMAP_MAYMOVE);

        if (result == MAP_FAILED)
            throw std::bad_alloc();

        return result;
    }
#else
    // The heap: elsewhere than on Linux, under AddressSanitizer, which then
    // checks every read and write of the audio against its exact bounds, and
    // under ThreadSanitizer, which does not follow pages the system moves
    // (mremap) and would take one thread's audio for another's.
    size_t roundToPages (size_t bytes) noexcept
    {
        return bytes;
    }

    void* resizePages (void* old, size_t, size_t newBytes)
    {
        if (newBytes == 0)
        {
            std::free (old);
            return nullptr;
        }

        auto* result = std::realloc (old, newBytes);

        if (result == nullptr)
            throw std::bad_alloc();

        return result;
    }
#endif
} // namespace

SampleMemory::SampleMemory (int numChannels)
    : channels (static_cast<size_t> (juce::jmax (0, numChannels)), nullptr)
{
}

SampleMemory::~SampleMemory()
{
    for (auto* channel : channels)
        resizePages (channel, bytesPerChannel, 0);
}

void SampleMemory::resize (int frames)
{
    frames = juce::jmax (0, frames);
    const auto bytes = roundToPages (static_cast<size_t> (frames) * sizeof (float));

    if (bytes != bytesPerChannel)
    {
        for (size_t c = 0; c < channels.size(); ++c)
        {
            try
            {
                channels[c] = static_cast<float*> (resizePages (channels[c], bytesPerChannel, bytes));
            }
            catch (const std::bad_alloc&)
            {
                // Only growing can fail: the channels grown already shrink back,
                // so that every channel keeps the size it had.
                while (c-- > 0)
                    channels[c] = static_cast<float*> (resizePages (channels[c], bytes, bytesPerChannel));

                throw;
            }
        }

        bytesPerChannel = bytes;
    }

    capacity = frames;
}

SampleMemory::Audio SampleMemory::share (std::shared_ptr<SampleMemory> memory, int frames)
{
    Audio audio;

    if (memory == nullptr || frames <= 0 || memory->getNumChannels() == 0)
    {
        audio.buffer.setSize (memory != nullptr ? memory->getNumChannels() : 0, 0);
        return audio;
    }

    memory->resize (frames);
    audio.buffer = juce::AudioBuffer<float> (memory->channels.data(), memory->getNumChannels(), frames);
    audio.memory = std::move (memory);
    return audio;
}

SampleMemory::Audio SampleMemory::copyOf (const juce::AudioBuffer<float>& buffer)
{
    auto memory = std::make_shared<SampleMemory> (buffer.getNumChannels());
    const auto frames = buffer.getNumSamples();
    memory->resize (frames);

    for (int c = 0; c < buffer.getNumChannels() && frames > 0; ++c)
        juce::FloatVectorOperations::copy (memory->getChannel (c), buffer.getReadPointer (c), frames);

    return share (std::move (memory), frames);
}
