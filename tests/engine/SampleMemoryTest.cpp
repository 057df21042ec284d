#include "engine/SampleMemory.h"

#include <gtest/gtest.h>

namespace
{
    float sampleMemoryValue (int channel, int frame)
    {
        return static_cast<float> (channel * 1000003 + frame) * 0.5f;
    }

    void fillSampleMemory (SampleMemory& memory, int from, int to)
    {
        for (int c = 0; c < memory.getNumChannels(); ++c)
            for (int i = from; i < to; ++i)
                memory.getChannel (c)[i] = sampleMemoryValue (c, i);
    }

    int firstSampleMemoryMismatch (const float* data, int channel, int frames)
    {
        for (int i = 0; i < frames; ++i)
            if (data[i] != sampleMemoryValue (channel, i))
                return i;

        return -1;
    }
} // namespace

// A decoder fills the memory as it grows, through page boundaries and by
// large steps, and trims it at the end: every frame written stays where it
// was, in every channel, and the shared buffer shows exactly those frames.
TEST (SampleMemory, GrowingAndTrimmingKeepTheFramesWritten)
{
    for (const int channels : {1, 2, 6})
    {
        auto memory = std::make_shared<SampleMemory> (channels);
        int written = 0;

        for (const int size : {1, 1023, 1024, 1025, 65536, 300001, 1 << 21})
        {
            memory->resize (size);
            ASSERT_EQ (memory->getCapacity(), size);
            fillSampleMemory (*memory, written, size);
            written = size;

            for (int c = 0; c < channels; ++c)
                ASSERT_EQ (firstSampleMemoryMismatch (memory->getChannel (c), c, written), -1) << channels << " " << size;
        }

        const int frames = 300001;
        const auto* raw = memory.get();
        const auto audio = SampleMemory::share (std::move (memory), frames);

        ASSERT_EQ (audio.memory.get(), raw);
        ASSERT_EQ (audio.buffer.getNumChannels(), channels);
        ASSERT_EQ (audio.buffer.getNumSamples(), frames);

        for (int c = 0; c < channels; ++c)
        {
            EXPECT_EQ (audio.buffer.getReadPointer (c), audio.memory->getChannel (c));
            EXPECT_EQ (firstSampleMemoryMismatch (audio.buffer.getReadPointer (c), c, frames), -1) << channels;
        }

        // A copy has memory of its own with the same frames.
        const auto copy = SampleMemory::copyOf (audio.buffer);
        ASSERT_NE (copy.memory, audio.memory);
        ASSERT_EQ (copy.buffer.getNumSamples(), frames);

        for (int c = 0; c < channels; ++c)
        {
            EXPECT_EQ (copy.buffer.getReadPointer (c), copy.memory->getChannel (c));
            EXPECT_EQ (firstSampleMemoryMismatch (copy.buffer.getReadPointer (c), c, frames), -1) << channels;
        }
    }

    // Nothing decoded: an empty buffer, no memory.
    const auto none = SampleMemory::share (std::make_shared<SampleMemory> (2), 0);
    EXPECT_EQ (none.memory, nullptr);
    EXPECT_EQ (none.buffer.getNumSamples(), 0);
}
