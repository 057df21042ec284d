#include "common/FolderMaking.h"

#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace
{
    /** The hold a test put before each mkdir (ScopedMkdirHold); none in the program. */
    struct FolderMakingSeam
    {
        std::mutex lock;
        std::function<void (const juce::File&)> hold;

        static FolderMakingSeam& get()
        {
            static auto* seam = new FolderMakingSeam();
            return *seam;
        }

        void wait (const juce::File& folder)
        {
            std::function<void (const juce::File&)> current;

            {
                const std::lock_guard<std::mutex> sl (lock);
                current = hold;
            }

            if (current)
                current (folder);
        }
    };
} // namespace

bool FolderMaking::make (const juce::File& folder)
{
    if (folder == juce::File() || folder.isDirectory())
        return folder.isDirectory();

    const auto parent = folder.getParentDirectory();

    if (parent != folder && !make (parent))
        return false;

    FolderMakingSeam::get().wait (folder);

    // Made here, or by another process since the look above: either way a
    // folder is there now. Anything else under the name is no folder.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || folder.isDirectory();
}

FolderMaking::ScopedMkdirHold::ScopedMkdirHold (std::function<void (const juce::File&)> hold)
{
    auto& seam = FolderMakingSeam::get();
    const std::lock_guard<std::mutex> sl (seam.lock);
    seam.hold = std::move (hold);
}

FolderMaking::ScopedMkdirHold::~ScopedMkdirHold()
{
    auto& seam = FolderMakingSeam::get();
    const std::lock_guard<std::mutex> sl (seam.lock);
    seam.hold = nullptr;
}
