# Sanitizer builds. They apply to everything, JUCE included, so that the
# instrumented and uninstrumented code never mix.
if(KAVRO_SANITIZE_ADDRESS AND KAVRO_SANITIZE_THREAD)
    message(FATAL_ERROR "KAVRO_SANITIZE_ADDRESS and KAVRO_SANITIZE_THREAD cannot be combined")
endif()

if(KAVRO_SANITIZE_ADDRESS)
    # JUCE 7.0.5 hands memcpy a null pointer with a zero size (empty MemoryBlock copies);
    # that check is left out so the rest of UBSan stays fatal.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=nonnull-attribute
                        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Clang also checks calls through function pointers of another type, which the LV2 SDK
    # inside JUCE makes (serd's callbacks) whenever a plug-in manager starts.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options(-fno-sanitize=function)
    endif()
endif()

if(KAVRO_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(KAVRO_SANITIZE_ADDRESS OR KAVRO_SANITIZE_THREAD)
    add_compile_definitions(KAVRO_SANITIZED=1)
else()
    add_compile_definitions(KAVRO_SANITIZED=0)
endif()
