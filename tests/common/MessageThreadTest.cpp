// Which thread is the message thread, as JUCE's Linux VST3 wrapper moves it:
// the answer follows every move, is never yes off the message thread, and the
// audio thread gets it without a lock.

#include "common/MessageThread.h"
#include "support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** Runs `body` on a thread of its own and waits for it. */
    template <typename Body>
    void onOtherThread (Body&& body)
    {
        std::thread (std::forward<Body> (body)).join();
    }

    /** Makes the calling thread JUCE's message thread, as the wrapper does when
        an editor attaches the host's run loop or its own thread takes over. */
    void becomeMessageThread()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
} // namespace

TEST (MessageThread, FollowsTheMessageThreadWhereverItMoves)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    EXPECT_TRUE (MessageThread::isCurrent());

    // A host thread that made nothing of its own is not the message thread...
    bool onHostThread = true;
    onOtherThread ([&]
                   { onHostThread = MessageThread::isCurrent(); });
    EXPECT_FALSE (onHostThread);

    // ... until the wrapper moves the message thread there; then this thread
    // is not it any more. (The host's thread ends: JUCE keeps its id, which no
    // living thread has.)
    bool afterMove = false;
    onOtherThread ([&]
                   {
                       becomeMessageThread();
                       afterMove = MessageThread::isCurrent(); });
    EXPECT_TRUE (afterMove);
    EXPECT_FALSE (MessageThread::isCurrent());

    // Back here, with the message thread's rounds (this thread may have
    // rendered in an earlier test, and then hears no until a round).
    becomeMessageThread();
    MessageThread::noteMessageThreadRound();
    EXPECT_TRUE (MessageThread::isCurrent());
}

TEST (MessageThread, TheAudioThreadHearsNoWithoutALockAndTheMessageThreadIsNeverStuckOnNo)
{
    // The message thread renders (an offline bounce): inside processBlock it is
    // the audio thread, after it the message thread again at once.
    {
        const MessageThread::AudioScope audio;
        EXPECT_FALSE (MessageThread::isCurrent());
        EXPECT_TRUE (MessageThread::isAudioThread());
    }
    EXPECT_TRUE (MessageThread::isCurrent());
    EXPECT_FALSE (MessageThread::isAudioThread());

    // An audio thread asks inside its block and between blocks (where a host
    // applies automation): never yes, and never a lock.
    testing_support::AudioThreadCounts counts;
    bool anyYes = false;
    onOtherThread ([&]
                   {
                       {
                           const MessageThread::AudioScope firstBlock;
                       }

                       testing_support::ScopedAudioThreadGuard guard;

                       for (int block = 0; block < 100; ++block)
                       {
                           {
                               const MessageThread::AudioScope audio;
                               anyYes = anyYes || MessageThread::isCurrent();
                           }

                           anyYes = anyYes || MessageThread::isCurrent();
                       }

                       counts = guard.getCounts(); });
    EXPECT_FALSE (anyYes);
    EXPECT_EQ (counts.total(), 0u);

    // A thread that once rendered becomes the message thread (a host bounced
    // on its own thread before an editor attached its run loop): no until the
    // message thread's next round there, then yes for good.
    bool beforeRound = true, afterRound = false, inAnAudioBlock = true;
    onOtherThread ([&]
                   {
                       {
                           const MessageThread::AudioScope block;
                       }

                       becomeMessageThread();
                       beforeRound = MessageThread::isCurrent();
                       MessageThread::noteMessageThreadRound();
                       afterRound = MessageThread::isCurrent();

                       const MessageThread::AudioScope block;
                       inAnAudioBlock = MessageThread::isCurrent(); });
    EXPECT_FALSE (beforeRound);
    EXPECT_TRUE (afterRound);
    EXPECT_FALSE (inAnAudioBlock);

    becomeMessageThread();
    MessageThread::noteMessageThreadRound();
    EXPECT_TRUE (MessageThread::isCurrent());
}
