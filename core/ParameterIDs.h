#pragma once

#include <juce_core/juce_core.h>

/*  The parameter identifiers, defined once for the whole program (in
    ParameterIDs.cpp). Names ending in "Prefix" are completed with a track (1-4),
    locator (1-3) or destination (1-7) number in decimal: levelPrefix + "3" is
    track 3's level. The identifiers key the host parameters, the parameter
    entries of the state and of patches, and the MIDI mappings.

    Thread contract: read-only after static initialisation; the builders are
    pure and safe on any thread (they allocate a string).
*/
namespace ParameterIDs
{
    extern const juce::String tapeSpeed;             // "tape_speed"
    extern const juce::String tapeLag;               // "tape_lag"
    extern const juce::String synchroStart;          // "synchro_start"
    extern const juce::String returnToZero;          // "return_to_zero"
    extern const juce::String fastForward;           // "fast_forward"
    extern const juce::String rewind;                // "rewind"
    extern const juce::String reverse;               // "reverse"
    extern const juce::String wobble;                // "wobble"
    extern const juce::String wow;                   // "wow"
    extern const juce::String flutter;               // "flutter"
    extern const juce::String drift;                 // "drift"
    extern const juce::String wowFrequency;          // "wow_frequency"
    extern const juce::String flutterFrequency;      // "flutter_frequency"
    extern const juce::String noiseLevel;            // "noise_level"
    extern const juce::String tapeLength;            // "tape_length"
    extern const juce::String delayTime;             // "delay_time"
    extern const juce::String delaySync;             // "delay_sync"
    extern const juce::String delayTimeSynced;       // "delay_time_synced"
    extern const juce::String delayTilt;             // "delay_tilt"
    extern const juce::String delayFeedback;         // "delay_feedback"
    extern const juce::String delayLevel;            // "delay_level"
    extern const juce::String reverbPredelay;        // "reverb_predelay"
    extern const juce::String reverbDecay;           // "reverb_decay"
    extern const juce::String reverbCutoff;          // "reverb_cutoff"
    extern const juce::String reverbTilt;            // "reverb_tilt"
    extern const juce::String reverbLevel;           // "reverb_level"
    extern const juce::String retrig;                // "retrig"
    extern const juce::String trimmers;              // "trimmers"
    extern const juce::String delayOn;               // "delay_on"
    extern const juce::String reverbOn;              // "reverb_on"
    extern const juce::String masterLevel;           // "master_level"
    extern const juce::String onBar;                 // "on_bar"
    extern const juce::String bars;                  // "bars"
    extern const juce::String tapeType;              // "tape_type"
    extern const juce::String dropouts;              // "dropouts"
    extern const juce::String locatorPositionPrefix; // "locator_pos_" + locator
    extern const juce::String locatorStatePrefix;    // "locator_state_" + locator
    extern const juce::String levelPrefix;           // "level_" + track
    extern const juce::String panPrefix;             // "pan_" + track
    extern const juce::String drivePrefix;           // "drive_" + track
    extern const juce::String highEqPrefix;          // "high_eq_" + track
    extern const juce::String lowEqPrefix;           // "low_eq_" + track
    extern const juce::String delayAmountPrefix;     // "delay_amount_" + track
    extern const juce::String reverbAmountPrefix;    // "reverb_amount_" + track
    extern const juce::String mutePrefix;            // "mute_" + track
    extern const juce::String soloPrefix;            // "solo_" + track
    extern const juce::String recordEnablePrefix;    // "rec_enabled_" + track
    extern const juce::String recordInputPrefix;     // "rec_input_" + track
    extern const juce::String recordInputModePrefix; // "rec_input_mode_" + track
    extern const juce::String outputBusPrefix;       // "output_bus_" + destination
    extern const juce::String outputModePrefix;      // "output_mode_" + destination
    extern const juce::String autoFaderPrefix;       // "auto_fader_" + track
    extern const juce::String locatorSetPrefix;      // "locator_set_" + locator: a MIDI-learn command, not a parameter

    /** prefix followed by number in decimal. */
    juce::String makeNumbered (const juce::String& prefix, int number);

    juce::String makeLocatorPositionParameterID (int locator);
    juce::String makeGoToLocatorParameterID (int locator);
    juce::String makeLevelParameterID (int track);
    juce::String makePanParameterID (int track);
    juce::String makeDriveParameterID (int track);
    juce::String makeHighEqParameterID (int track);
    juce::String makeLowEqParameterID (int track);
    juce::String makeDelayAmountParameterID (int track);
    juce::String makeReverbAmountParameterID (int track);
    juce::String makeMuteParameterID (int track);
    juce::String makeSoloParameterID (int track);
    juce::String makeRecordEnableParameterID (int track);
} // namespace ParameterIDs
