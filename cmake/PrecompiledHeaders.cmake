# Nearly every source of ours includes the processor's or the audio formats'
# JUCE headers, which cost far more to parse than the file itself. Each target
# parses them once into a precompiled header instead.
option(DRAVOLUNE_PRECOMPILED_HEADERS "Precompile the JUCE headers for the project's own sources" ON)

set(DRAVOLUNE_PRECOMPILED_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>)

# dravolune_precompile_headers(target [extra headers...])
function(dravolune_precompile_headers target)
    if(DRAVOLUNE_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE ${DRAVOLUNE_PRECOMPILED_JUCE_HEADERS} ${ARGN})
    endif()
endfunction()
