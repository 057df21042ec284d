// dravolune_fuzz_seeds OUTPUT_FOLDER: writes a starting corpus for every
// harness with the program's own writers (a saved host state, a patch, a
// cassette, a pack and its manifest, a preferences file, a catalogue, sample
// locations and short sample files in each format the program writes).

#include "common/DataFolders.h"
#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"
#include "engine/SampleLocation.h"
#include "library/DravoPackWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
    }

    void put (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
    {
        folder.createDirectory();
        folder.getChildFile (name).replaceWithData (data.getData(), data.getSize());
    }

    juce::MemoryBlock audioFile (juce::AudioFormat& format, int channels, int bits, int frames = 2205)
    {
        juce::MemoryBlock block;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, (unsigned) channels, bits, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
            return {};
        }

        juce::AudioBuffer<float> sine (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                sine.setSample (c, i, 0.5f * std::sin ((float) i * 0.0627f * (float) (c + 1)));

        writer->writeFromAudioSampleBuffer (sine, 0, frames);
        writer.reset();
        return block;
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: dravolune_fuzz_seeds OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    juce::TemporaryFile scratch;
    scratch.getFile().createDirectory();
    const DataFolders::ScopedOverride folders (scratch.getFile());

    // Audio first: the pack and cassette carry a sample.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto audio = out.getChildFile ("audio");
    const auto wav16 = audioFile (wav, 2, 16);
    put (audio, "pcm16.wav", wav16);
    put (audio, "float.wav", audioFile (wav, 1, 32));
    put (audio, "pcm24.aiff", audioFile (aiff, 2, 24));
    put (audio, "stereo.flac", audioFile (flac, 2, 16));
    put (audio, "mono.ogg", audioFile (ogg, 1, 16, 4410));

    {
        VornakiteAudioProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        put (out.getChildFile ("state"), "default.state", state);

        const auto text = processor.getParameterTree().copyState().toXmlString();
        put (out.getChildFile ("patch"), "default.dravo", bytesOf (text));

        const auto cassette = scratch.getFile().getChildFile ("seed.cassette");

        if (processor.saveCassette (cassette))
        {
            juce::MemoryBlock data;
            cassette.loadFileAsData (data);
            put (out.getChildFile ("cassette"), "default.cassette", data);
        }
    }

    // A pack with a manifest, a patch, a sample and no scrambling to speak of.
    DravoPackWriter writer (2, [] (void*, size_t) {});
    writer.addManifest ({"Seed Pack", "1.0.0", "Dravolune", "https://example.com/seed"});
    writer.addPatch ("Bass/Deep.dravo", bytesOf ("<Vornakite stateFormatVersion=\"2\"/>"));
    writer.addSample ("Drums/Kick.wav", wav16);
    const auto pack = scratch.getFile().getChildFile ("Seed.dravopack");

    if (writer.writeTo (pack).wasOk())
    {
        juce::MemoryBlock data;
        pack.loadFileAsData (data);
        put (out.getChildFile ("pack"), "seed.dravopack", data);
    }

    put (out.getChildFile ("manifest"), "manifest.xml",
         bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DravoPack formatVersion=\"2\" name=\"Seed Pack\" "
                  "version=\"1.0.0\" developer=\"Dravolune\" url=\"https://example.com/seed\"/>\n"));

    {
        Preferences preferences;
        preferences.setWindowScale (1.5f);
        preferences.setOutputAssignment (0, 2, 1);
        preferences.setTooltipsEnabled (false);
    }

    juce::MemoryBlock prefs;
    DataFolders::getPreferencesFile().loadFileAsData (prefs);
    put (out.getChildFile ("preferences"), "Dravolune.prefs", prefs);

    put (out.getChildFile ("catalogue"), "catalogue.json",
         bytesOf ("{\"packs\":[{\"id\":\"bass\",\"packID\":\"Bass\",\"displayName\":\"Bass\",\"developer\":\"D\","
                  "\"version\":\"1.2.0\",\"fileName\":\"Bass.dravopack\",\"formatVersion\":2,\"sizeBytes\":1048576,"
                  "\"sha256\":\"ab\",\"downloadUrl\":\"https://example.com/p/bass\",\"websiteUrl\":\"https://example.com\"}]}"));

    const auto locations = out.getChildFile ("sample_location");
    int index = 0;

    for (const auto& location : {SampleLocation (SampleLocation::file, {}, "/home/user/Kick 01.wav"),
                                 SampleLocation (SampleLocation::patch, "/tmp/a.cassette", "Kick.wav"),
                                 SampleLocation (SampleLocation::pack, "Seed Pack", "Drums/Kick.wav")})
        put (locations, "location" + juce::String (++index), bytesOf (location.toString()));

    // Pictures of the artwork size, PNG and JPEG, as a user might drop them.
    {
        juce::Image picture (juce::Image::ARGB, 442, 282, true);
        juce::Graphics (picture).fillCheckerBoard ({ 0.0f, 0.0f, 442.0f, 282.0f }, 17.0f, 13.0f,
                                                   juce::Colours::teal, juce::Colours::transparentWhite);
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;

        for (auto* format : { (juce::ImageFileFormat*) &png, (juce::ImageFileFormat*) &jpeg })
        {
            juce::MemoryOutputStream stream;
            format->writeImageToStream (picture, stream);
            put (out.getChildFile ("picture"), "artwork." + format->getFormatName().toLowerCase(), stream.getMemoryBlock());
        }
    }

    // Dropped names: absolute paths as a drop hands them over.
    const auto names = out.getChildFile ("dropped_name");
    index = 0;

    for (const char* name : { "/home/user/Samples/Kick 01.wav", "/home/user/Pictures/Cover.png", "/tmp/Song.cassette",
                              "/home/user/\xc3\x9c" "ber Loop.aiff" })
        put (names, "name" + juce::String (++index), bytesOf (juce::String::fromUTF8 (name)));

    return 0;
}
