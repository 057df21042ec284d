#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace testing_support
{
    /** A call held until the test lets it return; only the first call is
        held. streamGone: the stream that held it was destroyed. */
    struct HeldCall
    {
        juce::WaitableEvent entered{true}, released{true};
        std::atomic<int> calls{0};
        std::atomic<bool> streamGone{false};

        void hold()
        {
            if (++calls == 1)
            {
                entered.signal();
                released.wait (120000);
            }
        }
    };

    /** A sample file's stream whose first read is held. */
    class HeldReadStream : public juce::InputStream
    {
    public:
        HeldReadStream (juce::MemoryBlock data, std::shared_ptr<HeldCall> heldCall)
            : source (std::move (data), true)
            , held (std::move (heldCall))
        {
        }

        ~HeldReadStream() override { held->streamGone = true; }

        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return source.isExhausted(); }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 position) override { return source.setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            held->hold();
            return source.read (destination, maxBytes);
        }

    private:
        juce::MemoryInputStream source;
        std::shared_ptr<HeldCall> held;
    };

    /** One second of a mono tone at 44.1 kHz as a 16-bit WAV file's bytes. */
    inline juce::MemoryBlock makeToneWav()
    {
        juce::MemoryBlock wavData;
        auto out = std::make_unique<juce::MemoryOutputStream> (wavData, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));

        if (writer == nullptr)
            return {};

        out.release(); // the writer's now
        juce::AudioBuffer<float> tone (1, 44100);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i));

        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        writer.reset();
        return wavData;
    }
} // namespace testing_support
