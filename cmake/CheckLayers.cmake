# Fails when a source folder includes a header from a folder above it.
#
#   plugin/                 the plug-in target
#   editor/                 the editor window, the deck, the menu bar, the track panels
#   views/                  the screen pages above the deck
#   widgets/                the widget kit and the editor-wide services the pages share
#   core/                   the processor, parameters, state, patches
#   engine/                 the tape engine (may include library/); its rooms
#                           engine/recording/ (the recorder) and engine/recovery/
#                           (the recovery of recordings) are of the same layer
#   library/                sample packs and downloads
#   common/                 identifiers, constants, data folders and other leaves
#
# A folder may include its own files and those of the folders below it, never
# one beside or above it (every folder has a rank of its own). A folder inside
# one of these is of its layer: a file's layer, and an include's, is the first
# folder of its path from the top. Tests,
# benchmarks and tools sit above everything and are not checked.
#
# Run as a script:  cmake -DSOURCE_DIR=<top of the tree> [-DSTAMP=<file>] -P CheckLayers.cmake

set(layer_rank_common  0)
set(layer_rank_library 1)
set(layer_rank_engine  2)
set(layer_rank_core    3)
set(layer_rank_widgets 4)
set(layer_rank_views   5)
set(layer_rank_editor  6)
set(layer_rank_plugin  7)
set(layers common library engine core widgets views editor plugin)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "CheckLayers.cmake: pass -DSOURCE_DIR=<top of the tree>")
endif()

set(violations "")
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" path "${line}")
            # The first folder named in the path, after any "../".
            string(REGEX REPLACE "^(\\.\\./)+" "" path_from_top "${path}")
            string(REGEX MATCH "^[^/]+/" first "${path_from_top}")
            string(REPLACE "/" "" first "${first}")
            if(first STREQUAL "" OR NOT DEFINED layer_rank_${first})
                continue()
            endif()
            if(layer_rank_${first} GREATER layer_rank_${layer})
                file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                string(APPEND violations "\n  ${shown} includes \"${path}\" (${layer}/ is below ${first}/)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "A lower layer includes a higher one:${violations}\n"
                        "Move the shared piece down (common/ for leaves) or invert the dependency "
                        "through an interface the lower layer owns.")
endif()

if(STAMP)
    file(TOUCH "${STAMP}")
endif()
