#pragma once

#include <juce_core/juce_core.h>

struct OrtApi;
struct OrtEnv;

namespace kavrodaw::ort
{
/** The ONNX Runtime shared library, opened once at run time.

    Kavro never links the runtime: the first call looks for "libonnxruntime.so"
    in order beside the executable, in the build tree the program was built in,
    and in the user's runtime folder (application data + "Kavro/ort_runtime"),
    opens the first one found and asks it for the C API of the version our
    headers describe. The environment variable KAVRO_ONNXRUNTIME_LIBRARY names
    a library file to use instead of searching (a path that does not exist makes
    the runtime absent).

    Absent library, an API version the library does not offer, or a build without
    the runtime's headers: getApi() is null and getUnavailableReason() says why.
    Thread-safe; the library stays open until the process ends.
*/
class OrtRuntime final
{
public:
    /** The runtime's C API, or null when the runtime cannot be used. */
    static const OrtApi* getApi();

    /** True when getApi() is not null. */
    static bool isAvailable() { return getApi() != nullptr; }

    /** Why the runtime is absent; empty when it is available. */
    static juce::String getUnavailableReason();

    /** The library file that was opened, when one was. */
    static juce::File getLoadedLibrary();

    /** The process's one runtime environment (created on first use), or null. */
    static OrtEnv* getEnv();

    /** The user's runtime folder: application data + "Kavro/ort_runtime" (not created). */
    static juce::File getUserRuntimeDirectory();

    /** The library files tried, in order (the override alone when it is set). */
    static juce::Array<juce::File> getCandidateLibraries();

    /** Opens one library file and asks for the API without touching the shared
        state; the reason is set on failure. The handle is kept open on success.
    */
    static const OrtApi* tryLoad (const juce::File& library, juce::String& reason);

    /** True when Kavro was built with the runtime's headers. */
    static bool isBuiltWithRuntime();

private:
    OrtRuntime() = delete;
};
} // namespace kavrodaw::ort
