#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace menu_testing
{
    /** One line per item, submenus indented by two blanks: "---" a separator,
        "# text" a section header, "*" a tick, "~" a disabled item, ">" a
        submenu. */
    inline void describe (const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            std::string line = indent;

            if (item.isSeparator)
                line += "---";
            else if (item.isSectionHeader)
                line += "# " + item.text.toStdString();
            else
                line += std::string (item.isTicked ? "*" : "") + (item.isEnabled ? "" : "~") + item.text.toStdString() + (item.subMenu != nullptr ? " >" : "");

            lines.push_back (line);

            if (item.subMenu != nullptr)
                describe (*item.subMenu, lines, indent + "  ");
        }
    }

    inline std::vector<std::string> describe (const juce::PopupMenu& menu)
    {
        std::vector<std::string> lines;
        describe (menu, lines);
        return lines;
    }

    /** The item at a path of texts ("Window Size", "50%"); null when absent. */
    inline juce::PopupMenu::Item* find (const juce::PopupMenu& menu, std::initializer_list<const char*> path)
    {
        const juce::PopupMenu* current = &menu;
        juce::PopupMenu::Item* found = nullptr;

        for (const auto* text : path)
        {
            found = nullptr;

            if (current == nullptr)
                return nullptr;

            for (juce::PopupMenu::MenuItemIterator it (*current); it.next();)
            {
                if (it.getItem().text == text)
                {
                    found = &it.getItem();
                    break;
                }
            }

            if (found == nullptr)
                return nullptr;

            current = found->subMenu.get();
        }

        return found;
    }

    /** Runs the item's action, as choosing it would; false when it has none. */
    inline bool choose (const juce::PopupMenu& menu, std::initializer_list<const char*> path)
    {
        auto* item = find (menu, path);

        if (item == nullptr || !item->action)
            return false;

        item->action();
        return true;
    }
} // namespace menu_testing
