// A recording's capture file as the startup recovery finds it in the shared
// temporary folder: its header read from the bytes, and, where it could be a
// capture, made true in a copy and read back as stating its whole frames.
#include "FuzzSupport.h"

#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/TapeRecorderRenderer.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    const auto layout = CaptureWavHeader::read (in);

    if (!layout.has_value())
        return 0;

    // What it says lies within the bytes it was given.
    if (layout->fileBytes != (juce::int64) size || layout->dataStart > layout->fileBytes || layout->getWholeBytes() > layout->fileBytes)
    {
        std::fprintf (stderr, "the layout reaches beyond the file\n");
        std::abort();
    }

    if (!CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds))
        return 0;

    // As the recovery does: the whole frames copied, the header made true there.
    const auto file = fuzz_support::writeInput ("capture.wav", data, (size_t) layout->getWholeBytes());
    juce::String failure;
    const auto frames = CaptureWavHeader::makeTrue (file, failure);
    const auto check = CaptureWavHeader::read (file);

    if (frames != layout->framesOnDisk || !check.has_value() || check->declaredBytes != frames * layout->bytesPerFrame)
    {
        std::fprintf (stderr, "a capture's header did not come out true: %s\n", failure.toRawUTF8());
        std::abort();
    }

    return 0;
}
