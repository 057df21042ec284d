#pragma once

#include "EditorTestSupport.h"
#include "MenuTestSupport.h"

#include "common/SharedConstants.h"
#include "core/PatchTestSupport.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"
#include "widgets/ContentWrapper.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/GUIAssets.h"

namespace editor_testing
{
    /** A settled processor with data folders of its own, into which tests
        write packs with the project's pack writer; the editor's fonts, the
        resource archive and a content wrapper for menus and alerts. */
    struct PackFixture : patch_test::PatchFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        ScopedUnboundedMouseMovementOverride noPointerMoves{false};
        ScopedModifierKeysOverride modifiers{{}};
        std::unique_ptr<GUIAssets::ScopedArchiveOverride> archive;
        ContentWrapper wrapper;

        void SetUp() override
        {
            PatchFixture::SetUp();
            archive = std::make_unique<GUIAssets::ScopedArchiveOverride> (juce::File (DRAVOLUNE_RESOURCE_ARCHIVE));
            wrapper.setSize (950, 679);
        }

        void TearDown() override
        {
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            testing_support::runMessageLoop (5);
            archive.reset();
            PatchFixture::TearDown();
        }

        static juce::MemoryBlock patchDocument()
        {
            const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"2\">"
                                      "<PARAM id=\"tape_speed\" value=\"0.8\"/></Vornakite>";
            return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
        }

        /** Writes a pack of format 2 with patches and samples at the given
            paths; every patch holds the given document. */
        void writePack (const juce::String& packID, std::initializer_list<const char*> patches,
                        std::initializer_list<const char*> samples = {}, const juce::MemoryBlock& document = patchDocument())
        {
            DravoPackWriter writer (2, [] (void* data, size_t size)
                                    { PackScramble::apply (data, size); });
            writer.addManifest ({packID, "1.0.0", "Halvenmoor", {}});

            for (const auto* path : patches)
                writer.addPatch (path, document);

            for (const auto* path : samples)
            {
                juce::MemoryBlock bytes;
                ASSERT_TRUE (sineFile().loadFileAsData (bytes));
                writer.addSample (path, bytes);
            }

            const auto folder = DataFolders::getSharedDataFolder();
            ASSERT_TRUE (folder.createDirectory().wasOk());
            ASSERT_TRUE (writer.writeTo (folder.getChildFile (packID + packFileExtension)).wasOk());
        }

        /** Scans again and waits until the registry holds exactly these packs. */
        void rescan (int expectedPacks)
        {
            processor->rescanPacks();
            ASSERT_TRUE (state_test::runUntil ([&]
                                               {
                                                   auto state = processor->getPackRegistry()->getState();
                                                   return state_test::registrySettled (*processor) && state != nullptr
                                                          && (int) state->packs.size() == expectedPacks; }));
        }

        juce::File sineFile()
        {
            const auto file = files.getChildFile ("sine.wav");

            if (!file.existsAsFile())
                patch_test::writeSine (file, 440.0, 0.25);

            return file;
        }

        /** A short sine at this path below the test's files folder. */
        juce::File writeSample (const juce::String& relativePath)
        {
            const auto file = files.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            return patch_test::writeSine (file, 440.0, 0.25);
        }

        /** Loads a sample onto a track and waits until the track holds it. */
        bool loadAndWait (int track, const SampleLocation& location)
        {
            processor->loadSample (track, location);
            return pumpUntil (*processor, [&]
                              {
                                  const auto& l = processor->getTrack (track).getLocation();
                                  return l.scheme == location.scheme && l.base == location.base && l.path == location.path
                                         && !processor->getTrack (track).isLoading(); });
        }
    };
} // namespace editor_testing
