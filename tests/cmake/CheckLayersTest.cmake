# Runs cmake/CheckLayers.cmake on small trees, one per case, and fails unless
# it refuses every include of a folder beside or above the including one and
# accepts every include of a folder below it. A folder inside a layer's folder
# (engine/recording/, engine/recovery/) is of that layer.
#
# Run as a script:  cmake -DSOURCE_DIR=<top of the tree> -DWORK_DIR=<scratch folder> -P CheckLayersTest.cmake

if(NOT SOURCE_DIR OR NOT WORK_DIR)
    message(FATAL_ERROR "CheckLayersTest.cmake: pass -DSOURCE_DIR=<top of the tree> -DWORK_DIR=<scratch folder>")
endif()

# <including file>  <included header>  <refused: 1, accepted: 0>
set(layers_cases
    "views/Page.cpp"      "editor/MainArea.h"          1
    "views/Page.h"        "../editor/MainArea.h"       1
    "widgets/Knob.h"      "views/TapeEditor.h"         1
    "widgets/Knob.cpp"    "editor/MainArea.h"          1
    "widgets/Knob.h"      "plugin/Entry.h"             1
    "core/Processor.cpp"  "widgets/GUIAssets.h"        1
    "editor/MainArea.cpp" "plugin/Entry.h"             1
    "views/Page.h"        "widgets/HMButton.h"         0
    "editor/MainArea.h"   "views/TapeEditor.h"         0
    "editor/MainArea.h"   "widgets/HMKnob.h"           0
    "widgets/Knob.h"      "core/Parameters.h"          0
    "plugin/Entry.cpp"    "editor/MainArea.h"          0
    "engine/recording/Take.cpp"  "core/Processor.h"           1
    "engine/recovery/Parts.h"    "../../core/Processor.h"     1
    "library/Pack.cpp"           "engine/recovery/Parts.h"    1
    "engine/recovery/Parts.cpp"  "engine/recording/Owner.h"   0
    "engine/recording/Owner.cpp" "engine/TapeTrack.h"         0
    "engine/recording/Owner.cpp" "library/Pack.h"             0
    "core/Processor.cpp"         "engine/recovery/Parts.h"    0)

set(failures "")
set(index 0)
list(LENGTH layers_cases count)
while(index LESS count)
    math(EXPR next_file "${index} + 1")
    math(EXPR next_refused "${index} + 2")
    list(GET layers_cases ${index} including)
    list(GET layers_cases ${next_file} included)
    list(GET layers_cases ${next_refused} refused)
    math(EXPR index "${index} + 3")

    set(tree "${WORK_DIR}/case-${index}")
    file(REMOVE_RECURSE "${tree}")
    file(WRITE "${tree}/${including}" "#pragma once\n\n#include \"${included}\"\n")

    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -P "${SOURCE_DIR}/cmake/CheckLayers.cmake"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(refused)
        if(result EQUAL 0)
            string(APPEND failures "\n  ${including} including \"${included}\" was accepted")
        elseif(NOT output MATCHES "${including} includes \"${included}\"")
            string(APPEND failures "\n  ${including} including \"${included}\" failed without naming the include:\n${output}")
        endif()
    elseif(NOT result EQUAL 0)
        string(APPEND failures "\n  ${including} including \"${included}\" was refused:\n${output}")
    endif()
endwhile()

if(failures)
    message(FATAL_ERROR "CheckLayers.cmake judged an include wrongly:${failures}")
endif()
