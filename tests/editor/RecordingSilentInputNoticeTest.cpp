// The notice in the editor tells a take that recorded only silence from an
// input bus the host does not give, as the take lands, under a title of its
// own, driven by the real processor with buffers that lack the track's bus.

#include "core/RecordingFixture.h"

#include "editor/MainArea.h"
#include "widgets/GUIAssets.h"

using namespace recordingTests;

namespace
{
    MainArea* findSilentNoticeArea (juce::Component& root)
    {
        if (auto* found = dynamic_cast<MainArea*> (&root))
            return found;

        for (auto* child : root.getChildren())
            if (auto* found = findSilentNoticeArea (*child))
                return found;

        return nullptr;
    }

    struct RecordingSilentInputNotice : RecordingFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
    };
} // namespace

TEST_F (RecordingSilentInputNotice, ATakeOfOnlyAnUnavailableInputIsShownWhenItStops)
{
    // The host gives Input Bus 1 only; track 2 records from Input Bus 2.
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    fedBuses = 1;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* area = findSilentNoticeArea (*editor);
    ASSERT_NE (area, nullptr);
    auto& notice = area->getRecordingFailureNotice();

    ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2}));
    renderSeconds (0.5);
    EXPECT_FALSE (notice.isVisible()) << notice.getText();
    ASSERT_NO_FATAL_FAILURE (stopRecordingAndWait ({1, 2}));

    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return notice.isVisible(); },
                                             testing_support::workBoundMilliseconds));

    EXPECT_EQ (notice.getTitle(), "Recorded silence");
    auto paragraphs = juce::StringArray::fromLines (notice.getText());
    paragraphs.removeEmptyStrings();
    ASSERT_EQ (paragraphs.size(), 1) << notice.getText();
    EXPECT_TRUE (paragraphs[0].startsWith ("Track 2's take \"" + takeFileOf (2).getFileName() + "\" recorded only silence: it was armed on Input Bus 2,"))
        << notice.getText();
}
