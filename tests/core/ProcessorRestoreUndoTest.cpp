// Restoring a host's state leaves nothing to undo (a patch, a cassette and a
// new cassette are undo steps: see the editor's PatchUndoTest), and a host
// saving from its own thread right after an edit gets the edit.

#include "StateTestSupport.h"

#include "widgets/ParameterEdits.h"

#include <thread>

using namespace state_test;

namespace
{
    using ProcessorRestoreUndo = StateFixture;

    // A dozen parameters away from their defaults.
    const std::pair<const char*, float> restoreUndoSession[] = {
        {"drive_1", 0.9f}, {"drive_2", 0.7f}, {"level_1", 0.2f}, {"level_3", 0.35f}, {"delay_amount_2", 0.6f}, {"reverb_amount_4", 0.8f}, {"master_level", 0.3f}, {"tape_speed", 0.8f}, {"tape_length", 200.0f}, {"locator_pos_1", 12.0f}, {"locator_pos_2", 30.0f}, {"locator_pos_3", 45.0f}};

    juce::StringArray restoreUndoMoved (VornakiteAudioProcessor& p)
    {
        juce::StringArray moved;

        for (const auto& [id, value] : restoreUndoSession)
            if (std::abs (valueOf (p, id) - value) > 1.0e-3f)
                moved.add (juce::String (id) + " " + juce::String (valueOf (p, id)));

        return moved;
    }

    /** An edit as the editor makes it: a step of its own. */
    void restoreUndoEdit (VornakiteAudioProcessor& p, const juce::String& id, float value)
    {
        auto& parameter = *p.getParameterTree().getParameter (id);
        beginChangeStep (&p.getUndoManager(), parameter);
        writeParameter (parameter, parameter.convertTo0to1 (value), &p.getParameterTree(), &p.getUndoManager());
    }
} // namespace

TEST_F (ProcessorRestoreUndo, EveryHostRestoreLeavesNothingToUndo)
{
    juce::MemoryBlock session;
    {
        VornakiteAudioProcessor source;
        settle (source);

        for (const auto& [id, value] : restoreUndoSession)
            setValue (source, id, value);

        session = save (source);
    }

    struct Restore
    {
        const char* name;
        std::function<void (VornakiteAudioProcessor&)> run;
    };
    const Restore restores[] = {
        {"host state, message thread", [&] (VornakiteAudioProcessor& p)
         { load (p, session); }},
        {"host state, host thread", [&] (VornakiteAudioProcessor& p)
         {
             std::thread ([&]
                          { load (p, session); })
                 .join();
             ASSERT_TRUE (runUntil ([&]
                                    { return !p.hasPendingState(); }));
         }},
    };

    for (const auto& restore : restores)
    {
        SCOPED_TRACE (restore.name);
        VornakiteAudioProcessor p;
        settle (p);

        // Edits before the restore, and a host's change the parameter tree's
        // timer has yet to write.
        restoreUndoEdit (p, "wow", 0.9f);
        restoreUndoEdit (p, "flutter", 0.9f);
        setValue (p, "drift", 0.9f);
        ASSERT_TRUE (p.getUndoManager().canUndo());

        restore.run (p);
        p.getParameterTree().copyState(); // what the timer would file next
        EXPECT_FALSE (p.getUndoManager().canUndo());
        EXPECT_FALSE (p.getUndoManager().undo());
        EXPECT_EQ (restoreUndoMoved (p).joinIntoString (", "), "");

        // An edit after the restore is a step of its own, undone alone.
        restoreUndoEdit (p, "drive_1", 0.1f);
        p.getParameterTree().copyState();
        ASSERT_TRUE (p.getUndoManager().undo());
        EXPECT_EQ (restoreUndoMoved (p).joinIntoString (", "), "");
        EXPECT_FALSE (p.getUndoManager().canUndo());
    }
}

TEST_F (ProcessorRestoreUndo, SaveFromAHostThreadRightAfterAnEditHoldsTheEdit)
{
    VornakiteAudioProcessor p;
    settle (p);
    auto sample = p.getSampleTree (2);

    // A clip edit, an artwork change with the listener left out, a node added:
    // each is in the very next save from another thread.
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"clip pitch", [&]
         { sample.setProperty (IDs::pitch, 2.0, &p.getUndoManager()); }},
        {"artwork", [&]
         { p.setArtworkLocation ("preset://3", false); }},
        {"added node", [&]
         { sample.appendChild (juce::ValueTree ("Marker").setProperty ("at", 7, nullptr), nullptr); }},
        {"clip pitch again", [&]
         { sample.setProperty (IDs::pitch, 0.5, nullptr); }},
    };

    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE (name);
        edit();

        juce::MemoryBlock fromHostThread;
        std::thread ([&]
                     { p.getStateInformation (fromHostThread); })
            .join();

        juce::MemoryBlock fromMessageThread;
        p.getStateInformation (fromMessageThread);
        EXPECT_EQ (unwrap (fromHostThread)->toString(), unwrap (fromMessageThread)->toString());
    }
}
