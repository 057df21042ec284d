#include "engine/RecoveredRecordings.h"

#include <mutex>
#include <utility>

namespace
{
    struct RecoveredRecordingsList
    {
        std::mutex lock;
        std::vector<RecoveredRecordings::Recording> untold;

        static RecoveredRecordingsList& get()
        {
            static RecoveredRecordingsList list;
            return list;
        }
    };
} // namespace

void RecoveredRecordings::add (Recording recording)
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);
    list.untold.push_back (std::move (recording));
}

std::vector<RecoveredRecordings::Recording> RecoveredRecordings::takeUntold()
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);
    return std::exchange (list.untold, {});
}

bool RecoveredRecordings::hasUntold()
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);
    return !list.untold.empty();
}
