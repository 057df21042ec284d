# cmake -DTOOL=... -DOUTPUT_DIR=... -DARCHIVE=... -P RenderAllStates.cmake
# Renders every state that the snapshot tool lists to OUTPUT_DIR/<state>.png.

execute_process(COMMAND ${TOOL} --list
                OUTPUT_VARIABLE states
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "editor_snapshot --list failed")
endif()

string(REPLACE "\n" ";" states "${states}")
file(MAKE_DIRECTORY ${OUTPUT_DIR})

foreach(state IN LISTS states)
    if(state STREQUAL "" OR state MATCHES "^JUCE v") # the framework's banner
        continue()
    endif()
    execute_process(COMMAND ${TOOL} ${state} ${OUTPUT_DIR}/${state}.png ${ARCHIVE}
                    RESULT_VARIABLE rendered)
    if(NOT rendered EQUAL 0)
        message(FATAL_ERROR "editor_snapshot ${state} failed")
    endif()
    message(STATUS "${OUTPUT_DIR}/${state}.png")
endforeach()
