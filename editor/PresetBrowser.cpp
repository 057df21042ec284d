#include "PresetBrowser.h"

#include "EditorHelpers.h"

#include "core/VornakiteAudioProcessor.h"

PresetBrowser::PresetBrowser (VornakiteAudioProcessor& p)
    : processor (p)
{
    setName ("PresetBrowser");
}

void PresetBrowser::openCassetteFile (const juce::File& file)
{
    const auto result = processor.loadCassette (file);

    if (result.status == LoadResult::invalid)
        showAlert ("Invalid Cassette file",
                   "'" + file.getFileName() + "' appears to be invalid and can not be opened.", this);
}
