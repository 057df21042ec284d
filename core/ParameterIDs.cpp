/*
 * Defines the identifier strings declared in the header and the builders that append a decimal
 * number to a prefix. The strings are namespace-scope objects built during dynamic initialisation,
 * so code run from other files' static initialisers cannot rely on them being constructed yet.
 * Because these strings key saved state, patches and MIDI mappings, changing any spelling makes
 * entries saved under the old key unfindable.
 */
#include "ParameterIDs.h"

namespace ParameterIDs
{
    const juce::String tapeSpeed{"tape_speed"};
    const juce::String tapeLag{"tape_lag"};
    const juce::String synchroStart{"synchro_start"};
    const juce::String returnToZero{"return_to_zero"};
    const juce::String fastForward{"fast_forward"};
    const juce::String rewind{"rewind"};
    const juce::String reverse{"reverse"};
    const juce::String wobble{"wobble"};
    const juce::String wow{"wow"};
    const juce::String flutter{"flutter"};
    const juce::String drift{"drift"};
    const juce::String wowFrequency{"wow_frequency"};
    const juce::String flutterFrequency{"flutter_frequency"};
    const juce::String noiseLevel{"noise_level"};
    const juce::String tapeLength{"tape_length"};
    const juce::String delayTime{"delay_time"};
    const juce::String delaySync{"delay_sync"};
    const juce::String delayTimeSynced{"delay_time_synced"};
    const juce::String delayTilt{"delay_tilt"};
    const juce::String delayFeedback{"delay_feedback"};
    const juce::String delayLevel{"delay_level"};
    const juce::String reverbPredelay{"reverb_predelay"};
    const juce::String reverbDecay{"reverb_decay"};
    const juce::String reverbCutoff{"reverb_cutoff"};
    const juce::String reverbTilt{"reverb_tilt"};
    const juce::String reverbLevel{"reverb_level"};
    const juce::String retrig{"retrig"};
    const juce::String trimmers{"trimmers"};
    const juce::String delayOn{"delay_on"};
    const juce::String reverbOn{"reverb_on"};
    const juce::String masterLevel{"master_level"};
    const juce::String onBar{"on_bar"};
    const juce::String bars{"bars"};
    const juce::String tapeType{"tape_type"};
    const juce::String dropouts{"dropouts"};
    const juce::String locatorPositionPrefix{"locator_pos_"};
    const juce::String locatorStatePrefix{"locator_state_"};
    const juce::String levelPrefix{"level_"};
    const juce::String panPrefix{"pan_"};
    const juce::String drivePrefix{"drive_"};
    const juce::String highEqPrefix{"high_eq_"};
    const juce::String lowEqPrefix{"low_eq_"};
    const juce::String delayAmountPrefix{"delay_amount_"};
    const juce::String reverbAmountPrefix{"reverb_amount_"};
    const juce::String mutePrefix{"mute_"};
    const juce::String soloPrefix{"solo_"};
    const juce::String recordEnablePrefix{"rec_enabled_"};
    // "rec_input_" also begins every "rec_input_mode_" identifier, so a startsWith test on
    // recordInputPrefix alone matches the mode identifiers as well.
    const juce::String recordInputPrefix{"rec_input_"};
    const juce::String recordInputModePrefix{"rec_input_mode_"};
    const juce::String outputBusPrefix{"output_bus_"};
    const juce::String outputModePrefix{"output_mode_"};
    const juce::String autoFaderPrefix{"auto_fader_"};
    // Completes MIDI-learn command identifiers; createParameterList adds no entry with this
    // prefix.
    const juce::String locatorSetPrefix{"locator_set_"};

    // No range check: any int is appended as juce::String prints it, so makeNumbered (levelPrefix,
    // 3) gives "level_3", and 0 or a negative number still yields a string that matches no entry
    // createParameterList builds.
    juce::String makeNumbered (const juce::String& prefix, int number)
    {
        return prefix + juce::String (number);
    }

    // The builders only fix which prefix goes with which kind of number; record input, input mode,
    // output bus, output mode and auto fader have no builder and are formed with makeNumbered
    // directly.
    juce::String makeLocatorPositionParameterID (int locator) { return makeNumbered (locatorPositionPrefix, locator); }
    // Go-to-locator identifiers use locatorStatePrefix: locator 2 gives "locator_state_2".
    juce::String makeGoToLocatorParameterID (int locator) { return makeNumbered (locatorStatePrefix, locator); }
    juce::String makeLevelParameterID (int track) { return makeNumbered (levelPrefix, track); }
    juce::String makePanParameterID (int track) { return makeNumbered (panPrefix, track); }
    juce::String makeDriveParameterID (int track) { return makeNumbered (drivePrefix, track); }
    juce::String makeHighEqParameterID (int track) { return makeNumbered (highEqPrefix, track); }
    juce::String makeLowEqParameterID (int track) { return makeNumbered (lowEqPrefix, track); }
    juce::String makeDelayAmountParameterID (int track) { return makeNumbered (delayAmountPrefix, track); }
    juce::String makeReverbAmountParameterID (int track) { return makeNumbered (reverbAmountPrefix, track); }
    juce::String makeMuteParameterID (int track) { return makeNumbered (mutePrefix, track); }
    juce::String makeSoloParameterID (int track) { return makeNumbered (soloPrefix, track); }
    juce::String makeRecordEnableParameterID (int track) { return makeNumbered (recordEnablePrefix, track); }
} // namespace ParameterIDs
