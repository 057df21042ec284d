# Fails when a source folder includes a header from a folder above it.
#
#   plugin/                 the plug-in target
#   editor/, views/         the editor (they may include each other)
#   core/                   the processor, parameters, state, patches
#   engine/                 the tape engine (may include library/)
#   library/                sample packs and downloads
#   common/                 identifiers, constants, data folders and other leaves
#
# A folder may include its own files and those of the folders below it. Tests,
# benchmarks and tools sit above everything and are not checked.
#
# Run as a script:  cmake -DSOURCE_DIR=<top of the tree> [-DSTAMP=<file>] -P CheckLayers.cmake

set(layer_rank_common  0)
set(layer_rank_library 1)
set(layer_rank_engine  2)
set(layer_rank_core    3)
set(layer_rank_editor  4)
set(layer_rank_views   4)
set(layer_rank_plugin  5)
set(layers common library engine core editor views plugin)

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
