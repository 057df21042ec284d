#pragma once

#include "engine/recovery/RecoveredRecordings.h"
#include "support/MessageLoop.h"

#include <vector>

namespace testing_support
{
    /** Takes every recording brought back that waits to be told of, ready
        or not yet claimed, waiting (bounded) while the list's worker claims
        those kept on the disk: what a test starts from (none of another
        test's), and what a recovery it ran brought back. Those left where
        they lie are taken too (waiting receives them, when given). Call it
        where an editor would take them: the message thread. What its teller
        claimed and did not take within the time is given back as it
        returns. */
    inline std::vector<RecoveredRecordings::Recording> takeAllUntold (int timeoutMilliseconds = 20000,
                                                                      std::vector<RecoveredRecordings::Waiting>* waiting = nullptr)
    {
        RecoveredRecordings::Teller teller;
        std::vector<RecoveredRecordings::Recording> told;

        spinUntil ([&told, &teller, waiting]
                   {
                       for (auto& r : teller.takeUntold())
                           told.push_back (std::move (r));

                       for (auto& w : teller.takeWaiting())
                           if (waiting != nullptr)
                               waiting->push_back (std::move (w));

                       return !RecoveredRecordings::hasUntold(); },
                   timeoutMilliseconds);

        return told;
    }
} // namespace testing_support
