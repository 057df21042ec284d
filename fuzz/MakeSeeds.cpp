// dravolune_fuzz_seeds OUTPUT_FOLDER: writes a starting corpus for every
// harness with the program's own writers (a saved host state, a patch, a
// cassette, a pack and its manifest, a preferences file, a catalogue, sample
// locations and short sample files in each format the program writes).

#include "common/DataFolders.h"
#include "common/Identifiers.h"
#include "core/Preferences.h"
#include "core/StateDocument.h"
#include "core/VornakiteAudioProcessor.h"
#include "engine/SampleLocation.h"
#include "engine/recovery/RecordingRecovery.h"
#include "library/DravoPackWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // Takes only the UTF-8 bytes, without the terminating zero, so a seed holds exactly the text
    // and nothing a reader would take for a trailing byte.
    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
    }

    void put (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
    {
        folder.createDirectory();
        folder.getChildFile (name).replaceWithData (data.getData(), data.getSize());
    }

    // Writes a short sine file through one of the framework's formats: 2205 frames by default,
    // 0.05 s at 44.1 kHz. An empty block when the format cannot write these channels and bits.
    juce::MemoryBlock audioFile (juce::AudioFormat& format, int channels, int bits, int frames = 2205)
    {
        juce::MemoryBlock block;
        auto* stream = new juce::MemoryOutputStream (block, false);
        // On success the writer owns the stream. On failure the stream is still ours, hence the
        // delete below.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, (unsigned) channels, bits, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
            return {};
        }

        // A phase step of 0.0627 rad per sample at 44.1 kHz is about 440 Hz. Each further channel
        // is a multiple of it, so channel 1 is about 880 Hz and the channels differ.
        juce::AudioBuffer<float> sine (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                sine.setSample (c, i, 0.5f * std::sin ((float) i * 0.0627f * (float) (c + 1)));

        writer->writeFromAudioSampleBuffer (sine, 0, frames);
        // The writer is destroyed before the block is returned, so the header it finishes on
        // teardown is already in the bytes.
        writer.reset();
        return block;
    }

    std::string stringOf (const juce::MemoryBlock& data)
    {
        return {static_cast<const char*> (data.getData()), data.getSize()};
    }

    juce::MemoryBlock blockOf (const std::string& bytes)
    {
        return {bytes.data(), bytes.size()};
    }

    // Writes the numBytes lowest bytes of value at byte at, least significant first, as the
    // archive and WAV fields are laid out. The string must already reach at + numBytes.
    void putUInt (std::string& bytes, size_t at, juce::uint32 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    }

    /** Hostile forms of an archive the program wrote (whose end record is its last 22 bytes). */
    void putHostileArchives (const juce::File& folder, const juce::String& extension, const std::string& good)
    {
        // The ZIP end record keeps the central directory's size at byte 12 and its offset at byte
        // 16. Both are read from the good archive so its directory can be copied whole.
        const auto end = good.size() - 22;
        const auto directoryOffset = juce::ByteOrder::littleEndianInt (good.data() + end + 16);
        const auto directorySize = juce::ByteOrder::littleEndianInt (good.data() + end + 12);
        const auto directory = good.substr (directoryOffset, directorySize);

        // A second archive appended: its directory and an end record describing it.
        auto record = good.substr (end);
        // The copied end record is pointed at good.size(), where the appended copy of the
        // directory begins. The file then holds two valid end records, each describing a
        // directory.
        putUInt (record, 16, (juce::uint32) good.size(), 4);
        put (folder, "two-end-records" + extension, blockOf (good + directory + record));

        // An end record hidden in the comment, its directory naming entries outside the archive.
        auto hiddenDirectory = directory;

        // Walks the central directory's 46-byte file headers. Name length is at 28, extra length
        // at 30 and comment length at 32, and the next header follows all three. A walk that has
        // fewer than 46 bytes left stops.
        for (size_t at = 0; at + 46 <= hiddenDirectory.size();)
        {
            const auto nameLength = (size_t) juce::ByteOrder::littleEndianShort (hiddenDirectory.data() + at + 28);

            // The first three bytes of each name long enough become "../", keeping the length.
            // Every offset in the directory and the advance below stay as they were.
            if (nameLength >= 3)
                hiddenDirectory.replace (at + 46, 3, "../");

            at += 46 + nameLength + juce::ByteOrder::littleEndianShort (hiddenDirectory.data() + at + 30) + juce::ByteOrder::littleEndianShort (hiddenDirectory.data() + at + 32);
        }

        auto withComment = good;
        // The first archive's comment length is set to cover the hidden directory and the end
        // record after it. A reader that honours the comment sees only the good archive, while one
        // that searches back for an end record finds the hidden one. That record's offset,
        // good.size(), is where the hidden directory starts.
        putUInt (withComment, end + 20, (juce::uint32) (hiddenDirectory.size() + 22), 2);
        put (folder, "end-record-in-comment" + extension, blockOf (withComment + hiddenDirectory + record));
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: dravolune_fuzz_seeds OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    // Its processor recovers nothing of the machine's own recordings.
    RecordingRecovery::setAutomaticStartEnabled (false);
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    juce::TemporaryFile scratch;
    scratch.getFile().createDirectory();
    // The program's data folders, preferences included, point into a throwaway folder for the rest
    // of main.
    const DataFolders::ScopedOverride folders (scratch.getFile());

    // Audio first: the pack and cassette carry a sample.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto audio = out.getChildFile ("audio");
    // Kept aside: the pack's sample and the capture seeds reuse these bytes.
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

        // The cassette is saved to the scratch folder and copied into the corpus. The same bytes
        // then yield the two hostile archives.
        if (processor.saveCassette (cassette))
        {
            juce::MemoryBlock data;
            cassette.loadFileAsData (data);
            put (out.getChildFile ("cassette"), "default.cassette", data);
            putHostileArchives (out.getChildFile ("cassette"), ".cassette", stringOf (data));
        }

        // A host state as large as the reader takes: saved beside the plug-in's own
        // nodes it once made a state the plug-in refused to read.
        {
            auto tree = processor.getParameterTree().copyState();

            // Children are appended until there are maxElements - 1 of them. For example, with 5
            // children and a limit of 1000, i runs from 6 to 999, adding 994 children for 999 in
            // all.
            for (int i = tree.getNumChildren() + 1; i < StateDocument::maxElements; ++i)
                tree.appendChild (juce::ValueTree ("X").setProperty (IDs::id, "x" + juce::String (i), nullptr), nullptr);

            juce::MemoryBlock big;
            juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), big);
            put (out.getChildFile ("state"), "largest-accepted.state", big);
        }

        // MIDI-learn mappings as the mapping store writes them.
        auto& mappings = processor.getMidiMappingStore();
        // A single mapping, made without undo, so the store holds something to write.
        mappings.setMapping ({"tape_speed", MidiMapping::controller, 1, 7}, MidiMappingStore::UndoMode::none);
        juce::String inner;

        // Each mapping becomes one line of XML with no header. Together they are the inside of a
        // MidiMappings element, which is the form the mappings harness wraps.
        for (const auto& map : mappings.getMappingsTree())
            inner << map.toXmlString (juce::XmlElement::TextFormat().withoutHeader().singleLine());

        put (out.getChildFile ("midi_mappings"), "mappings.xml", bytesOf (inner));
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
        putHostileArchives (out.getChildFile ("pack"), ".dravopack", stringOf (data));
    }

    // Bare manifest text, because the manifest harness reads a manifest's bytes alone rather than
    // a pack.
    put (out.getChildFile ("manifest"), "manifest.xml",
         bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DravoPack formatVersion=\"2\" name=\"Seed Pack\" "
                  "version=\"1.0.0\" developer=\"Dravolune\" url=\"https://example.com/seed\"/>\n"));

    {
        // The settings go through the program's own setters. The file is read only after this
        // scope ends.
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
    // The size is 2^63, one more than the largest signed 64-bit integer, so a reader that converts
    // it to one must cope with overflow.
    put (out.getChildFile ("catalogue"), "size-two-to-the-63.json",
         bytesOf ("{\"packs\":[{\"id\":\"bass\",\"packID\":\"Bass\",\"displayName\":\"Bass\",\"sizeBytes\":9223372036854775808.0,"
                  "\"downloadUrl\":\"https://example.com/p/bass\"}]}"));

    const auto locations = out.getChildFile ("sample_location");
    int index = 0;

    for (const auto& location : {SampleLocation (SampleLocation::file, {}, "/home/user/Kick 01.wav"),
                                 SampleLocation (SampleLocation::patch, "/tmp/a.cassette", "Kick.wav"),
                                 SampleLocation (SampleLocation::pack, "Seed Pack", "Drums/Kick.wav")})
        put (locations, "location" + juce::String (++index), bytesOf (location.toString()));

    // Pictures of the artwork size, PNG and JPEG, as a user might drop them.
    {
        // Seeds the picture harness with the artwork size, 442 by 282. The checkerboard with a
        // transparent colour gives both an alpha channel and edges to encode.
        juce::Image picture (juce::Image::ARGB, 442, 282, true);
        juce::Graphics (picture).fillCheckerBoard ({0.0f, 0.0f, 442.0f, 282.0f}, 17.0f, 13.0f,
                                                   juce::Colours::teal, juce::Colours::transparentWhite);
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;

        for (auto* format : {(juce::ImageFileFormat*) &png, (juce::ImageFileFormat*) &jpeg})
        {
            juce::MemoryOutputStream stream;
            format->writeImageToStream (picture, stream);
            put (out.getChildFile ("picture"), "artwork." + format->getFormatName().toLowerCase(), stream.getMemoryBlock());
        }
    }

    // Dropped names: absolute paths as a drop hands them over.
    const auto names = out.getChildFile ("dropped_name");
    index = 0;

    // The literal is split after the \x9c escape because a hex escape takes every hex digit that
    // follows, and "b" is one.
    for (const char* name : {"/home/user/Samples/Kick 01.wav", "/home/user/Pictures/Cover.png", "/tmp/Song.cassette",
                             "/home/user/\xc3\x9c"
                             "ber Loop.aiff"})
        put (names, "name" + juce::String (++index), bytesOf (juce::String::fromUTF8 (name)));

    // Captures as the capture writer leaves them: completed, and with the
    // header it writes first (no data stated), a frame cut short after the audio.
    {
        const auto captures = out.getChildFile ("capture_header");
        put (captures, "completed.wav", wav16);
        // A mono 16-bit file with no frames stands for the header the capture writer puts down
        // first, which states no data. Its length marks where the audio begins.
        auto crashed = stringOf (audioFile (wav, 1, 16, 0));
        const auto header = crashed.size();
        // The bytes after the header, taken from the stereo file, follow as audio the header never
        // states. The three 0x55 bytes add one and a half 2-byte mono frames.
        crashed += stringOf (wav16).substr (header) + std::string (3, '\x55');
        put (captures, "crashed-mono.wav", blockOf (crashed));
        auto understated = stringOf (wav16);
        // Zeroes the RIFF size at byte 4 and the four bytes just before where the empty file's
        // data began, which is its data chunk's size. The completed file then states no data at
        // all.
        putUInt (understated, 4, 0, 4);
        putUInt (understated, header - 4, 0, 4);
        put (captures, "no-data-stated.wav", blockOf (understated));
    }

    return 0;
}
