// A pack archive as the registry's scanner opens it: directory, entry names
// and manifest.
#include "FuzzSupport.h"

#include "library/DravoPack.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = fuzz_support::writeInput ("Input.dravopack", data, size);
    DravoPack pack;
    pack.parse (file);
    pack.getPatches().getNumChildren();
    return 0;
}
