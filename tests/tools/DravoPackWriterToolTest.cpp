// The pack writer as its users run it: from the command line, into a pack the
// program opens with the manifest the arguments gave.
#include "library/DravoPack.h"
#include "library/PackTestSupport.h"

#include <gtest/gtest.h>

TEST (DravoPackWriterTool, WritesAPackTheProgramOpensAndRefusesMissingArguments)
{
    packtest::TempFolder temp;
    const auto source = temp["source"];
    ASSERT_TRUE (source.getChildFile ("Patches/Deep.dravo").create().wasOk());
    ASSERT_TRUE (source.getChildFile ("Patches/Deep.dravo").replaceWithText ("<Vornakite/>"));
    const auto packFile = temp["Deep Bass.dravopack"];

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{DRAVOLUNE_PACK_WRITER_TOOL, source.getFullPathName(), packFile.getFullPathName(),
                                               "--name", "Deep Bass", "--version", "1.2.3", "--developer", "Dev"}));
    // (The exit code is known once the process has ended, not at the end of its output.)
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (300000));
    ASSERT_EQ (tool.getExitCode(), 0u) << output;

    DravoPack pack;
    pack.parse (packFile);
    EXPECT_TRUE (pack.getInfo().valid);
    EXPECT_EQ (pack.getInfo().name, "Deep Bass");
    EXPECT_EQ (pack.getInfo().version, std::optional<juce::String> ("1.2.3"));
    EXPECT_EQ (pack.getInfo().developer, std::optional<juce::String> ("Dev"));

    juce::ChildProcess withoutOutput;
    ASSERT_TRUE (withoutOutput.start (juce::StringArray{DRAVOLUNE_PACK_WRITER_TOOL, source.getFullPathName()}));
    withoutOutput.readAllProcessOutput();
    ASSERT_TRUE (withoutOutput.waitForProcessToFinish (300000));
    EXPECT_EQ (withoutOutput.getExitCode(), 2u);
}
