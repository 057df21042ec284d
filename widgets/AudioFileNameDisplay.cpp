/*
 * Draws the strip that names one track's sample and turns clicks on it into sample actions. The
 * track's listener calls only post a repaint or a progress-bar change through callAsync with a
 * SafePointer, so a display deleted before the post runs is skipped. A click removes the sample,
 * opens the missing-samples page, steps through neighbouring samples in the arrow zones, or opens
 * the menu built by createMenu. That menu joins Browse, Remove, a Library submenu built
 * recursively by createSampleMenu from the registry's tree, and the neighbour list from
 * getSampleList. getSampleList also drives step, with every entry but the current one carrying its
 * own load action.
 */
#include "AudioFileNameDisplay.h"

#include "EditorHelpers.h"

#include "common/Identifiers.h"
#include "core/VornakiteAudioProcessor.h"
#include "library/DravoPackRegistry.h"
#include "library/PackArchiveReader.h"

namespace
{
    // Width in pixels of each end of the strip that draws a step arrow and takes step clicks when
    // showStepArrows is set.
    constexpr int arrowZone = 12;

    juce::String sampleNameOf (const juce::ValueTree& node)
    {
        // A node without a name property falls back to its filename property.
        return node.getProperty (IDs::name, node.getProperty (IDs::filename)).toString();
    }

    juce::String samplePathOf (const juce::ValueTree& node)
    {
        // The path also falls back to filename; pack locations and containsSample both compare
        // this string, so they must keep using the same rule.
        return node.getProperty (IDs::path, node.getProperty (IDs::filename)).toString();
    }

    bool isSupported (const juce::ValueTree& node)
    {
        // A node that lacks the flag counts as supported; only an explicit false marks it
        // unsupported.
        return !node.hasProperty (IDs::isFormatSupported) || (bool) node.getProperty (IDs::isFormatSupported);
    }

    /** The cassette's sample entries: directly or deeper under "Samples/", named, not empty. */
    template <typename Visit>
    void forEachCassetteSample (const juce::File& cassette, Visit&& visit)
    {
        // The cassette is outside input: its directory is checked before the
        // framework's reader takes its entry names.
        const auto archive = cassette.existsAsFile() ? PackArchiveReader::open (cassette) : nullptr;

        // A missing file, or an archive the reader refuses, yields no entries at all.
        if (archive == nullptr)
            return;

        const auto& zip = archive->getZipFile();

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            if (archive->repeatsEarlierName (i))
                continue; // the first entry of a name is the one a location reads

            const auto* entry = zip.getEntry (i);
            // Both separator kinds are stripped, so "Samples/Kicks/k1.wav" gives "k1.wav"; a
            // directory entry ends in a separator and so gets an empty name.
            const auto name = entry->filename.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);

            // Only entries under "Samples/" with a non-empty name and a non-zero size reach the
            // visitor.
            if (entry->filename.startsWith ("Samples/") && name.isNotEmpty() && entry->uncompressedSize > 0)
                visit (name, entry->fileTime);
        }
    }

    /** The pack and sample path of the track's sample, when it is a pack sample the registry still has. */
    std::optional<std::pair<juce::String, juce::String>> findCurrentPackSample (VornakiteAudioProcessor& processor, int track)
    {
        const auto& location = processor.getTrack (track).getLocation();
        auto* registry = processor.getPackRegistry();

        // Only a pack location can match the library, so file and cassette samples leave every
        // library item unticked.
        if (location.scheme != SampleLocation::pack || registry == nullptr)
            return std::nullopt;

        const auto pack = registry->getPack (location.base);
        const auto node = pack != nullptr ? pack->findSample (location.path) : juce::ValueTree();

        if (!node.isValid())
            return std::nullopt;

        // The path comes from the library node rather than the location, so it has the same form
        // containsSample reads from the other nodes.
        return std::make_pair (location.base, samplePathOf (node));
    }

    bool containsSample (const juce::ValueTree& node, const std::optional<std::pair<juce::String, juce::String>>& target)
    {
        if (!target.has_value())
            return false;

        // Both the pack id and the path must match, because two packs may hold samples at the same
        // path.
        if (node.hasType (IDs::Sample) && node.getProperty (IDs::packID).toString() == target->first && samplePathOf (node) == target->second)
            return true;

        // The search recurses, so a pack or folder submenu is ticked when any sample below it is
        // the current one.
        for (const auto& child : node)
            if (containsSample (child, target))
                return true;

        return false;
    }

    bool isValidFilePath (const juce::String& path)
    {
        // Empty or relative paths are rejected before a juce::File is built from them.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path);
    }
} // namespace

AudioFileNameDisplay::AudioFileNameDisplay (VornakiteAudioProcessor& p, int track)
    : processor (p)
    , trackNumber (track)
{
    setName ("AudioFileNameDisplay");
    addChildComponent (progressBar);
    // The listener is removed in the destructor with the same track number, which stays fixed for
    // the display's lifetime.
    processor.getTrack (trackNumber).addListener (this);
}

AudioFileNameDisplay::~AudioFileNameDisplay()
{
    processor.getTrack (trackNumber).removeListener (this);
    // Closing the dialog here stops its callback, which captures this, from running after
    // destruction.
    fileDialog.close();
}

//==============================================================================
void AudioFileNameDisplay::markForRepaint()
{
    // Track callbacks may come from another thread, so the repaint is posted to the message thread
    // and skipped if the display is gone by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AudioFileNameDisplay> (this)]
                                     {
                                         if (auto* display = safe.getComponent())
                                             display->repaint(); });
}

void AudioFileNameDisplay::setProgressBarVisible (bool shouldBeVisible)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AudioFileNameDisplay> (this), shouldBeVisible]
                                     {
                                         if (auto* display = safe.getComponent())
                                             display->progressBar.setVisible (shouldBeVisible); });
}

void AudioFileNameDisplay::sampleLoadingStarted (TapeTrack&, const juce::String&)
{
    setProgressBarVisible (true);
    markForRepaint();
}

void AudioFileNameDisplay::sampleLoaded (TapeTrack&, bool, bool)
{
    setProgressBarVisible (false);
    markForRepaint();
}

void AudioFileNameDisplay::sampleLoadingFailed (TapeTrack&, const juce::String&)
{
    setProgressBarVisible (false);
    markForRepaint();
}

//==============================================================================
void AudioFileNameDisplay::paint (juce::Graphics& g)
{
    const juce::Font font ("Arial", 10.0f, juce::Font::bold);
    g.setColour (textColour);
    g.setFont (font);

    auto area = getLocalBounds();

    if (showStepArrows)
        area = area.withTrimmedLeft (arrowZone).withWidth (juce::jmax (0, getWidth() - 2 * arrowZone));

    const auto text = getShownText();

    // An empty display name means the placeholder is shown, drawn at half alpha and fitted to one
    // line; a real name is cut off with an ellipsis when it is too long.
    if (processor.getTrack (trackNumber).getDisplayName().isEmpty())
    {
        g.setColour (textColour.withAlpha (0.5f));
        g.drawFittedText (text, area, juce::Justification::centred, 1);
    }
    else
    {
        g.drawText (text, area, juce::Justification::centred, true);
    }

    if (showStepArrows)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        juce::Path previous, next;
        // Each triangle spans from 3 pixels below the top to 3 pixels above the bottom: the
        // previous arrow points left from x 8 to x 4, the next arrow points right from w-8 to w-4.
        previous.addTriangle (4.0f, h / 2.0f, 8.0f, 3.0f, 8.0f, h - 3.0f);
        next.addTriangle (w - 8.0f, 3.0f, w - 4.0f, h / 2.0f, w - 8.0f, h - 3.0f);
        // The pressed arrow is drawn opaque and an idle one at 0.66 alpha; mouseUp clears both
        // flags.
        g.setColour (textColour.withAlpha (previousPressed ? 1.0f : 0.66f));
        g.fillPath (previous);
        g.setColour (textColour.withAlpha (nextPressed ? 1.0f : 0.66f));
        g.fillPath (next);
    }
}

juce::String AudioFileNameDisplay::getShownText() const
{
    const auto& track = processor.getTrack (trackNumber);
    const auto name = track.getDisplayName();

    if (name.isEmpty())
        return "LOAD SAMPLE . . .";

    // The missing check runs only after a name is found, so an empty track always shows the
    // placeholder.
    return track.isSampleMissing() ? "*** MISSING ***" : name;
}

void AudioFileNameDisplay::resized()
{
    progressBar.setBounds (getLocalBounds());
}

void AudioFileNameDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (processor.isTrackRecording (trackNumber))
        return;

    // A Ctrl-click removes the sample at once, ahead of the missing check and the arrow zones.
    if (e.mods.isCtrlDown())
    {
        processor.removeSample (trackNumber);
        return;
    }

    // On a missing sample every other click, even one on an arrow, opens the missing-samples page.
    if (processor.getTrack (trackNumber).isSampleMissing())
    {
        processor.showModalPage (VornakiteAudioProcessor::missingSamplesPage);
        return;
    }

    // The right zone is tested first, so on a strip narrower than 24 pixels a click in both zones
    // steps forward.
    if (showStepArrows && e.x > getWidth() - arrowZone)
    {
        nextPressed = true;
        repaint();
        step (1);
        return;
    }

    if (showStepArrows && e.x < arrowZone)
    {
        previousPressed = true;
        repaint();
        step (-1);
        return;
    }

    showPopupMenu (createMenu(), *this);
}

void AudioFileNameDisplay::mouseUp (const juce::MouseEvent&)
{
    previousPressed = nextPressed = false;
    repaint();
}

void AudioFileNameDisplay::step (int direction)
{
    const auto list = getSampleList();
    const auto count = (int) list.second.size();

    if (count == 0)
        return;

    // When no entry is current, as on an empty track listing the last folder, stepping starts from
    // index 0: +1 loads the second entry and -1 loads the last.
    int current = 0;

    for (int i = 0; i < count; ++i)
    {
        if (list.second[(size_t) i].current)
        {
            current = i;
            break;
        }
    }

    // The current sample's entry has no action: a list holding only it does nothing.
    const auto& action = list.second[(size_t) ((current + direction + count) % count)].action;

    if (action)
        action();
}

//==============================================================================
juce::PopupMenu AudioFileNameDisplay::createMenu()
{
    const auto& location = processor.getTrack (trackNumber).getLocation();
    auto* registry = processor.getPackRegistry();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    menu.addItem ("Browse...", [safe = juce::Component::SafePointer<AudioFileNameDisplay> (this)]
                  {
                      if (auto* display = safe.getComponent())
                          display->browseSample(); });
    // Remove is enabled only when the track has a location; it captures the processor and the
    // track number instead of this.
    menu.addItem ("Remove Sample", !location.isEmpty(), false, [&p = processor, track = trackNumber]
                  { p.removeSample (track); });
    // The Library submenu is ticked when the current sample comes from a pack; with no registry,
    // an empty Samples tree turns into a disabled "No libraries found" item.
    menu.addSubMenu ("Library",
                     createSampleMenu (registry != nullptr ? registry->getSamplesTree() : juce::ValueTree (IDs::Samples),
                                       processor, trackNumber, true),
                     true, juce::Image(), location.scheme == SampleLocation::pack);

    const auto list = getSampleList();

    if (!list.second.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader (list.first);

        for (const auto& entry : list.second)
            menu.addItem (entry.name, true, entry.current, entry.current ? std::function<void()>() : entry.action);
    }

    return menu;
}

juce::PopupMenu AudioFileNameDisplay::createSampleMenu (const juce::ValueTree& node, VornakiteAudioProcessor& processor,
                                                        int track, bool expandFolders)
{
    juce::PopupMenu menu;

    if (node.getNumChildren() == 0)
    {
        // An empty node becomes a single disabled item; an unsupported node asks for a newer
        // version instead of reporting no libraries.
        menu.addItem (isSupported (node) ? "No libraries found" : "Requires newer Dravolune", false, false, nullptr);
        return menu;
    }

    // The current pack sample is found once per menu level and shared by reference with both
    // lambdas below.
    const auto current = findCurrentPackSample (processor, track);

    const auto addSample = [&] (const juce::ValueTree& sample)
    {
        const auto name = sampleNameOf (sample);

        if (containsSample (sample, current))
            menu.addItem (name, true, true, nullptr);
        else
            menu.addItem (name, [&processor, track, location = SampleLocation (SampleLocation::pack, sample.getProperty (IDs::packID).toString(), samplePathOf (sample))]
                          {
                              auto now = location;
                              now.modificationTime = juce::Time::getCurrentTime();
                              processor.loadSample (track, now); });
    };

    const auto addSubMenu = [&] (const juce::String& title, const juce::ValueTree& child)
    {
        // Submenus are built at once, recursively, and ticked when they contain the current
        // sample.
        menu.addSubMenu (title, createSampleMenu (child, processor, track, expandFolders), true, juce::Image(),
                         containsSample (child, current));
    };

    // With a single pack, its contents move up into this level instead of sitting in a one-item
    // submenu.
    const bool onlyChild = node.getNumChildren() == 1;

    for (const auto& child : node)
    {
        if (child.hasType (IDs::Samples))
        {
            if (onlyChild)
            {
                for (const auto& item : child)
                {
                    // A sample lying directly in the only pack is an item, not a submenu.
                    if (item.hasType (IDs::Sample))
                        addSample (item);
                    else
                        addSubMenu (item.getProperty (IDs::folderName).toString(), item);
                }
            }
            else
            {
                // With several packs, each pack is a submenu titled by its id, and a separator
                // follows the preset pack to set it apart from the rest.
                const auto id = child.getProperty (IDs::id).toString();
                addSubMenu (id, child);

                if (id == "Dravolune Presets")
                    menu.addSeparator();
            }
        }
        else if (child.hasType (IDs::Folder))
        {
            // Folders appear only when expandFolders is set; createMenu passes true and the
            // recursion passes the flag down unchanged.
            if (expandFolders)
                addSubMenu (child.getProperty (IDs::folderName).toString(), child);
        }
        else if (child.hasType (IDs::Sample))
        {
            addSample (child);
        }
    }

    return menu;
}

//==============================================================================
AudioFileNameDisplay::SampleList AudioFileNameDisplay::getSampleList()
{
    SampleList list;
    const auto& trackLocation = processor.getTrack (trackNumber).getLocation();
    const bool emptyTrack = trackLocation.isEmpty();
    // For an empty track the list comes from the last loaded location, so the menu and the arrows
    // still offer that sample's neighbours.
    const auto source = emptyTrack ? processor.getLastSampleLocation() : trackLocation;
    const auto track = trackNumber;
    auto& p = processor;

    if (source.scheme == SampleLocation::file)
    {
        juce::File folder;

        // A non-empty track with a relative or empty path leaves folder unset, which gives an
        // empty list.
        if (!emptyTrack && isValidFilePath (trackLocation.path))
            folder = juce::File (trackLocation.path).getParentDirectory();
        else if (emptyTrack)
            folder = processor.getLastSampleFolder();

        if (folder == juce::File() || !folder.isDirectory())
            return list;

        // The search is not recursive, follows symlinks and matches only sampleFilePatterns.
        auto files = folder.findChildFiles (juce::File::findFiles, false, sampleFilePatterns, juce::File::FollowSymlinks::yes);
        // Natural case-insensitive order puts "kick2" before "kick10".
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });

        const auto currentName = emptyTrack ? juce::String() : juce::File (trackLocation.path).getFileName();
        list.first = folder.getFileName();

        for (const auto& file : files)
        {
            // Entries are matched by file name, and none is current on an empty track.
            const bool current = !emptyTrack && file.getFileName() == currentName;
            std::function<void()> action;

            if (!current)
                action = [&p, track, file]
                { p.loadSample (track, SampleLocation (SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime())); };

            list.second.push_back ({file.getFileName(), std::move (action), current});
        }
    }
    else if (source.scheme == SampleLocation::patch)
    {
        if (!isValidFilePath (source.base))
            return list;

        const juce::File cassette (source.base);
        list.first = cassette.getFileName();

        forEachCassetteSample (cassette, [&] (const juce::String& name, juce::Time time)
                               {
                                   // For a cassette location the track's path holds the entry
                                   // name, so it is compared with the entry name directly.
                                   const bool current = name == trackLocation.path && !emptyTrack;
                                   std::function<void()> action;

                                   if (!current)
                                       action = [&p, track, location = SampleLocation (SampleLocation::patch, cassette.getFullPathName(), name, time)]
                                       { p.loadSample (track, location); };

                                   list.second.push_back ({name, std::move (action), current}); });
    }
    else if (source.scheme == SampleLocation::pack)
    {
        auto* registry = processor.getPackRegistry();
        const auto pack = registry != nullptr ? registry->getPack (source.base) : nullptr;
        const auto node = pack != nullptr ? pack->findSample (source.path) : juce::ValueTree();

        if (!node.isValid())
            return list;

        // The neighbours are the Sample children of the current sample's parent node; children of
        // other types are skipped.
        const auto folder = node.getParent();
        juce::StringArray folders;

        // The names are collected while walking up through Folder ancestors and inserted at the
        // front, so pack "P" with folders Drums then Kicks gives the header "P/Drums/Kicks".
        for (auto f = folder; f.isValid() && f.hasType (IDs::Folder); f = f.getParent())
            folders.insert (0, f.getProperty (IDs::folderName).toString());

        list.first = source.base;

        for (const auto& name : folders)
            list.first << "/" << name;

        for (const auto& child : folder)
        {
            if (!child.hasType (IDs::Sample))
                continue;

            // ValueTree equality compares the shared node itself, so only the exact current node
            // matches.
            const bool current = child == node;
            std::function<void()> action;

            if (!current)
                action = [&p, track, base = source.base, path = samplePathOf (child)]
                { p.loadSample (track, SampleLocation (SampleLocation::pack, base, path, juce::Time::getCurrentTime())); };

            list.second.push_back ({sampleNameOf (child), std::move (action), current});
        }
    }

    return list;
}

//==============================================================================
juce::File AudioFileNameDisplay::getBrowseStartFolder() const
{
    return FileDialog::getSampleStartFolder (processor, trackNumber);
}

void AudioFileNameDisplay::browseSample()
{
    FileDialog::Request request;
    request.title = "Load Sample For Track " + juce::String (trackNumber);
    request.start = getBrowseStartFolder();
    // Cassette files are added to the sample patterns so the chooser accepts them.
    request.patterns = juce::String (sampleFilePatterns) + ";*.cassette";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    fileDialog.open (*this, request, [this] (const juce::File& file)
                     { sampleFileChosen (file); });
}

juce::PopupMenu AudioFileNameDisplay::createCassetteMenu (const juce::File& cassette, std::vector<SampleLocation>& locations)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (cassette.getFileName());

    forEachCassetteSample (cassette, [&] (const juce::String& name, juce::Time time)
                           {
                               // The item id is the vector's size after the push, so item n maps
                               // to locations[n-1]; ids start at 1 because 0 means the menu was
                               // dismissed.
                               locations.emplace_back (SampleLocation::patch, cassette.getFullPathName(), name, time);
                               menu.addItem ((int) locations.size(), name); });
    return menu;
}

void AudioFileNameDisplay::sampleFileChosen (const juce::File& file)
{
    // A result that is not an existing file, such as an empty File from a cancelled chooser, is
    // ignored.
    if (!file.existsAsFile())
        return;

    if (file.getFileExtension() != ".cassette")
    {
        processor.loadSample (trackNumber, SampleLocation (SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime()));
        return;
    }

    // A shared pointer keeps the locations alive until the async menu callback runs, after this
    // function has returned.
    auto locations = std::make_shared<std::vector<SampleLocation>>();
    auto menu = createCassetteMenu (file, *locations);

    showPopupMenuAsync (menu, *this, [safe = juce::Component::SafePointer<AudioFileNameDisplay> (this), locations] (int chosen)
                        {
                            if (auto* display = safe.getComponent())
                                if (chosen > 0 && chosen <= (int) locations->size())
                                    display->processor.loadSample (display->trackNumber, (*locations)[(size_t) chosen - 1]); });
}
