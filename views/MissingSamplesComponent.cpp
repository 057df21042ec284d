/*
 * Shows one row per track, 1 to 4, with the sample's file name and where it is looked for. Find
 * and Remove appear only for a missing sample, and the other rows are dimmed. Every track load
 * event rebuilds the rows through updateRows, which reads all four tracks afresh. Find opens a
 * chooser and routes the chosen file by its extension. A cassette relinks the patch samples found
 * in it; a pack is held in pendingPackID until packsChanged finds it registered; any other file
 * relinks that row's track.
 */
#include "MissingSamplesComponent.h"

#include "PageColours.h"

#include "common/SharedConstants.h"
#include "library/PackArchiveReader.h"
#include "widgets/GUIAssets.h"

namespace
{
    const juce::String samplesFolder ("Samples/");
    const juce::Colour labelInk (0xCC000000);

    constexpr int firstRowY = 136;
    constexpr int rowPitch = 40;

    // Tracks count from 1: track 1 sits at y 136, and track 3 at 136 + 2 * 40 = 216.
    int rowY (int track) { return firstRowY + rowPitch * (track - 1); }

    Filmstrip strip (const juce::String& name)
    {
        return makeFilmstrip (GUIAssets::get (name), 2);
    }

    /** The track number a button name ends with ("Find 3" -> 3); 0 when none. */
    int trackOfButton (const juce::String& name)
    {
        // Only the last character is read. "Find 3" gives 3, "Close" gives 0, and a digit outside
        // 1 to 4 also gives 0.
        const auto number = name.getLastCharacters (1).getIntValue();
        return number >= 1 && number <= 4 ? number : 0;
    }
} // namespace

MissingSamplesComponent::MissingSamplesComponent (VornakiteAudioProcessor& p)
    : OverlayPage ("MissingSamplesComponent")
    , processor (p)
    , numberLabels (4)
    , nameLabels (4)
    , detailLabels (4)
{
    setLookAndFeel (&lookAndFeel);

    panel.setName ("MissingSamplesPanel");
    panel.setImage (GUIAssets::get ("MissingSamples_BG.png"), juce::RectanglePlacement::stretchToFit);
    // The panel image takes no clicks, so they reach the page and its buttons.
    panel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (panel);

    const auto makeButton = [this] (const juce::String& image, const juce::String& name)
    {
        auto button = std::make_unique<HMButton> (strip (image), nullptr, nullptr);
        button->momentary = true;
        button->setName (name);
        button->addListener (this);
        addAndMakeVisible (*button);
        return button;
    };

    for (int n = 1; n <= 4; ++n)
    {
        const auto i = (size_t) n - 1;
        findButtons[i] = makeButton ("Find_2frames.png", "Find " + juce::String (n));
        removeButtons[i] = makeButton ("Remove_2frames.png", "Remove " + juce::String (n));

        auto& number = numberLabels[i];
        number.setText (juce::String (n), juce::dontSendNotification);
        number.setFont (number.getFont().boldened().withHeight (20.0f));
        nameLabels[i].setFont (nameLabels[i].getFont().boldened());

        for (auto* label : {&numberLabels[i], &nameLabels[i], &detailLabels[i]})
        {
            label->setJustificationType (juce::Justification::centredLeft);
            label->setColour (juce::Label::textColourId, labelInk);
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
        }
    }

    closeButton = makeButton ("Close_2frames.png", "Close");

    // The page listens to all four tracks for load events and to the processor for pack changes;
    // the destructor detaches both.
    for (int n = 1; n <= 4; ++n)
        processor.getTrack (n).addListener (this);

    processor.addUIListener (this);
    // Filled once here, since samples that are already missing may send no further load event.
    updateRows();
    resized();
}

MissingSamplesComponent::~MissingSamplesComponent()
{
    processor.removeUIListener (this);

    for (int n = 1; n <= 4; ++n)
        processor.getTrack (n).removeListener (this);

    setLookAndFeel (nullptr);
    fileDialog.close();
}

void MissingSamplesComponent::resized()
{
    // The images are drawn at half their pixel size, so a 1800 by 600 image takes a 900 by 300
    // area.
    const auto drawnSize = [] (const juce::Image& image)
    { return juce::Rectangle<int> (image.getWidth() / 2, image.getHeight() / 2); };

    panel.setBounds (drawnSize (panel.getImage()).withPosition (22, 57));

    for (int n = 1; n <= 4; ++n)
    {
        const auto i = (size_t) n - 1;
        const int y = rowY (n);
        findButtons[i]->setTopLeftPosition (758, y + 8);
        removeButtons[i]->setTopLeftPosition (835, y + 8);
        numberLabels[i].setBounds (78, y, 40, 40);
        nameLabels[i].setBounds (114, y, 210, 40);
        detailLabels[i].setBounds (327, y, 420, 40);
    }

    closeButton->setTopLeftPosition (758, 312);
}

//==============================================================================
void MissingSamplesComponent::updateRows()
{
    for (int n = 1; n <= 4; ++n)
    {
        const auto i = (size_t) n - 1;
        auto& track = processor.getTrack (n);
        const auto location = track.getLocation();
        // A track with an empty location has no sample at all, so it is never shown as missing.
        const bool missing = track.isSampleMissing() && !location.isEmpty();

        // Both separator kinds are stripped, so a path written with either shows only its file
        // name: C:\a/b\kick.wav gives kick.wav.
        nameLabels[i].setText (location.path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false),
                               juce::dontSendNotification);

        juce::String detail;

        switch (location.scheme)
        {
            case SampleLocation::file:
                // An absolute file path shows its folder, and a relative one shows the base it is
                // resolved against. Patch and pack samples show their base, and a track with no
                // location shows nothing.
                detail = juce::File::isAbsolutePath (location.path) ? juce::File (location.path).getParentDirectory().getFullPathName()
                                                                    : location.base;
                break;
            case SampleLocation::patch:
            case SampleLocation::pack:
                detail = location.base;
                break;
            case SampleLocation::none:
                break;
            default:
                detail = "!!!";
                break;
        }

        detailLabels[i].setText (detail, juce::dontSendNotification);
        // The buttons exist only on missing rows, and the half alpha marks the other rows as
        // dimmed.
        findButtons[i]->setVisible (missing);
        removeButtons[i]->setVisible (missing);

        for (auto* label : {&numberLabels[i], &nameLabels[i], &detailLabels[i]})
            label->setAlpha (missing ? 1.0f : 0.5f);
    }
}

void MissingSamplesComponent::repaintAsync()
{
    // The repaint is posted to run after the current notification, and the safe pointer skips it
    // if the page has been deleted by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MissingSamplesComponent> (this)]
                                     { if (auto* page = safe.getComponent()) page->repaint(); });
}

void MissingSamplesComponent::sampleLoadingStarted (TapeTrack&, const juce::String&)
{
    updateRows();
    repaintAsync();
}

void MissingSamplesComponent::sampleLoaded (TapeTrack&, bool, bool)
{
    updateRows();
    repaintAsync();
}

void MissingSamplesComponent::sampleLoadingFailed (TapeTrack&, const juce::String&)
{
    updateRows();
    repaintAsync();
}

//==============================================================================
void MissingSamplesComponent::buttonReleased (HMButton* button)
{
    const auto name = button->getName();

    if (name == "Close")
        processor.closeModalPage (VornakiteAudioProcessor::missingSamplesPage);
    else if (name.startsWith ("Remove"))
        processor.removeSample (trackOfButton (name));
    else if (name.startsWith ("Find"))
        openFindChooser (name);
}

juce::File MissingSamplesComponent::getFindStartFolder (int track) const
{
    // Candidates in order of preference: the missing sample's folder, the previous find's folder,
    // then the processor's last sample folder.
    const auto missing = track >= 1 && track <= 4 ? FileDialog::folderOf (processor.getTrack (track).getLocation()) : juce::File();
    return FileDialog::firstExistingFolder ({missing, lastSearchFolder, processor.getLastSampleFolder()});
}

void MissingSamplesComponent::openFindChooser (const juce::String& buttonName)
{
    FileDialog::Request request;
    request.title = "Find missing sample";
    request.start = getFindStartFolder (trackOfButton (buttonName));
    request.patterns = "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg;*.cassette;*.dravopack";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The dialog belongs to the window, not to this page, so the page never clips it.
    fileDialog.open (*this, request, [this, buttonName] (const juce::File& file)
                     { handleChosenFile (file, buttonName); });
}

void MissingSamplesComponent::handleChosenFile (const juce::File& file, const juce::String& buttonName)
{
    // A cancelled chooser gives an empty File; it, like a file that no longer exists, changes
    // nothing, not even lastSearchFolder.
    if (file == juce::File() || !file.existsAsFile())
        return;

    // Cassettes and packs are tested first because they can relink several tracks, whichever row's
    // Find was pressed; only a plain audio file uses that row's track.
    if (file.hasFileExtension (".cassette"))
        relinkFromCassette (file);
    else if (file.hasFileExtension (packFileExtension))
        relinkFromPack (file);
    else if (const auto track = trackOfButton (buttonName); track != 0)
        relinkToFile (track, file);

    lastSearchFolder = file.getParentDirectory();
}

void MissingSamplesComponent::relinkFromCassette (const juce::File& cassette)
{
    // The archive is outside input: its directory is checked before any name is read.
    const auto archive = PackArchiveReader::open (cassette);

    if (archive == nullptr)
        return;

    for (int n = 1; n <= 4; ++n)
    {
        auto& track = processor.getTrack (n);
        const auto location = track.getLocation();

        // Only missing samples stored in a patch are looked for in the cassette; file and pack
        // samples are left alone.
        if (!track.isSampleMissing() || location.scheme != SampleLocation::patch)
            continue;

        for (int entry = 0; entry < archive->getNumEntries(); ++entry)
        {
            const auto name = archive->getEntryName (entry);

            // An entry matches when it is the sample's path under "Samples/": the path kick.wav
            // matches the entry Samples/kick.wav. The first match is used, and the location then
            // names this cassette, keeping the path and the modification time.
            if (name.startsWith (samplesFolder) && name.substring (samplesFolder.length()) == location.path)
            {
                processor.setSampleLocation (n, SampleLocation (SampleLocation::patch, cassette.getFullPathName(), location.path, location.modificationTime), false);
                break;
            }
        }
    }
}

void MissingSamplesComponent::relinkFromPack (const juce::File& pack)
{
    if (auto preferences = Preferences::getInstance())
    {
        auto searchPath = preferences->getSearchPath();

        // The preferences are written only when the folder is new, so a pack from a known folder
        // only triggers the rescan.
        if (searchPath.addIfNotAlreadyThere (pack.getParentDirectory()))
            preferences->setSearchPath (searchPath);
    }

    // The pack's ID is its file name without extension; it waits here until packsChanged runs
    // reloadPendingPack.
    pendingPackID = pack.getFileNameWithoutExtension();
    processor.rescanPacks();
}

void MissingSamplesComponent::relinkToFile (int track, const juce::File& file)
{
    // The canonical form of a file location: no base, the full path.
    const SampleLocation location (SampleLocation::file, {}, file.getFullPathName(),
                                   processor.getTrack (track).getLocation().modificationTime);

    // The file the tree names already (put back since, or named still after a
    // failed load of another): nothing changes in the tree, the track loads it again.
    if (ClipState::fromValueTree (processor.getSampleTree (track)).location.toString() == location.toString())
    {
        processor.reloadSample (track);
        return;
    }

    // One step of its own, whatever transaction is open.
    auto& undo = processor.getUndoManager();
    // The empty beginNewTransaction that follows closes this step, so later edits do not join
    // "Load Sample".
    undo.beginNewTransaction ("Load Sample");
    processor.setSampleLocation (track, location, true);
    undo.beginNewTransaction();
}

void MissingSamplesComponent::packsChanged()
{
    reloadPendingPack();
}

void MissingSamplesComponent::reloadPendingPack()
{
    auto* registry = processor.getPackRegistry();

    // While no pack is pending, or the registry does not yet hold it, this returns with
    // pendingPackID still set, so a later packsChanged can still finish the reload.
    if (!pendingPackID || registry == nullptr || registry->getPack (*pendingPackID) == nullptr)
        return;

    for (int n = 1; n <= 4; ++n)
    {
        const auto& track = processor.getTrack (n);
        const auto location = track.getLocation();

        // Only missing pack samples whose base is the chosen pack's ID are reloaded.
        if (track.isSampleMissing() && location.scheme == SampleLocation::pack && location.base == *pendingPackID)
            processor.reloadSample (n);
    }

    // Cleared after one successful pass, so later pack changes reload nothing.
    pendingPackID.reset();
}
