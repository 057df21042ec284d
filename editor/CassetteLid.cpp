#include "CassetteLid.h"

#include "CassetteArtwork.h"
#include "EditorHelpers.h"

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
    if (!location.startsWith ("preset://"))
        return 1;

    const int current = location.getTrailingIntValue();
    const int c = forward ? current : current - 2;
    return (c < 0 ? c + 15 : c % 15) + 1;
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
    processor.setArtworkLocation ("preset://" + juce::String (stepArtwork (processor.getArtworkLocation(), forward)), true);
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
    juce::Image picture;
    if (auto stream = file.createInputStream())
        picture = CassetteArtwork::decodeBounded (*stream);

    if (!picture.isValid())
    {
        // A picture the decoders know but refused has the wrong size (only
        // 442 x 282 pictures are decoded); anything else is no picture.
        const auto stream = file.createInputStream();
        if (stream != nullptr && juce::ImageFileFormat::findImageFormatForStream (*stream) != nullptr)
            showAlert ("Bad format", "The image must be PNG and " + juce::String (442) + " x " + juce::String (282) + " pixels in size.", this);
        else
            showAlert ("Bad format", "The image could not be loaded.", this);

        return false;
    }

    processor.setArtworkLocation ("file://" + file.getFullPathName(), true);
    return true;
}

bool CassetteLid::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && juce::File (files[0]).hasFileExtension ("png");
}

void CassetteLid::filesDropped (const juce::StringArray& files, int, int)
{
    dropHighlight.setHighlighted (false);

    if (isInterestedInFileDrag (files))
        loadCustomArtwork (juce::File (files[0]));
}
