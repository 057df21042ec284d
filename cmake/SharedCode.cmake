# The program's own code and the JUCE modules, compiled once into one static
# library that the plug-in, the tests, the benchmarks and the tools all link.

file(GLOB_RECURSE DRAVOLUNE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/core/*.cpp
    ${PROJECT_SOURCE_DIR}/engine/*.cpp
    ${PROJECT_SOURCE_DIR}/library/*.cpp
    ${PROJECT_SOURCE_DIR}/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/views/*.cpp)
file(GLOB_RECURSE DRAVOLUNE_HEADERS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/core/*.h
    ${PROJECT_SOURCE_DIR}/engine/*.h
    ${PROJECT_SOURCE_DIR}/library/*.h
    ${PROJECT_SOURCE_DIR}/editor/*.h
    ${PROJECT_SOURCE_DIR}/views/*.h)

include(${CMAKE_CURRENT_LIST_DIR}/Fonts.cmake)

add_library(dravolune_shared STATIC ${DRAVOLUNE_SOURCES} ${DRAVOLUNE_HEADERS})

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

target_compile_definitions(dravolune_shared
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>)

target_compile_definitions(dravolune_shared PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# Users of the library see the module headers and know which modules exist,
# without compiling any module source a second time.
set(DRAVOLUNE_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_formats juce_audio_processors
    juce_audio_devices juce_audio_utils juce_cryptography juce_dsp juce_opengl)
foreach(module IN LISTS DRAVOLUNE_JUCE_MODULES)
    target_include_directories(dravolune_shared INTERFACE
        $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(dravolune_shared INTERFACE
        $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

set_target_properties(dravolune_shared PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

find_package(CURL REQUIRED)
target_link_libraries(dravolune_shared PUBLIC CURL::libcurl)

# Outside documents and MP3 files go through hardened Debian libraries rather
# than the framework's own parsers: libexpat for XML, libmpg123 for MP3.
pkg_check_modules(DRAVOLUNE_PARSERS REQUIRED IMPORTED_TARGET expat libmpg123)
target_link_libraries(dravolune_shared PUBLIC PkgConfig::DRAVOLUNE_PARSERS)
