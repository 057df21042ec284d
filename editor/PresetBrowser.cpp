/*
 * Draws the program name and, on a click, offers the patches beside the current one. getPresetList
 * finds them in the current pack folder (location type 2) or in the current cassette's directory
 * (type 1), createPresetMenu turns them into a menu, and each entry loads its patch. A listener on
 * the state tree repaints the name when it or the location changes.
 */
#include "PresetBrowser.h"

#include "widgets/EditorHelpers.h"

#include "common/Identifiers.h"
#include "core/VornakiteAudioProcessor.h"
#include "library/DravoPackRegistry.h"

#include <algorithm>

PresetBrowser::PresetBrowser (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& t)
    : processor (p)
    , parameters (t)
{
    setName ("PresetBrowser");
    // Registered here and removed in the destructor, so the tree never calls a destroyed browser.
    parameters.state.addListener (this);
}

PresetBrowser::~PresetBrowser()
{
    parameters.state.removeListener (this);
}

void PresetBrowser::openCassetteFile (const juce::File& file)
{
    const auto result = processor.loadCassette (file);

    // Only an invalid file gets an alert here; other statuses pass silently.
    if (result.status == LoadResult::invalid)
        showAlert ("Invalid Cassette file",
                   "'" + file.getFileName() + "' appears to be invalid and can not be opened.", this);
}

std::vector<PatchMenuEntry> PresetBrowser::getPresetList()
{
    std::vector<PatchMenuEntry> list;
    const auto type = processor.getPatchLocationType();
    const auto base = processor.getPatchLocationBase();

    if (type == 2)
    {
        auto* registry = processor.getPackRegistry();
        const auto pack = registry != nullptr ? registry->getPack (base) : nullptr;

        if (pack == nullptr)
            return list;

        const auto locationPath = processor.getPatchLocationPath();
        // The current patch is found by its stored path, or by the program name when the path is
        // empty.
        const auto node = pack->findPatch (locationPath.isNotEmpty() ? locationPath : processor.getProgramName (0));

        if (!node.isValid())
            return list;

        const auto folder = node.getParent();
        // Example: base "Pack" and folder "Keys" give the header "Pack/Keys".
        const auto header = base + "/" + folder.getProperty (IDs::folderName).toString();

        for (const auto& child : folder)
        {
            if (!child.hasType (IDs::Patch))
                continue;

            const auto name = child.getProperty (IDs::name).toString();
            const auto path = child.getProperty (IDs::path, name).toString();
            // Pack entries capture the processor by reference and the rest by value; the entry
            // equal to the found node is marked current.
            list.push_back ({name, [&p = processor, base, name, path]
                             { loadPackPatch (p, base, name, path); },
                             header, child == node});
        }

        return list;
    }

    if (type != 1)
        return list;

    const auto folder = juce::File (base).getParentDirectory();

    // For type 1 the base is the cassette's file path; its siblings are listed only for an
    // absolute path whose parent is a directory.
    if (!juce::File::isAbsolutePath (base) || !folder.isDirectory())
        return list;

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.cassette", juce::File::FollowSymlinks::yes);
    // Case-insensitive order by full path: "b.cassette" and "A.cassette" compare as B and A, so A
    // comes first.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().toUpperCase().compare (b.getFullPathName().toUpperCase()) < 0; });

    const auto header = juce::File::getSeparatorString() + folder.getFileName();
    const auto patchName = processor.getProgramName (0);

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        // The SafePointer makes an item chosen after the browser is gone do nothing.
        list.push_back ({name, [safe = juce::Component::SafePointer<PresetBrowser> (this), file]
                         {
                             if (auto* browser = safe.getComponent())
                                 browser->openCassetteFile (file); },
                         header, name == patchName});
    }

    return list;
}

juce::PopupMenu PresetBrowser::createPresetMenu (const std::vector<PatchMenuEntry>& list)
{
    juce::PopupMenu menu;

    if (auto* parent = getParentComponent())
        menu.setLookAndFeel (&parent->getLookAndFeel());

    if (list.empty())
        return menu;

    // The header is taken from the first entry; all entries of a list share it.
    menu.addSectionHeader (list.front().header);

    for (const auto& entry : list)
        menu.addItem (entry.name, true, entry.current, entry.action);

    return menu;
}

void PresetBrowser::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffcccccc));
    g.setOpacity (isEnabled() ? 1.0f : 0.5f);
    g.setFont (juce::Font ("Arial", 12.0f, juce::Font::plain));
    g.drawText (processor.getProgramName (0), getLocalBounds(), juce::Justification::centred, true);
}

void PresetBrowser::mouseDown (const juce::MouseEvent&)
{
    if (!isEnabled())
        return;

    const auto list = getPresetList();

    if (!list.empty())
        showPopupMenu (createPresetMenu (list), *this);
}

void PresetBrowser::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == IDs::Name || property == IDs::PatchLocationBase || property == IDs::PatchLocationPath)
        repaint();
}
