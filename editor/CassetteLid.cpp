#include "CassetteLid.h"

#include "CassetteArtwork.h"
#include "widgets/EditorHelpers.h"

#include "common/OutsideImage.h"
#include "common/StrictUtf8.h"
#include "core/PresetArtwork.h"
#include "core/VornakiteAudioProcessor.h"

CassetteLid::CassetteLid (VornakiteAudioProcessor& p)
    : processor (p)
{
    setName ("CassetteLid");
    addAndMakeVisible (dropHighlight);

    // The lid's alerts and menus are dark; the colours go onto the default
    // look-and-feel, which the editor installed before building its children.
    auto& defaultLook = getLookAndFeel();
    for (int id : {(int) juce::AlertWindow::backgroundColourId, (int) juce::TextButton::buttonColourId,
                   (int) juce::PopupMenu::backgroundColourId})
        defaultLook.setColour (id, juce::Colour (0xff222222));
}

int CassetteLid::stepArtwork (const juce::String& location, bool forward)
{
    // Any location that is not a built-in artwork goes back to the first one.
    if (!PresetArtwork::isPreset (location))
        return 1;

    // The next artwork counts from the location's own number, whatever it is:
    // forward d mod count, back (d - 2) mod count, each then plus one.
    constexpr int count = PresetArtwork::count;
    const int d = PresetArtwork::trailingNumberModuloCount (location);
    return (forward ? d : (d + count - 2) % count) + 1;
}

void CassetteLid::resized()
{
    dropHighlight.setBounds (getLocalBounds());
}

void CassetteLid::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Browse for image...");
        showPopupMenuAsync (menu, *this, [safe = juce::Component::SafePointer<CassetteLid> (this)] (int result)
                            {
                                if (auto* lid = safe.getComponent(); lid != nullptr && result == 1)
                                    lid->browse(); });
        return;
    }

    const bool forward = e.getPosition().x > getWidth() / 2;
    processor.setArtworkLocation (PresetArtwork::locationOf (stepArtwork (processor.getArtworkLocation(), forward)), true);
}

void CassetteLid::browse()
{
    FileDialog::Request request;
    request.title = "Load custom cassette artwork";
    request.start = FileDialog::firstExistingFolder ({processor.getLastArtworkFolder()});
    request.patterns = "*.png";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    fileDialog.open (*this, request, [this] (const juce::File& file)
                     {
                         if (file.existsAsFile())
                         {
                             loadCustomArtwork (file);
                             processor.setLastArtworkFolder (file.getParentDirectory());
                         } });
}

bool CassetteLid::loadCustomArtwork (const juce::File& file)
{
    OutsideImage::Result picture;
    if (auto stream = file.createInputStream())
        picture = OutsideImage::decode (*stream, OutsideImage::artwork);

    if (picture.status == OutsideImage::Status::undecodable)
    {
        showAlert ("Bad format", "The image could not be loaded.", this);
        return false;
    }

    // Only pictures of at most 442 x 282 are decoded; a larger one is refused
    // from its header.
    if (picture.image.getWidth() != CassetteArtwork::width || picture.image.getHeight() != CassetteArtwork::height)
    {
        showAlert ("Bad format", "The image must be PNG and " + juce::String (CassetteArtwork::width) + " x " + juce::String (CassetteArtwork::height) + " pixels in size.", this);
        return false;
    }

    processor.setArtworkLocation ("file://" + file.getFullPathName(), true);
    return true;
}

bool CassetteLid::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A dropped name is bytes from outside: it becomes a file only when it is
    // strict UTF-8 and an absolute path.
    return files.size() == 1 && StrictUtf8::isValid (files[0]) && juce::File::isAbsolutePath (files[0]) && juce::File (files[0]).hasFileExtension ("png");
}

void CassetteLid::filesDropped (const juce::StringArray& files, int, int)
{
    dropHighlight.setHighlighted (false);

    if (isInterestedInFileDrag (files))
        loadCustomArtwork (juce::File (files[0]));
}
