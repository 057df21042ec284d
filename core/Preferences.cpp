#include "Preferences.h"

#include "common/DataFolders.h"
#include "common/Identifiers.h"
#include "common/OutsideXml.h"
#include "common/SharedConstants.h"
#include "common/SharedInstanceHolder.h"

namespace
{
    // The framework's defaults: XML, a 3000 ms save delay, one file per user,
    // case-sensitive keys, no inter-process lock.
    juce::PropertiesFile::Options makeOptions()
    {
        return {};
    }

    // The properties file is parsed by the framework's reader; it only ever
    // sees a file that the outside-document gate accepted, with the shape a
    // properties file has. Any other file is set aside as "<name>.bad" and the
    // defaults apply; the next change writes a fresh file.
    juce::File setAsideUnreadable (const juce::File& file)
    {
        if (!file.existsAsFile())
            return file;

        const auto xml = OutsideXml::parseFile (file, {1024 * 1024, 16, 10000});

        if (xml == nullptr || !xml->hasTagName ("PROPERTIES"))
        {
            const juce::File setAside (file.getFullPathName() + ".bad");
            setAside.deleteFile();

            if (!file.moveFileTo (setAside))
                file.deleteFile();
        }

        return file;
    }
} // namespace

Preferences::Preferences()
    : properties (setAsideUnreadable (DataFolders::getPreferencesFile()), makeOptions())
{
}

Preferences::~Preferences()
{
    // The last holder may let go on a host's thread while the message thread
    // tells the listeners: that call is waited for.
    stopUpdates();
}

std::shared_ptr<Preferences> Preferences::getInstance()
{
    return SharedInstanceHolder<Preferences>::getInstance();
}

std::shared_ptr<Preferences> getSharedPreferences()
{
    return Preferences::getInstance();
}

void Preferences::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);

    if (listener != nullptr)
        listeners.insert (listener);
}

void Preferences::removeListener (Listener* listener)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.erase (listener);
    }

    // A call to it running on another thread ends first (a host destroys its
    // instances on threads of its own); on this thread it is not waited for.
    const juce::ScopedLock waitForCall (callLock);
}

int Preferences::getRecordInput (int track) const
{
    return juce::jlimit (1, 4, properties.getIntValue (PreferenceKeys::inputPrefix + juce::String (track), track));
}

void Preferences::setRecordInput (int track, int bus)
{
    properties.setValue (PreferenceKeys::inputPrefix + juce::String (track), bus);
    saveIfChanged();
}

int Preferences::getRecordInputMode (int track) const
{
    return juce::jlimit (0, 2, properties.getIntValue (PreferenceKeys::inputModePrefix + juce::String (track), 0));
}

void Preferences::setRecordInputMode (int track, int mode)
{
    properties.setValue (PreferenceKeys::inputModePrefix + juce::String (track), mode);
    saveIfChanged();
}

std::optional<Preferences::StoredOutputAssignment> Preferences::getOutputAssignment (int logicalOutput) const
{
    const auto busKey = PreferenceKeys::outputBusPrefix + juce::String (logicalOutput + 1);
    const auto modeKey = PreferenceKeys::outputModePrefix + juce::String (logicalOutput + 1);

    if (!properties.containsKey (busKey) || !properties.containsKey (modeKey))
        return std::nullopt;

    return StoredOutputAssignment{juce::jlimit (1, 7, properties.getIntValue (busKey, 1)),
                                  juce::jlimit (0, 3, properties.getIntValue (modeKey, 0))};
}

void Preferences::setOutputAssignment (int logicalOutput, int bus, int mode)
{
    properties.setValue (PreferenceKeys::outputBusPrefix + juce::String (logicalOutput + 1), bus);
    properties.setValue (PreferenceKeys::outputModePrefix + juce::String (logicalOutput + 1), mode);
    saveIfChanged();
}

bool Preferences::isMonitorSwitchingAutomatic() const
{
    return properties.getIntValue (PreferenceKeys::monitorSwitchingMode, 1) == 1;
}

void Preferences::setMonitorSwitchingMode (int mode)
{
    properties.setValue (PreferenceKeys::monitorSwitchingMode, mode);
    saveIfChanged();
}

bool Preferences::isMonitoringInputWithTape() const
{
    return properties.getIntValue (PreferenceKeys::monitorTapeMode, 0) == 1;
}

void Preferences::setMonitorTapeMode (int mode)
{
    properties.setValue (PreferenceKeys::monitorTapeMode, mode);
    saveIfChanged();
}

bool Preferences::isCircularMode() const
{
    return properties.getBoolValue (PreferenceKeys::circularMode, false);
}

void Preferences::setCircularMode (bool shouldBeCircular)
{
    properties.setValue (PreferenceKeys::circularMode, shouldBeCircular);
    saveIfChanged();
}

bool Preferences::isSnapEnabled() const
{
    return properties.getBoolValue (PreferenceKeys::snap, true);
}

void Preferences::setSnapEnabled (bool shouldSnap)
{
    properties.setValue (PreferenceKeys::snap, shouldSnap);
    saveIfChanged();
}

bool Preferences::areTooltipsEnabled() const
{
    return properties.getBoolValue (PreferenceKeys::tooltips, true);
}

void Preferences::setTooltipsEnabled (bool shouldShowTooltips)
{
    properties.setValue (PreferenceKeys::tooltips, shouldShowTooltips);
    saveIfChanged();
}

float Preferences::getWindowScale() const
{
    return (float) properties.getDoubleValue (PreferenceKeys::scale, 1.0);
}

void Preferences::setWindowScale (float scale)
{
    properties.setValue (PreferenceKeys::scale, (double) scale);
    saveIfChanged();
}

int Preferences::getOpenGLMode() const
{
    return juce::jlimit (0, 2, properties.getIntValue (PreferenceKeys::openGLMode, 0));
}

void Preferences::setOpenGLMode (int mode)
{
    properties.setValue (PreferenceKeys::openGLMode, mode);
    saveIfChanged();
}

juce::FileSearchPath Preferences::getSearchPath() const
{
    return juce::FileSearchPath (properties.getValue (PreferenceKeys::path, sharedDataFolderPath()));
}

void Preferences::setSearchPath (const juce::FileSearchPath& searchPath)
{
    properties.setValue (PreferenceKeys::path, searchPath.toString());
    saveIfChanged();
}

void Preferences::saveIfChanged()
{
    // A failed save is ignored: the values stay in memory and the next change
    // tries again.
    if (properties.needsToBeSaved())
    {
        properties.save();

        // Listeners hear of a batch of changes once, later, on the message
        // thread, whichever thread made them.
        triggerAsyncUpdate();
    }
}

void Preferences::handleAsyncUpdate()
{
    // Work on a copy so that a listener may remove itself (or another) here.
    const auto toNotify = [this]
    {
        const juce::ScopedLock sl (listenerLock);
        return listeners;
    }();

    for (auto* listener : toNotify)
    {
        const juce::ScopedLock calling (callLock);
        const bool stillRegistered = [this, listener]
        {
            const juce::ScopedLock sl (listenerLock);
            return listeners.count (listener) != 0;
        }();

        if (stillRegistered)
            listener->preferencesChanged (*this);
    }
}

OutputAssignment getDefaultOutputAssignment (const Preferences& preferences, int logicalOutput)
{
    if (const auto stored = preferences.getOutputAssignment (logicalOutput))
        return {juce::jlimit (0, 6, stored->bus - 1), juce::jlimit (0, 3, stored->mode)};

    return {juce::jlimit (0, 6, logicalOutput), 1};
}
