// The body of the catalogue server's answer.
#include "FuzzSupport.h"

#include "library/DravoPackCatalogParser.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto items = DravoPackCatalogParser::parse (data, size))
        for (const auto& item : *items)
            DravoPackCatalogParser::makeInstallFileName (item);

    return 0;
}
