#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

/** The files an LV2 state names (the samples and takes the tracks play, the
    cassettes they come from), kept through the host's state:mapPath.

    JUCE's wrapper saves the state as one text (the plug-in's own data as
    base64) and never maps a path, so a host cannot know which files a saved
    session needs. Around the wrapper's save and restore:
    - save: where the host gives state:mapPath, each local file the state's
      clips name (a "file://" location's path, a "patch://" location's
      archive) that exists is also stored as a path of its own, mapped with
      abstract_path, with type atom:Path, under "<plugin>:StateFile<n>" (n
      counts the distinct files in the order the state names them). A host
      then keeps, copies or links the files with its session as it does for
      any plug-in's files. The state's own text stays as it is, so a state
      saved so still loads where nothing of this is read.
    - restore: each such path is read back (through absolute_path where the
      host gives mapPath and the path is not absolute); where the file it
      names exists, the clips that named the saved place name it instead (the
      file itself, not a link to it) before the wrapper hands the state on.
      A state without these paths (one saved before, or where the host gave
      no mapPath) loads unchanged.
    Takes stay where they are recorded (the recordings folder, where the
    recovery looks for them); only the state names them through the host.

    Thread contract: on the thread the host saves or restores on (never its
    audio thread); they allocate and read the disk.
*/
namespace LV2StateFiles
{
    /** The wrapper's own save or restore, with its handle. */
    using SaveFunction = LV2_State_Status (*) (LV2_Handle, LV2_State_Store_Function, LV2_State_Handle, uint32_t, const LV2_Feature* const*);
    using RestoreFunction = LV2_State_Status (*) (LV2_Handle, LV2_State_Retrieve_Function, LV2_State_Handle, uint32_t, const LV2_Feature* const*);

    /** `pluginUri` names the state's keys; `map` is the instance's. */
    LV2_State_Status save (SaveFunction wrapperSave, LV2_Handle wrapperHandle, const char* pluginUri, const LV2_URID_Map& map,
                           LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features);

    LV2_State_Status restore (RestoreFunction wrapperRestore, LV2_Handle wrapperHandle, const char* pluginUri, const LV2_URID_Map& map,
                              LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                              const LV2_Feature* const* features);
} // namespace LV2StateFiles
