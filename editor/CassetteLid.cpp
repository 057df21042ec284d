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

int CassetteLid::stepArtwork (int current, bool forward)
{
    if (current < 1 || current > 15)
        current = 1;

    return forward ? current % 15 + 1 : (current + 13) % 15 + 1;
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

    const auto location = processor.getArtworkLocation();
    const int current = location.startsWith ("preset://") ? location.getTrailingIntValue() : 0;
    const bool forward = e.getPosition().x > getWidth() / 2;
    processor.setArtworkLocation ("preset://" + juce::String (stepArtwork (current, forward)), true);
}

void CassetteLid::browse()
{
    chooser = std::make_unique<juce::FileChooser> ("Load custom cassette artwork",
                                                   processor.getLastArtworkFolder(), "*.png");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<CassetteLid> (this)] (const juce::FileChooser& fc)
                          {
                              if (auto* lid = safe.getComponent())
                              {
                                  const auto file = fc.getResult();
                                  if (file.existsAsFile())
                                  {
                                      lid->loadCustomArtwork (file);
                                      lid->processor.setLastArtworkFolder (file.getParentDirectory());
                                  }
                                  lid->chooser.reset();
                              }
                          });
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
