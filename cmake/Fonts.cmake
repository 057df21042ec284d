# The typefaces the editor and the artwork tool draw with, compiled into the
# program from Debian's font packages (fonts-dseg, fonts-liberation2):
# DSEG14 Classic is the deck's segment-display face; Liberation Sans stands in
# for "Arial" and "Helvetica" and has the same metrics.
set(DRAVOLUNE_FONT_FILES
    /usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf
    /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
    /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf)

foreach(font IN LISTS DRAVOLUNE_FONT_FILES)
    if(NOT EXISTS "${font}")
        message(FATAL_ERROR "${font} is missing: run scripts/install-deps.sh")
    endif()
endforeach()

juce_add_binary_data(dravolune_fonts
    HEADER_NAME DravoluneFonts.h
    NAMESPACE DravoluneFonts
    SOURCES ${DRAVOLUNE_FONT_FILES})
set_target_properties(dravolune_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
