/*
 * Tests that SampleDecoder refuses audio whose headers state more than the bytes hold or more than
 * its memory cap allows, and that it still decodes honest files, including ones padded with large
 * or odd metadata chunks. The helpers build WAV, RF64, AIFF and FLAC bytes in memory. putLE and
 * putChunk write single fields and chunks, walkWav and walkAiff wrap a list of chunks in a
 * container header, and decode and opens hand each block to SampleDecoder through a
 * MemoryInputStream. Each test checks the decoder's verdict and, for accepted files, the frame
 * count, channel count or sample rate of the shape it built.
 */
#include "TrackTestSupport.h"

#include "engine/SampleDecoder.h"

#include <gtest/gtest.h>

using namespace trackTests;

namespace
{
    // Writes the low `bytes` bytes of v, least significant first; with bytes 4 and v 0x12345678
    // the stream gets 78 56 34 12, and any higher bytes are dropped.
    void putLE (juce::MemoryOutputStream& out, juce::uint32 v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) ((v >> (8 * i)) & 0xff));
    }

    /** A WAV header with the given format tag, depth and data size, then the bytes actually present. */
    juce::MemoryBlock wavWithClaim (int formatTag, int bits, double rate, juce::uint32 claimedDataBytes, int presentBytes)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.write ("RIFF", 4);
        // The RIFF size is 36 plus the claimed data size, clamped to 0xffffffff; a claim of
        // 0xfffffff0 would otherwise give 0x100000014 and lose its top bit in 32 bits.
        putLE (out, (juce::uint32) juce::jmin ((juce::uint64) 0xffffffffu, 36 + (juce::uint64) claimedDataBytes), 4);
        out.write ("WAVEfmt ", 8);
        // A 16-byte fmt body: format tag, one channel, rate, byte rate, block align and bit depth,
        // in that order.
        putLE (out, 16, 4);
        putLE (out, (juce::uint32) formatTag, 2);
        putLE (out, 1, 2);
        putLE (out, (juce::uint32) rate, 4);
        // Byte rate and block align assume the single channel, so 32-bit float at 44100 Hz gives
        // 176400 bytes per second and 4 bytes per frame.
        putLE (out, (juce::uint32) (rate * bits / 8), 4);
        putLE (out, (juce::uint32) bits / 8, 2);
        putLE (out, (juce::uint32) bits, 2);
        out.write ("data", 4);
        // The data size written is the claim, independent of presentBytes, which is what lets a
        // header state more than the file holds.
        putLE (out, claimedDataBytes, 4);

        // The filler only has to occupy the bytes; its values carry no meaning.
        for (int i = 0; i < presentBytes; ++i)
            out.writeByte ((char) (i * 7));

        out.flush();
        return block;
    }

    juce::MemoryBlock flacOf (int channels, int frames, double rate = 44100.0)
    {
        juce::MemoryBlock block;
        juce::FlacAudioFormat flac;
        // A writer that is created takes ownership of the stream, so the stream is deleted here
        // only when creation fails.
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rate, (unsigned) channels, 16, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
            return {};
        }

        writer->writeFromAudioSampleBuffer (makeSine (channels, frames, rate, 440.0, 0.5f), 0, frames);
        // Destroying the writer before returning finishes the FLAC stream into block.
        writer.reset();
        return block;
    }

    /** Rewrites the 36-bit total-samples field of a FLAC stream's STREAMINFO block. */
    void setFlacTotal (juce::MemoryBlock& flac, juce::uint64 total)
    {
        auto* b = static_cast<juce::uint8*> (flac.getData());
        // The top four of the 36 bits replace the low nibble of byte 21, keeping its upper nibble,
        // and the lower 32 bits fill bytes 22 to 25 most significant first; for 2^36 - 1 every one
        // of those bits becomes 1.
        b[21] = (juce::uint8) ((b[21] & 0xf0) | ((total >> 32) & 0x0f));

        for (int i = 0; i < 4; ++i)
            b[22 + i] = (juce::uint8) ((total >> (8 * (3 - i))) & 0xff);
    }

    /** A fuzzer's find: an AIFF whose COMM chunk gives the sample width as
        0xffff, which the reader takes as a width of all ones. */
    juce::MemoryBlock aiffWithAllOnesWidth()
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // The text is the whole file; a failed conversion only trips jassert in debug builds, and
        // ignoreUnused keeps release builds free of an unused-variable warning.
        const bool ok = juce::Base64::convertFromBase64 (
            out,
            "Rk9STQAAM9xBSUZGQ09NTQAAABIAAgAA9f///0AOrEQAABVhAAgAAAAAAAAAAAAAAAAAAAQCmggBLAgBLA/iKgv3ASwIASwP4ioL97AXg0xwcHBwcHBwcHBwcHBwcHBwcHBw"
            "cHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcA/iKh7F5xMyNzQzMTEwMzE2OTYzNDU1"
            "ODg1BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQV2");
        jassert (ok);
        juce::ignoreUnused (ok);
        out.flush();
        return block;
    }

    juce::MemoryBlock fromBase64 (const char* text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        const bool ok = juce::Base64::convertFromBase64 (out, text);
        jassert (ok);
        juce::ignoreUnused (ok);
        out.flush();
        return block;
    }

    std::optional<SampleDecoder::Result> decode (const juce::MemoryBlock& bytes)
    {
        // The stream keeps its own copy of the bytes, and ownership of it passes to SampleDecoder.
        return SampleDecoder::decode (std::make_unique<juce::MemoryInputStream> (bytes, true));
    }

    bool opens (const juce::MemoryBlock& bytes)
    {
        // Checks only that open yields a reader; decode is checked separately because it also
        // reads every sample.
        return SampleDecoder::open (std::make_unique<juce::MemoryInputStream> (bytes, true)) != nullptr;
    }
} // namespace

TEST (SampleDecoder, HeadersThatClaimMoreThanTheFileHoldsAreRefusedBeforeAnyAllocation)
{
    // 60 bytes of float WAV claiming 1 GiB, and integer and float files claiming almost 4 GiB.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // Each case must be refused by both open and decode; the WAV one frame short holds 3996 bytes
    // where its header claims 4000.
    const Case lies[] = {
        {"float WAV claiming 1 GiB", wavWithClaim (3, 32, 44100.0, 1u << 30, 16)},
        {"float WAV claiming 4 GiB", wavWithClaim (3, 32, 44100.0, 0xfffffff0u, 16)},
        {"16-bit WAV claiming 4 GiB", wavWithClaim (1, 16, 44100.0, 0xfffffff0u, 16)},
        {"float WAV one frame short", wavWithClaim (3, 32, 44100.0, 4 * 1000, 4 * 999)},
        {"AIFF with a sample width of 65535 bits", aiffWithAllOnesWidth()},
        {"WAV whose header claims more channels than any reader keeps", fromBase64 ("UklGRtQiAABXQVZFSlVOSzQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAD8AAAAAAAA"
                                                                                    "Zm10IBAAAAADAAGCAESsKwAAELECAAQAIABkYXRhdCIAAAAAAABTUwA9Pjsvdj5D6og+KDOWPvDkolnPvhEAxr6Zcbu+jiaw"
                                                                                    "vhwqpL6xiJe+nU6KvjITfr4jjly+oSs/vsy5Pifkwz461c0+OvfWPhc+Oy92PkPqiEHfPg==")},
    };

    for (const auto& c : lies)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (opens (c.bytes));
        EXPECT_FALSE (decode (c.bytes).has_value());
    }

    // The same float header with all 4000 bytes present decodes to 1000 frames, so the refusals
    // above come from the false claims and not from the format.
    const auto honest = decode (wavWithClaim (3, 32, 44100.0, 4 * 1000, 4 * 1000));
    ASSERT_TRUE (honest.has_value());
    EXPECT_EQ (honest->buffer.getNumSamples(), 1000);
}

TEST (SampleDecoder, FlacIsDecodedByWhatItHoldsAndRefusedWhenItStatesMore)
{
    const auto good = flacOf (2, 44100);
    // More than 42 bytes means the bytes setFlacTotal rewrites, up to index 25, exist and audio
    // follows them.
    ASSERT_GT (good.getSize(), 42u);

    const auto decoded = decode (good);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->buffer.getNumSamples(), 44100);
    EXPECT_EQ (decoded->buffer.getNumChannels(), 2);
    EXPECT_NEAR (decoded->buffer.getMagnitude (0, 0, 44100), 0.5f, 0.01f);

    auto huge = good; // a claim of 2^36 - 1 frames (about 7.5 GB at this shape)
    setFlacTotal (huge, (juce::uint64 (1) << 36) - 1);
    EXPECT_FALSE (opens (huge));
    EXPECT_FALSE (decode (huge).has_value());

    auto longer = good; // a claim one second longer than the audio
    // The stated total becomes 88200 frames while the frames hold 44100; only decode is checked
    // here, so the full read is what has to catch the shortfall.
    setFlacTotal (longer, 2 * 44100);
    EXPECT_FALSE (decode (longer).has_value());

    // Half the bytes keep the header and its full total but lose frames, which decode must refuse
    // too.
    const juce::MemoryBlock cut (good.getData(), good.getSize() / 2);
    EXPECT_FALSE (decode (cut).has_value());
}

TEST (SampleDecoder, TheCapIsTheLongestTapeWithinTheMemoryBudget)
{
    // At 1 Hz the cap is 900 frames: 8-bit files of 900 and 901 frames.
    const auto atCap = decode (wavWithClaim (1, 8, 1.0, 900, 900));
    ASSERT_TRUE (atCap.has_value());
    EXPECT_EQ (atCap->buffer.getNumSamples(), 900);
    EXPECT_FALSE (decode (wavWithClaim (1, 8, 1.0, 901, 901)).has_value());

    // 900 seconds of frames at 48 kHz for two channels, the same 900 seconds as the 900 frames at
    // 1 Hz above.
    EXPECT_EQ (SampleDecoder::maxFramesFor (2, 48000.0), (juce::int64) (900 * 48000));
    // With 64 channels at 192 kHz the byte budget is what bounds the cap, at four bytes per
    // sample.
    EXPECT_EQ (SampleDecoder::maxFramesFor (64, 192000.0), SampleDecoder::maxBytes / (64 * 4));
    // A rate of zero or an absurd one yields a cap of zero frames, so such files cannot be
    // accepted.
    EXPECT_EQ (SampleDecoder::maxFramesFor (1, 0.0), 0);
    EXPECT_EQ (SampleDecoder::maxFramesFor (1, 1.0e300), 0);
}

namespace
{
    /** A chunk: its four-letter name, the length its header claims (the body's
        own when negative), then the body and a pad byte for an odd length. */
    void putChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, bool bigEndian, juce::int64 claimed = -1)
    {
        out.write (id, 4);
        // A negative claim means the body's true size; the claim is cast to 32 bits, so 0xfffffff0
        // is written as it stands.
        const auto length = (juce::uint32) (claimed >= 0 ? claimed : (juce::int64) body.getSize());
        // WAV chunk lengths are little-endian and AIFF ones big-endian.
        bigEndian ? (void) out.writeIntBigEndian ((int) length) : (void) out.writeInt ((int) length);
        out.write (body.getData(), body.getSize());
        // The pad byte follows the real body size, not the claim, so the next chunk starts at an
        // even offset after an odd body.
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
    }

    juce::MemoryBlock bytesOfLength (size_t size, char value = 'x')
    {
        juce::MemoryBlock block (size);
        block.fillWith ((juce::uint8) value);
        return block;
    }

    constexpr int walkFrames = 1000;

    /** 16-bit mono PCM at 44.1 kHz: the fmt chunk's body and walkFrames frames of data. */
    juce::MemoryBlock walkFormat()
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // Tag 1 integer PCM, one channel, 44100 Hz, 88200 bytes per second, 2-byte frames and 16
        // bits, so walkFrames * 2 data bytes make walkFrames frames.
        putLE (out, 1, 2);
        putLE (out, 1, 2);
        putLE (out, 44100, 4);
        putLE (out, 88200, 4);
        putLE (out, 2, 2);
        putLE (out, 16, 2);
        out.flush();
        return block;
    }

    struct WalkChunk
    {
        const char* id;
        juce::MemoryBlock body;
        juce::int64 claimed = -1;
    };

    /** A RIFF WAVE (or RF64) file of the given chunks. */
    juce::MemoryBlock walkWav (std::initializer_list<WalkChunk> chunks, bool rf64 = false)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.write (rf64 ? "RF64" : "RIFF", 4);
        out.writeInt (rf64 ? -1 : 0); // the walk does not trust the RIFF size
        out.write ("WAVE", 4);
        for (const auto& c : chunks)
            putChunk (out, c.id, c.body, false, c.claimed);
        out.flush();
        return block;
    }

    /** An AIFF file of the given chunks. */
    juce::MemoryBlock walkAiff (std::initializer_list<WalkChunk> chunks)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.write ("FORM", 4);
        out.writeIntBigEndian (0);
        out.write ("AIFF", 4);
        for (const auto& c : chunks)
            putChunk (out, c.id, c.body, true, c.claimed);
        out.flush();
        return block;
    }

    juce::MemoryBlock aiffComm()
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // One channel, walkFrames frames and 16 bits, then the ten rate bytes.
        out.writeShortBigEndian (1);
        out.writeIntBigEndian (walkFrames);
        out.writeShortBigEndian (16);
        const juce::uint8 rate44100[10] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
        out.write (rate44100, 10);
        out.flush();
        return block;
    }

    juce::MemoryBlock aiffSound()
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeIntBigEndian (0); // offset
        out.writeIntBigEndian (0); // block size
        // 2000 bytes of 16-bit mono, exactly the walkFrames frames that COMM states.
        out.write (bytesOfLength (walkFrames * 2, 0x10).getData(), walkFrames * 2);
        out.flush();
        return block;
    }

    juce::MemoryBlock ds64For (juce::uint64 dataBytes)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // Three little-endian 64-bit fields, the first left at 0 and the second the real data
        // size, then a zero count; the RF64 case needs that size because its data chunk header
        // claims 0xffffffff.
        out.writeInt64 (0);
        out.writeInt64 ((juce::int64) dataBytes);
        out.writeInt64 ((juce::int64) walkFrames);
        out.writeInt (0);
        out.flush();
        return block;
    }
} // namespace

TEST (SampleDecoder, OnlyTheFormatAndDataChunksReachTheFrameworksReaders)
{
    const auto data = bytesOfLength (walkFrames * 2, 0x10);
    const auto fourGigabytes = (juce::int64) 0xfffffff0u;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool decodes;
    };
    // The first seven cases must be refused, because a chunk claims more than follows or the
    // format or data is unusable; the rest must decode to walkFrames mono frames at 44100 Hz.
    const Case cases[] = {
        // 76 bytes: a "bext" chunk claiming 4 GB before the data.
        {"bext claiming 4 GB before the data", walkWav ({{"fmt ", walkFormat()}, {"bext", bytesOfLength (16), fourGigabytes}, {"data", bytesOfLength (8)}}), false},
        {"smpl longer than the file", walkWav ({{"fmt ", walkFormat()}, {"smpl", bytesOfLength (60), 1 << 20}, {"data", data}}), false},
        {"cue longer than the file", walkWav ({{"cue ", bytesOfLength (28), 1 << 24}, {"fmt ", walkFormat()}, {"data", data}}), false},
        {"fmt chunk of 64 KB", walkWav ({{"fmt ", bytesOfLength (1 << 16)}, {"data", data}}), false},
        {"no data chunk", walkWav ({{"fmt ", walkFormat()}, {"LIST", bytesOfLength (40)}}), false},
        {"data longer than the file", walkWav ({{"fmt ", walkFormat()}, {"data", data, walkFrames * 4}}), false},
        {"AIFF comment claiming 4 GB before the sound", walkAiff ({{"COMM", aiffComm()}, {"COMT", bytesOfLength (10), fourGigabytes}, {"SSND", aiffSound()}}), false},
        // Metadata that is there is skipped unread, however large.
        {"2 MB LIST chunk before the data", walkWav ({{"fmt ", walkFormat()}, {"LIST", bytesOfLength (2 << 20)}, {"data", data}}), true},
        {"bext claiming 4 GB after the data", walkWav ({{"fmt ", walkFormat()}, {"data", data}, {"bext", bytesOfLength (8), fourGigabytes}}), true},
        {"odd-length chunk before the format", walkWav ({{"junk", bytesOfLength (3)}, {"fmt ", walkFormat()}, {"data", data}}), true},
        {"RF64", walkWav ({{"ds64", ds64For (walkFrames * 2)}, {"fmt ", walkFormat()}, {"data", data, 0xffffffffu}}, true), true},
        {"AIFF with a 2 MB application chunk", walkAiff ({{"APPL", bytesOfLength (2 << 20)}, {"COMM", aiffComm()}, {"SSND", aiffSound()}}), true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto decoded = decode (c.bytes);
        // A wrong verdict ends the test here, before the buffer checks read a result that should
        // not exist.
        ASSERT_EQ (decoded.has_value(), c.decodes);

        if (decoded.has_value())
        {
            EXPECT_EQ (decoded->buffer.getNumSamples(), walkFrames);
            EXPECT_EQ (decoded->buffer.getNumChannels(), 1);
            EXPECT_EQ (decoded->sampleRate, 44100.0);
        }
    }

    // Pins the first case at 76 bytes: a 12-byte container header, 24 of fmt, 8 plus 16 of bext
    // and 8 plus 8 of data, so the bext claim runs far past the end.
    EXPECT_EQ (walkWav ({{"fmt ", walkFormat()}, {"bext", bytesOfLength (16), fourGigabytes}, {"data", bytesOfLength (8)}}).getSize(), 76u);
}
