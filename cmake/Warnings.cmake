# With DRAVOLUNE_WERROR on (CI and the scripts turn it on) every warning in our
# own code fails the build. JUCE's headers are system headers (see
# SharedCode.cmake), so their warnings neither show nor count.
option(DRAVOLUNE_WERROR "Treat warnings in the project's own code as errors" OFF)

# dravolune_warnings_as_errors(TARGETS t...)   every source of the targets
# dravolune_warnings_as_errors(SOURCES f...)   only these sources (for a target
#                                              that also compiles JUCE's modules)
function(dravolune_warnings_as_errors)
    if(NOT DRAVOLUNE_WERROR)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "TARGETS;SOURCES" ${ARGN})
    foreach(target IN LISTS ARG_TARGETS)
        target_compile_options(${target} PRIVATE -Werror)
    endforeach()
    if(ARG_SOURCES)
        set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -Werror)
    endif()
endfunction()

# GCC 12's -Wdangling-pointer misreads JUCE's ListenerList, which parks the
# address of its loop iterator in the list while it calls the listeners and
# takes it back before returning. Once inlined into our files in an optimised
# build the warning lands on our sources, though the code it names is JUCE's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-dangling-pointer)
endif()
