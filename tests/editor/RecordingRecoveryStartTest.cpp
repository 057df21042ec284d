// The processors' startup recovery while the recordings folder does not
// answer (the worker held where it would touch it): a processor is made, its
// editor opens and closes, and the last processor goes, none of them waiting
// for the worker, which is still held; nothing is removed, and the
// next processor of the process (the run was stopped before its end) brings
// the recording back.

#include "EditorTestSupport.h"

#include "common/LeavableThread.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/HeldCalls.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"

#include <chrono>
#include <memory>

namespace
{
    constexpr int recoveryStartBoundMs = 20000;

    long long recoveryStartMilliseconds (std::chrono::steady_clock::duration took)
    {
        return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (took).count();
    }
} // namespace

TEST (RecordingRecoveryAtStart, ARecordingsFolderThatDoesNotAnswerHoldsOnlyTheWorkerAndALaterRecoveryRecovers)
{
    // No worker of another test is still left to end.
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (recoveryStartBoundMs));
    EditorDefaultLookAndFeel::Scope fonts;
    testing_support::takeAllUntold();

    juce::TemporaryFile base;
    const auto temporary = base.getFile().getChildFile ("tmp");
    const auto root = base.getFile().getChildFile ("Recordings");
    temporary.createDirectory();
    const auto capture = temporary.getChildFile ("Dravolune recording 5eed0001.wav");
    const auto bytes = testing_support::leftCapture (2, 48000.0, 9600);
    capture.replaceWithData (bytes.getData(), bytes.getSize());

    auto held = std::make_shared<testing_support::HeldCall>();
    const RecordingRecovery::ScopedAutomaticStartForTests automaticStart ({temporary, root});

    {
        const RecordingRecovery::ScopedRecordingsHold hold ([held]
                                                            { held->hold(); });

        // The first processor of the process starts the worker, which is held.
        auto first = std::make_unique<VornakiteAudioProcessor>();
        ASSERT_TRUE (held->entered.wait (recoveryStartBoundMs));

        // Far within the hold: none of these waits on the worker.
        const auto made = std::chrono::steady_clock::now();
        auto second = std::make_unique<VornakiteAudioProcessor>();
        const auto madeTook = std::chrono::steady_clock::now() - made;

        const auto opened = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (second->createEditor());
        ASSERT_NE (editor, nullptr);
        editor.reset();
        const auto openedTook = std::chrono::steady_clock::now() - opened;

        second.reset();
        const auto destroyed = std::chrono::steady_clock::now();
        first.reset();
        const auto destroyedTook = std::chrono::steady_clock::now() - destroyed;

        RecordProperty ("constructionMilliseconds", (int) recoveryStartMilliseconds (madeTook));
        RecordProperty ("editorMilliseconds", (int) recoveryStartMilliseconds (openedTook));
        RecordProperty ("destructionMilliseconds", (int) recoveryStartMilliseconds (destroyedTook));
        // The worker stays held until the test lets it go: whatever waited for
        // it would never have returned. The bounds only catch such a wait,
        // however busy the machine.
        const auto unheld = std::chrono::milliseconds (recoveryStartBoundMs);
        EXPECT_LT (madeTook, unheld) << recoveryStartMilliseconds (madeTook) << " ms";
        EXPECT_LT (openedTook, unheld) << recoveryStartMilliseconds (openedTook) << " ms";
        EXPECT_LT (destroyedTook, unheld) << recoveryStartMilliseconds (destroyedTook) << " ms";

        // The last processor left the worker behind rather than waiting for it.
        EXPECT_GE (LeavableThread::getLeftBehindCount(), 1);
        EXPECT_TRUE (capture.existsAsFile());
    }

    // Released after its processors went, the worker ends without touching anything.
    held->released.signal();
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (recoveryStartBoundMs));
    EXPECT_EQ (capture.getSize(), (juce::int64) bytes.getSize());
    EXPECT_FALSE (root.exists());
    EXPECT_FALSE (RecoveredRecordings::hasUntold());

    // The next processor starts the run again, and it brings it back.
    {
        auto next = std::make_unique<VornakiteAudioProcessor>();
        std::vector<RecoveredRecordings::Recording> recovered;
        RecoveredRecordings::Teller teller;
        EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                 {
                                                     for (auto& r : teller.takeUntold())
                                                         recovered.push_back (std::move (r));

                                                     return !recovered.empty(); },
                                                 recoveryStartBoundMs));
        EXPECT_EQ (recovered.size(), 1u);

        // A recording is told once its take has its name; its input goes
        // after the take is read back.
        EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !capture.exists(); },
                                                 recoveryStartBoundMs));
    }

    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (recoveryStartBoundMs));

    base.getFile().deleteRecursively();
}
