#include "engine/RecoveredRecordings.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace
{
    struct RecoveredRecordingsList
    {
        std::mutex lock;
        std::vector<RecoveredRecordings::Recording> untold, moved;
        std::atomic<int> movedCount{0};

        // Never destroyed: a recovery worker left behind may add to it while
        // the process's static objects go.
        static RecoveredRecordingsList& get()
        {
            static auto* list = new RecoveredRecordingsList();
            return *list;
        }
    };
} // namespace

void RecoveredRecordings::add (Recording recording)
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);

    if (recording.formerFile != juce::File())
    {
        list.moved.push_back (recording);
        list.movedCount.fetch_add (1);
    }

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

juce::File RecoveredRecordings::findMoved (const juce::File& formerFile)
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);

    for (auto it = list.moved.rbegin(); it != list.moved.rend(); ++it)
        if (it->formerFile == formerFile)
            return it->file;

    return {};
}

int RecoveredRecordings::getMovedCount()
{
    return RecoveredRecordingsList::get().movedCount.load();
}
