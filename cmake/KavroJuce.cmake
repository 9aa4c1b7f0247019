# JUCE's modules, compiled once into one static library that the app, the
# tests and the benchmarks link.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(KAVRO_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    alsa freetype2 fontconfig gl libcurl
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib
    lilv-0 suil-0 lv2)

add_library(kavro_juce STATIC)

target_link_libraries(kavro_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_cryptography
        juce::juce_dsp
        juce::juce_opengl
    PUBLIC
        PkgConfig::KAVRO_SYSTEM_LIBS
        Threads::Threads
        ${CMAKE_DL_LIBS}
        juce::juce_recommended_config_flags)

target_compile_definitions(kavro_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=1
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Consumers see the same module include paths and definitions the library was built with.
target_include_directories(kavro_juce
    INTERFACE $<TARGET_PROPERTY:kavro_juce,INCLUDE_DIRECTORIES>)

# JUCE's own sources are third-party code: build them quietly, at -O2 in every configuration
# that is not a debug one.
target_compile_options(kavro_juce PRIVATE -w)
set_target_properties(kavro_juce PROPERTIES UNITY_BUILD OFF)

# A few of JUCE's files are compiled with patches of ours (each patch in juce_overrides/ says
# what it changes and why). The installed modules stay untouched: a patched module's .cpp is
# compiled from a copy in the build tree, beside the patched copies of its files, so that its
# quoted includes of those files find the patched ones first; every other include falls back
# to the installed module, and so do the patched files' own quoted includes.
find_program(KAVRO_PATCH_PROGRAM patch)
if(NOT KAVRO_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is needed to build JUCE with Kavro's changes to it "
                        "(scripts/bootstrap.sh installs it).")
endif()

# kavro_patch_juce_module(<module> FILES <files of the module> PATCHES <patches, in order>)
function(kavro_patch_juce_module module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;PATCHES")
    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    set(copy "${CMAKE_BINARY_DIR}/juce_overrides/${module}")
    set(work "${CMAKE_BINARY_DIR}/juce_overrides/work")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_PATCHES} "${module_dir}/${module}.cpp")

    # Patched in a scratch folder, then copied only where it changed: a new configure run does
    # not rebuild the module.
    file(REMOVE_RECURSE "${work}")
    set(include_options "-iquote${module_dir}")
    foreach(file IN LISTS arg_FILES)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${module_dir}/${file}")
        get_filename_component(folder "${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${work}/${folder}")
        file(MAKE_DIRECTORY "${copy}/${folder}")
        file(READ "${module_dir}/${file}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${work}/${file}" "${text}")
        # A patched file's quoted includes of its neighbours, which the copy does not have.
        string(FIND "${text}" "#include \"" quoted_include)
        if(folder AND NOT quoted_include EQUAL -1)
            list(APPEND include_options "-iquote${module_dir}/${folder}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES include_options)
    # Strictly: every hunk where the patch says and with all its context (no fuzz). A hunk
    # that applies only shifted or with some context missing would change code the patch was
    # never read against, so it fails the build like one that does not apply.
    foreach(patch IN LISTS arg_PATCHES)
        execute_process(
            COMMAND "${KAVRO_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=- -p1
                    --directory "${work}" --input "${patch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0 OR output MATCHES "succeeded at|fuzz")
            message(FATAL_ERROR "${patch} does not apply exactly to ${arg_FILES} of ${module_dir} "
                                "(JUCE ${JUCE_VERSION}; the patch is made for JUCE 7.0.5). Update the patch for this JUCE.\n"
                                "${output}")
        endif()
    endforeach()
    foreach(file IN LISTS arg_FILES)
        file(COPY_FILE "${work}/${file}" "${copy}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    # A file patched before and no longer leaves the copy: the module's quoted include would
    # still find it there first.
    file(GLOB_RECURSE copied RELATIVE "${copy}" "${copy}/*")
    foreach(file IN LISTS copied)
        if(NOT file IN_LIST arg_FILES AND NOT file STREQUAL "${module}.cpp")
            file(REMOVE "${copy}/${file}")
        endif()
    endforeach()
    # The module's .cpp names the patches it is built with, by their contents: a compiler cache
    # that remembers the module's files by their paths would not see that a newly patched copy
    # now stands before the installed file of the same name, and would give the old object back.
    set(patch_names "")
    foreach(patch IN LISTS arg_PATCHES)
        file(SHA256 "${patch}" patch_hash)
        get_filename_component(patch_name "${patch}" NAME)
        string(APPEND patch_names "// ${patch_name} ${patch_hash}\n")
    endforeach()
    file(READ "${module_dir}/${module}.cpp" module_text)
    file(WRITE "${work}/${module}.cpp" "// Built with Kavro's patches:\n${patch_names}${module_text}")
    file(COPY_FILE "${work}/${module}.cpp" "${copy}/${module}.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${work}")

    set_source_files_properties("${module_dir}/${module}.cpp"
        TARGET_DIRECTORY kavro_juce PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(kavro_juce PRIVATE "${copy}/${module}.cpp")
    set_source_files_properties("${copy}/${module}.cpp"
        TARGET_DIRECTORY kavro_juce PROPERTIES COMPILE_OPTIONS "${include_options}")
endfunction()

# JUCE keeps every Linux window's frame timer running at the display's rate for the window's
# whole life, so an idle program still wakes hundreds of times a second: the Linux window and
# the frame listener's attachment are patched. A second patch lets the program see every
# top-level window just before it appears; a third has a key event take the modifier keys held
# from the event, not from a record that misses a release another client took; a fourth lets a
# window marked so (the plug-in scan's) take its input while another window is modal; a fifth
# hands a menu bar's choice to the menu it was made in when several menus end at once; a sixth
# keeps a window's menus open when the window manager confirms the window where it is; a seventh
# has a window that takes the keyboard itself hand it on at once, not when the server's word
# comes after the click that took it; an eighth has a window whose frame clock a repaint woke draw
# its first frame on the next turn of the loop, not a whole frame later; a ninth has a window that
# another program destroys close as its user would close it, and leave the window that is gone alone;
# a tenth has a window of a fixed size taken out of full screen go back to its own size and place.
kavro_patch_juce_module(juce_gui_basics
    FILES native/juce_linux_Windowing.cpp windows/juce_VBlankAttachement.cpp native/x11/juce_linux_XWindowSystem.cpp
          components/juce_Component.cpp menus/juce_MenuBarComponent.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-windowing-frame-timer.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-windowing-show-hook.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-key-event-modifiers.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/component-input-while-modal.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/menu-bar-dismissed-index.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-configure-keeps-menus.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-focus-taken-is-gained-at-once.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-windowing-first-frame-at-once.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-window-destroyed-elsewhere-closes.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-fixed-size-window-back-from-full-screen.patch")

# JUCE's Linux message loop waits on its descriptors only, so input that Xlib had already read
# into its own queue (while the message thread waited for one of the display's answers) waited
# with it, in every loop the program does not run itself (modal loops among them): a hook lets
# the program look before the loop waits.
kavro_patch_juce_module(juce_events
    FILES native/juce_linux_Messaging.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-messaging-before-wait-hook.patch")

# JUCE's thread pool kills its threads by force when they have not left half a second after
# being told to, and a killed thread aborts the process: on a busy machine an idle pool thread
# can wait longer than that to be scheduled. The pool waits a minute at most in all, and logs
# the jobs of the threads it had to stop.
kavro_patch_juce_module(juce_core
    FILES threads/juce_ThreadPool.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/threadpool-stop-waits.patch")

# JUCE's undo manager kept the redo steps an earlier step had set aside until another step
# set some aside: taking back a later step brought back redo steps long thrown away.
kavro_patch_juce_module(juce_data_structures
    FILES undomanager/juce_UndoManager.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/undo-stash-holds-only-the-last-set-aside.patch")

# JUCE's LV2 host gives a plug-in's interface its plug-in's URI without the fragment, which
# names the plug-in in most LV2 URIs: an interface shared by several plug-ins then creates
# nothing, and the editor window could show only the parameters. It also unloads an
# interface's library with the last instance of its plug-in: loaded again, the libraries the
# interface uses meet the types they left in GLib's table and hang or crash, so the library
# stays loaded for the process's life. And it makes every LV2 plug-in anew in each
# prepareToPlay: one made for the rate and block size it is prepared with is only started again.
# And it asks lilv about every port of every instance it makes: what a plug-in's description says
# of its ports is read once per plug-in.
# And it writes every state it reads out as text anew: a state that equals the one read last, or
# the one restored last from a text, is given as the text written or restored then (one naming a
# file is written anew).
# And what an interface loads while it is made (its GL driver) is unloaded with it and loaded and
# set up anew on every opening: it stays loaded as the interface's own library does.
kavro_patch_juce_module(juce_audio_processors
    FILES format_types/juce_LV2PluginFormat.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/lv2-ui-plugin-uri.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/lv2-ui-library-stays-loaded.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/lv2-prepare-keeps-instance.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/lv2-ports-described-once.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/lv2-state-text-kept.patch"
            "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/lv2-ui-loaded-libraries-stay.patch")

# JUCE's Linux embedded window posts a resize call that captures its private object, which an
# LV2 interface's editor deleted meanwhile had freed: the call checks that its component is still
# there.
kavro_patch_juce_module(juce_gui_extra
    FILES native/juce_linux_XEmbedComponent.cpp
    PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce_overrides/linux-xembed-deferred-resize.patch")

# JUCE's GIF reader looks two bytes before its block buffer when it reads its first block, and its
# own mouse cursors are GIFs. The bounds check is left out of that one module; the rest of JUCE and
# all of our code keep it.
if(KAVRO_SANITIZE_ADDRESS)
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        TARGET_DIRECTORY kavro_juce PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
endif()

# GCC vectorises the software renderer's pixel loops (every fill, blend and image draw in the
# windows) only at -O3: a translucent fill over the whole window then takes less than half the
# instructions. The rest of JUCE stays at -O2, and no machine-specific flags: the build stays
# portable x86-64. Sanitized builds keep -O2; they measure no speed.
if(NOT KAVRO_SANITIZE_ADDRESS AND NOT KAVRO_SANITIZE_THREAD)
    set_property(SOURCE "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        TARGET_DIRECTORY kavro_juce APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
endif()

# The header every project library precompiles.
set(KAVRO_JUCE_PCH_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>)
