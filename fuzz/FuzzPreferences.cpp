// The preferences file, as the shared preferences read it when made.
#include "FuzzSupport.h"

#include "core/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz_support::scratchFolder();
    const auto file = DataFolders::getPreferencesFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    Preferences preferences;
    preferences.getWindowScale();
    preferences.getSearchPath();
    preferences.getOutputAssignment (0);
    return 0;
}
