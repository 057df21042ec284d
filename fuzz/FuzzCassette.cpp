// A cassette file: the bounded archive reader first, then the framework's zip
// reader and the patch document, as loadCassette goes.
#include "FuzzSupport.h"

#include "core/StateDocument.h"
#include "library/PackArchiveReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = fuzz_support::writeInput ("input.cassette", data, size);
    const auto reader = PackArchiveReader::open (file);

    if (reader == nullptr)
        return 0;

    const juce::ZipFile archive (file);

    for (int i = 0; i < reader->getNumEntries(); ++i)
    {
        if (!reader->getEntryName (i).endsWith (".dravo"))
            continue;

        if (const auto document = reader->readEntry (i, 1 << 20))
            StateDocument::fromBytes (document->getData(), document->getSize());
    }

    return 0;
}
