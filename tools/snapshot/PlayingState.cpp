// Snapshot state of the deck in use: four generated samples on the tape,
// the tape running, meters lit.

#include "SnapshotContext.h"

#include <cmath>

namespace
{
    // Builds the playing-deck snapshot by calling the processor's audio callback directly, at
    // 44100 Hz in blocks of 512 samples. makePattern synthesises an 8-second stereo pattern for
    // each of tracks 1 to 4. These are written as WAV files into a temp folder and loaded as the
    // four tracks' clips. Renderer clears one shared buffer and calls processBlock, and every wait
    // loop here calls it, so the processor keeps running while the loop polls. The play note is
    // sent, about 3.4 s of audio is rendered, and only then is the editor created.
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    /** A few seconds of a simple pattern per track: drum, chord, hats, bass. */
    juce::AudioBuffer<float> makePattern (int track)
    {
        // 8 s at 44100 Hz is 352800 samples; one beat is 22050 samples, or half a second.
        const int length = (int) (sampleRate * 8.0);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (track);
        const double beat = sampleRate * 0.5;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            // Seconds since the current beat began: at i = 33075, fmod(33075, 22050) = 11025
            // samples, which is 0.25 s.
            const double inBeat = std::fmod ((double) i, beat) / sampleRate;
            double v = 0.0;

            switch (track)
            {
                case 1:
                    // The frequency falls from 170 Hz at the start of the beat toward 50 Hz as
                    // exp(-30 t) dies away, under an exp(-8 t) envelope.
                    v = 0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 120.0 * std::exp (-inBeat * 30.0)) * inBeat) * std::exp (-inBeat * 8.0);
                    break;
                case 2:
                    v = 0.25 * (std::sin (2.0 * juce::MathConstants<double>::pi * 261.6 * t) + std::sin (2.0 * juce::MathConstants<double>::pi * 329.6 * t) + std::sin (2.0 * juce::MathConstants<double>::pi * 392.0 * t));
                    break;
                case 3:
                    // The Random is seeded with the track number, so the noise is the same on
                    // every run; fmod(inBeat, 0.25) restarts the decay twice per half-second beat.
                    v = 0.5 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-std::fmod (inBeat, 0.25) * 40.0);
                    break;
                default:
                    // A 55 Hz sawtooth from -1 to 1, scaled by 0.6 and by an envelope that starts
                    // at 1.0 on each beat and falls toward 0.6.
                    v = 0.6 * (2.0 * std::fmod (t * 55.0, 1.0) - 1.0) * (0.6 + 0.4 * std::exp (-inBeat * 4.0));
                    break;
            }

            audio.setSample (0, i, (float) v);
            audio.setSample (1, i, (float) v);
        }

        return audio;
    }

    struct Renderer
    {
        VornakiteAudioProcessor& processor;
        juce::AudioBuffer<float> buffer;

        explicit Renderer (VornakiteAudioProcessor& p)
            : processor (p)
            , buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
        {
        }

        void render (juce::MidiBuffer midi = {})
        {
            // Cleared before each block, so no input audio is fed in and the previous block's
            // output is dropped.
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    };
} // namespace

std::unique_ptr<juce::Component> makePlayingState (SnapshotContext& context)
{
    auto& processor = context.processor;
    processor.prepareToPlay (sampleRate, blockSize);
    Renderer renderer (processor);

    const auto folder = juce::File::createTempFile ("snapshot-samples");
    folder.createDirectory();

    for (int track = 1; track <= 4; ++track)
    {
        const auto file = writeWavFile (folder.getChildFile ("Track" + juce::String (track) + ".wav"), makePattern (track), sampleRate);
        processor.getTrack (track).setResetClipOnLoad (true);
        processor.getClipData (track).setLocation ({SampleLocation::file, {}, file.getFullPathName()}, ClipData::Undo::no);
    }

    // Renders one block on each poll, then checks all four tracks; a track still loading, or with
    // a length of zero or less, keeps the wait going, for up to 20000 ms.
    context.pumpUntil ([&]
                       {
                           renderer.render();
                           for (int track = 1; track <= 4; ++track)
                               if (processor.getTrack (track).isLoading() || processor.getTrack (track).getSampleLengthInSeconds() <= 0.0f)
                                   return false;
                           return true; },
                       20000);

    folder.deleteRecursively();

    // The play key (D1), then a few seconds of tape.
    juce::MidiBuffer play;
    // Note 38 on channel 1 at velocity 100, with note-on at sample 0 and note-off at sample 64 of
    // the same block.
    play.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 0);
    play.addEvent (juce::MidiMessage::noteOff (1, 38), 64);
    renderer.render (play);
    // 3.4 * 44100 / 512 = 292.9, which truncates to 292 blocks, about 3.39 s of audio.
    for (int i = 0; i < (int) (3.4 * sampleRate / blockSize); ++i)
        renderer.render();

    // The editor is created only after the tape has run, so it is built from a processor that is
    // already playing.
    std::unique_ptr<juce::Component> editor (processor.createEditor());

    // Keep the tape running while counters, meters and reels catch up.
    const auto until = juce::Time::getMillisecondCounter() + 300;
    // Rendering goes on at each poll for 300 ms on the millisecond counter, with a ceiling of 2000
    // ms.
    context.pumpUntil ([&]
                       {
                           renderer.render();
                           return juce::Time::getMillisecondCounter() >= until; },
                       2000);
    return editor;
}
