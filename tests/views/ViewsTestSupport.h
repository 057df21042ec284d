#pragma once

#include "common/DataFolders.h"
#include "editor/EditorTestSupport.h"

#include <thread>

namespace views_testing
{
    /** Fresh data folders for one test, made before the processor, so that the
        shared preferences it opens live in them and vanish afterwards. */
    struct TemporaryDataFolders
    {
        const juce::File base = juce::File::createTempFile ("DravoluneViewsTest");
        DataFolders::ScopedOverride folders{base};

        ~TemporaryDataFolders() { base.deleteRecursively(); }
    };

    struct ViewsFixture : TemporaryDataFolders, editor_testing::EditorFixture
    {
        /** Sets the host's bus layout as a host does: the first `inputs` input
            buses and the first `outputs` output buses stereo, the rest off. */
        bool setActiveBuses (int inputs, int outputs)
        {
            auto layout = processor.getBusesLayout();

            for (int i = 0; i < layout.inputBuses.size(); ++i)
                layout.inputBuses.getReference (i) = i < inputs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

            for (int i = 0; i < layout.outputBuses.size(); ++i)
                layout.outputBuses.getReference (i) = i < outputs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

            return processor.setBusesLayout (layout);
        }

        /** The same, from a thread of the host's own. */
        bool setActiveBusesOnAnotherThread (int inputs, int outputs)
        {
            bool done = false;
            std::thread host ([&]
                              { done = setActiveBuses (inputs, outputs); });
            host.join();
            return done;
        }

        void setRealValue (const juce::String& id, float value)
        {
            auto& p = parameter (id);
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }

        /** A stored preference as the file on disk holds it. */
        static juce::String storedPreference (const juce::String& name)
        {
            if (auto xml = juce::parseXML (DataFolders::getPreferencesFile()))
                for (auto* e : xml->getChildIterator())
                    if (e->getStringAttribute ("name") == name)
                        return e->getStringAttribute ("val");

            return {};
        }
    };

    struct MenuItem
    {
        int id;
        juce::String text;
        bool ticked, enabled;
    };

    /** Every item of a menu and its sub-menus, depth first, separators left out. */
    inline std::vector<MenuItem> listItems (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> items;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();

            if (!item.isSeparator)
                items.push_back ({item.itemID, item.text, item.isTicked, item.isEnabled});
        }

        return items;
    }

    inline const MenuItem* findItem (const std::vector<MenuItem>& items, const juce::String& text)
    {
        for (const auto& item : items)
            if (item.text == text)
                return &item;

        return nullptr;
    }

    /** The largest alpha among the pixels a component draws. */
    inline int maximumAlpha (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
        int alpha = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());

        return alpha;
    }
} // namespace views_testing
