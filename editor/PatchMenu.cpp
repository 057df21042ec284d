/*
 * Builds the cascading patch menu from a registry tree: createPatchMenu recurses into packs and
 * folders, ticking each submenu that leads to the current patch and each current patch item. A
 * patch is current only when the processor's location type is 2, the value loadPackPatch passes,
 * and its pack ID equals the location base. When a path is stored, the path decides; otherwise the
 * program name does.
 */
#include "PatchMenu.h"

#include "common/Identifiers.h"
#include "core/VornakiteAudioProcessor.h"
#include "library/DravoPackRegistry.h"

namespace
{
    const juce::String presetsPackName ("Dravolune Presets");

    juce::String nameOf (const juce::ValueTree& patch)
    {
        return patch.getProperty (IDs::name, patch.getProperty (IDs::filename)).toString();
    }

    juce::String pathOf (const juce::ValueTree& patch)
    {
        return patch.getProperty (IDs::path, nameOf (patch)).toString();
    }

    bool isCurrentPatch (VornakiteAudioProcessor& processor, const juce::ValueTree& patch)
    {
        if (processor.getPatchLocationType() != 2 || patch.getProperty (IDs::packID).toString() != processor.getPatchLocationBase())
            return false;

        const auto locationPath = processor.getPatchLocationPath();

        if (locationPath.isNotEmpty())
            return locationPath == pathOf (patch);

        return nameOf (patch) == processor.getProgramName (0);
    }

    bool isSupported (const juce::ValueTree& tree)
    {
        // Without the flag a tree counts as supported; only an explicit false shows the
        // newer-version notice below.
        return !tree.hasProperty (IDs::isFormatSupported) || (bool) tree.getProperty (IDs::isFormatSupported);
    }
} // namespace

bool isCurrentPatchInTree (VornakiteAudioProcessor& processor, const juce::ValueTree& tree)
{
    // Checked once here so the whole recursive walk ends at once when the current patch does not
    // come from a pack.
    if (processor.getPatchLocationType() != 2)
        return false;

    if (tree.hasType (IDs::Patch) && isCurrentPatch (processor, tree))
        return true;

    for (const auto& child : tree)
        if (isCurrentPatchInTree (processor, child))
            return true;

    return false;
}

void loadPackPatch (VornakiteAudioProcessor& processor, const juce::String& packID, const juce::String& name,
                    const juce::String& path)
{
    auto* registry = processor.getPackRegistry();
    const auto pack = registry != nullptr ? registry->getPack (packID) : nullptr;

    if (pack == nullptr)
        return;

    if (auto stream = pack->createPatchStream (path))
        processor.loadPatch (*stream, name, packID, 2, true, path);
}

juce::PopupMenu createPatchMenu (const juce::ValueTree& tree, VornakiteAudioProcessor& processor, bool showFolders)
{
    juce::PopupMenu menu;
    const auto n = tree.getNumChildren();

    if (n == 0)
    {
        menu.addItem (isSupported (tree) ? "No libraries found" : "Requires newer Dravolune", false, false, nullptr);
        return menu;
    }

    const auto addSubMenu = [&] (const juce::String& title, const juce::ValueTree& child)
    {
        // The submenu is ticked when the current patch lies anywhere beneath it, so ticks mark the
        // path down to the patch.
        menu.addSubMenu (title, createPatchMenu (child, processor, showFolders), true, juce::Image(),
                         isCurrentPatchInTree (processor, child));
    };

    // Items capture pack ID, name and path by value; the processor is held by reference and must
    // outlive the menu.
    const auto addPatch = [&] (const juce::ValueTree& patch)
    {
        const auto name = nameOf (patch);

        // The current patch is ticked and has no action, so choosing it does not reload it.
        if (isCurrentPatch (processor, patch))
            menu.addItem (name, true, true, nullptr);
        else
            menu.addItem (name, [&processor, packID = patch.getProperty (IDs::packID).toString(), name, path = pathOf (patch)]
                          { loadPackPatch (processor, packID, name, path); });
    };

    for (const auto& child : tree)
    {
        if (child.hasType (IDs::Patches))
        {
            const auto id = child.getProperty (IDs::id).toString();

            // A lone pack, or the pack named presetsPackName, is listed in place and ends with a
            // separator; any other pack becomes a submenu titled by its id.
            if (n == 1 || id == presetsPackName)
            {
                for (const auto& item : child)
                {
                    // A patch lying directly in the pack is an item, not a submenu.
                    if (item.hasType (IDs::Patch))
                        addPatch (item);
                    else if (item.hasType (IDs::Folder))
                        addSubMenu (item.getProperty (IDs::folderName).toString(), item);
                }

                menu.addSeparator();
            }
            else
                addSubMenu (id, child);
        }
        else if (child.hasType (IDs::Folder))
        {
            // Loose folders appear only with showFolders; folders inside a pack listed in place
            // are always added.
            if (showFolders)
                addSubMenu (child.getProperty (IDs::folderName).toString(), child);
        }
        else if (child.hasType (IDs::Patch))
            addPatch (child);
    }

    return menu;
}
