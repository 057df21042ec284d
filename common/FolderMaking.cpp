#include "common/FolderMaking.h"

#include <cerrno>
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

bool FolderMaking::make (const juce::File& folder, int* error)
{
    if (folder == juce::File() || folder.isDirectory())
    {
        if (!folder.isDirectory() && error != nullptr)
            *error = ENOENT;

        return folder.isDirectory();
    }

    const auto parent = folder.getParentDirectory();

    if (parent != folder && !make (parent, error))
        return false;

    FolderMakingSeam::get().wait (folder);

    // Made here, or by another process since the look above: either way a
    // folder is there now. Anything else under the name is no folder.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return true;

    const auto failed = errno;

    if (folder.isDirectory())
        return true;

    if (error != nullptr)
        *error = failed == EEXIST ? ENOTDIR : failed;

    return false;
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
