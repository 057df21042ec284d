# The program's own code and the JUCE modules, compiled once into one static
# library that the plug-in, the tests, the benchmarks and the tools all link.

file(GLOB_RECURSE DRAVOLUNE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/common/*.cpp
    ${PROJECT_SOURCE_DIR}/core/*.cpp
    ${PROJECT_SOURCE_DIR}/engine/*.cpp
    ${PROJECT_SOURCE_DIR}/library/*.cpp
    ${PROJECT_SOURCE_DIR}/widgets/*.cpp
    ${PROJECT_SOURCE_DIR}/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/views/*.cpp)
file(GLOB_RECURSE DRAVOLUNE_HEADERS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/common/*.h
    ${PROJECT_SOURCE_DIR}/core/*.h
    ${PROJECT_SOURCE_DIR}/engine/*.h
    ${PROJECT_SOURCE_DIR}/library/*.h
    ${PROJECT_SOURCE_DIR}/widgets/*.h
    ${PROJECT_SOURCE_DIR}/editor/*.h
    ${PROJECT_SOURCE_DIR}/views/*.h)

include(${CMAKE_CURRENT_LIST_DIR}/Fonts.cmake)

add_library(dravolune_shared STATIC ${DRAVOLUNE_SOURCES} ${DRAVOLUNE_HEADERS})

# Everything the fuzzing harnesses run, the framework's modules included, is
# instrumented for their coverage (see the top-level CMakeLists.txt).
if(DRAVOLUNE_BUILD_FUZZERS)
    target_compile_options(dravolune_shared PRIVATE -fsanitize=fuzzer-no-link)
endif()

# The folders form layers (cmake/CheckLayers.cmake); the library is not built
# while a lower layer includes a higher one. The check runs again whenever a
# source changes.
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${CMAKE_BINARY_DIR}/layers.checked
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${DRAVOLUNE_SOURCES} ${DRAVOLUNE_HEADERS} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that no folder includes a higher layer"
    VERBATIM)
add_custom_target(dravolune_layers DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
add_dependencies(dravolune_shared dravolune_layers)

target_include_directories(dravolune_shared PUBLIC ${PROJECT_SOURCE_DIR})

# JUCE modules are linked privately so that their sources compile here only;
# their include paths and definitions are handed on to every user below.
target_link_libraries(dravolune_shared
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_cryptography
        juce::juce_dsp
        juce::juce_opengl
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::DRAVOLUNE_CODECS
        dravolune_fonts)

# A sanitized build is a Debug build (DEBUG and _DEBUG defined: the framework's
# assertions and our own stay on) compiled at -O1, as the sanitizers' makers
# advise: their reports stay exact, and the instrumented code runs several
# times as fast as at -O0, which is most of what the sanitized suite costs.
# Frame pointers stay (-fno-omit-frame-pointer, with the sanitizer options) and
# no call becomes a jump, so every frame of a report's stack is there.
# A report needs functions, files and lines (inlined calls included), not the
# types and variables of full debug information, which would make up most of a
# sanitized build's objects and programs. This comes after the framework's
# recommended flags (-g -O0) in every user's command line, so it wins.
# The test program's own code (a target with DRAVOLUNE_TEST_PROGRAM set: the
# AddressSanitizer suite's) stays at -O0: it is the checking, not what is
# checked, and it runs a small part of the suite's time, while -O1 more than
# doubles its compile (its long test bodies); the sanitizers check it as fully
# at -O0.
if(DRAVOLUNE_SANITIZE)
    add_library(dravolune_sanitizer_debug_info INTERFACE)
    target_compile_options(dravolune_sanitizer_debug_info INTERFACE
        $<$<CONFIG:Debug>:-g1>
        "$<$<AND:$<CONFIG:Debug>,$<NOT:$<BOOL:$<TARGET_PROPERTY:DRAVOLUNE_TEST_PROGRAM>>>>:-O1>"
        $<$<CONFIG:Debug>:-fno-optimize-sibling-calls>)
    target_link_libraries(dravolune_shared PUBLIC dravolune_sanitizer_debug_info)
endif()

# The framework's VST3 hosting serves only the programs that load the built
# plug-in as a host does: the suite's host tests and the benchmarks. The
# plug-ins and the application never host one, and the ThreadSanitizer build
# holds no host test: there it is left out, and so is its compile, the
# longest of the framework's.
if((DRAVOLUNE_BUILD_TESTS AND NOT DRAVOLUNE_SANITIZE STREQUAL "thread") OR DRAVOLUNE_BUILD_BENCHMARKS)
    set(DRAVOLUNE_HOSTS_VST3 1)
else()
    set(DRAVOLUNE_HOSTS_VST3 0)
endif()

target_compile_definitions(dravolune_shared
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=${DRAVOLUNE_HOSTS_VST3}
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>)

target_compile_definitions(dravolune_shared PUBLIC
    DRAVOLUNE_NO_OPENGL=$<BOOL:${DRAVOLUNE_NO_OPENGL}>
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# Users of the library see the module headers and know which modules exist,
# without compiling any module source a second time. The module folders are
# system include folders, for this library too: a warning from inside JUCE's
# headers is JUCE's, and only our own code's warnings are shown (and, with
# DRAVOLUNE_WERROR, fail the build).
set(DRAVOLUNE_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_formats juce_audio_processors
    juce_audio_devices juce_audio_utils juce_cryptography juce_dsp juce_opengl)
target_include_directories(dravolune_shared SYSTEM PUBLIC ${JUCE_MODULES_DIR})
foreach(module IN LISTS DRAVOLUNE_JUCE_MODULES)
    target_include_directories(dravolune_shared SYSTEM PUBLIC
        $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(dravolune_shared INTERFACE
        $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

set_target_properties(dravolune_shared PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

find_package(CURL REQUIRED)
target_link_libraries(dravolune_shared PUBLIC CURL::libcurl)

# common/ModulePin.cpp asks the dynamic loader for the library holding it.
target_link_libraries(dravolune_shared PUBLIC ${CMAKE_DL_LIBS})

# The JUCE module sources include their own implementation files by relative
# paths, which the compiler does not count as system headers: their warnings
# are JUCE's, so they are not shown (-w), and -Werror on the whole library
# fails only on our own sources' warnings. (A per-source option would also
# keep a source out of the unity batches below.)
dravolune_warnings_as_errors(TARGETS dravolune_shared)
file(GLOB juce_module_sources ${JUCE_MODULES_DIR}/juce_*/*.cpp)
set_source_files_properties(${juce_module_sources} PROPERTIES COMPILE_OPTIONS -w)
# The standalone application plays through JACK as well as ALSA, as a JACK
# client named after the product: the framework loads the JACK library when the
# program starts, so nothing links it. Only the audio device module reads these.
set_property(SOURCE ${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="Dravolune")

# Most of what compiling one of our files costs is the framework code its
# headers make the compiler emit again for every file (a Debug build emits each
# inline function a file uses). With DRAVOLUNE_UNITY_BUILD on, the library
# compiles its sources in batches, one compiler run for every
# DRAVOLUNE_UNITY_BATCH_SIZE files, so that code is emitted once per batch:
# the library takes a fraction of the CPU time, in every configuration CI
# builds. The scripts and CI turn it on; left off, an edit recompiles only its
# own file. The JUCE module sources are batches of their own already and stay
# out. The tests and the tools compile in batches too
# (dravolune_unity_batches): in a batch the files share one scope, so two files
# must not define the same file-local name (a helper, a fixture, a constant in
# an anonymous namespace); give such names a word of their file.
option(DRAVOLUNE_UNITY_BUILD "Compile the library's sources in batches" OFF)
set(DRAVOLUNE_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch when DRAVOLUNE_UNITY_BUILD is on")
set_source_files_properties(${juce_module_sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Sources whose file-local names (in anonymous namespaces) clash with those of
# another file in their batch compile on their own.
# OutsideImage.cpp takes in libjpeg's header, whose macros (LOCAL, GLOBAL,
# EXTERN, TRUE, FALSE) must not reach other sources.
set_source_files_properties(
    ${PROJECT_SOURCE_DIR}/common/OutsideImage.cpp
    ${PROJECT_SOURCE_DIR}/engine/ClipState.cpp
    ${PROJECT_SOURCE_DIR}/engine/TapeTrackRecording.cpp
    ${PROJECT_SOURCE_DIR}/engine/TapeTrackTakeRender.cpp
    ${PROJECT_SOURCE_DIR}/views/TapeTrackLaneRecordingPreview.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
function(dravolune_unity_batches target)
    set_target_properties(${target} PROPERTIES
        UNITY_BUILD ${DRAVOLUNE_UNITY_BUILD}
        UNITY_BUILD_BATCH_SIZE ${DRAVOLUNE_UNITY_BATCH_SIZE})
    # GCC takes every source after the first in a batch for a header, and warns
    # that a test class derived from a fixture in an anonymous namespace has
    # "subobject linkage": true of every header, meaningless for a source.
    if(DRAVOLUNE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT target STREQUAL "dravolune_shared")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
dravolune_unity_batches(dravolune_shared)

# Outside documents and MP3 files go through hardened Debian libraries rather
# than the framework's own parsers: libexpat for XML, libmpg123 for MP3.
pkg_check_modules(DRAVOLUNE_PARSERS REQUIRED IMPORTED_TARGET expat libmpg123)
target_link_libraries(dravolune_shared PUBLIC PkgConfig::DRAVOLUNE_PARSERS)
