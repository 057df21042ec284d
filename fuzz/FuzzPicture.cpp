// A picture from outside: dropped on the lid, a cassette's or pack's artwork
// entry, a "file://" artwork, and the check a cassette's artwork passes
// before it is saved.
#include "FuzzSupport.h"

#include "common/OutsideImage.h"
#include "core/CassetteSources.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto artwork = OutsideImage::decode (data, size, OutsideImage::artwork);

    if (artwork.image.isValid())
        artwork.image.getPixelAt (artwork.image.getWidth() - 1, artwork.image.getHeight() - 1);

    CassetteSources::readPicture (std::make_unique<juce::MemoryInputStream> (data, size, false));
    return 0;
}
