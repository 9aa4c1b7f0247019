#include "ort/OrtRuntime.h"

#include "app/UserFolders.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#if KAVRODAW_USE_ONNXRUNTIME
 #include <onnxruntime_c_api.h>
#endif

namespace kavrodaw::ort
{
namespace
{
    struct State
    {
        std::once_flag loaded;
        const OrtApi* api = nullptr;
        juce::String reason;
        juce::File library;

        std::mutex envMutex;
        OrtEnv* env = nullptr;
        bool envTried = false;
    };

    State& state()
    {
        static State s;
        return s;
    }

    constexpr const char* libraryName = "libonnxruntime.so";

    void loadOnce()
    {
        auto& s = state();
        if (! OrtRuntime::isBuiltWithRuntime())
        {
            s.reason = "built without the ONNX Runtime headers";
            return;
        }

        const auto candidates = OrtRuntime::getCandidateLibraries();
        juce::StringArray failures;
        for (const auto& file : candidates)
        {
            if (! file.existsAsFile())
                continue;

            juce::String why;
            if (auto* api = OrtRuntime::tryLoad (file, why))
            {
                s.api = api;
                s.library = file;
                s.reason.clear();
                return;
            }
            failures.add (why);
        }

        if (! failures.isEmpty())
            s.reason = failures.joinIntoString ("; ");
        else
            s.reason = juce::String (libraryName) + " not found";
    }
} // namespace

bool OrtRuntime::isBuiltWithRuntime()
{
#if KAVRODAW_USE_ONNXRUNTIME
    return true;
#else
    return false;
#endif
}

juce::File OrtRuntime::getUserRuntimeDirectory()
{
    return kavroConfigFolder()
        .getChildFile ("ort_runtime");
}

juce::Array<juce::File> OrtRuntime::getCandidateLibraries()
{
    juce::Array<juce::File> files;
    if (const char* overridePath = std::getenv ("KAVRO_ONNXRUNTIME_LIBRARY"); overridePath != nullptr && *overridePath != 0)
    {
        files.add (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (overridePath)));
        return files;
    }

    files.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (libraryName));
#ifdef KAVRO_ONNXRUNTIME_BUILD_DIR
    files.add (juce::File (KAVRO_ONNXRUNTIME_BUILD_DIR).getChildFile ("lib").getChildFile (libraryName));
#endif
    files.add (getUserRuntimeDirectory().getChildFile (libraryName));
    return files;
}

const OrtApi* OrtRuntime::tryLoad (const juce::File& library, juce::String& reason)
{
#if KAVRODAW_USE_ONNXRUNTIME
    if (! library.existsAsFile())
    {
        reason = library.getFullPathName() + " not found";
        return nullptr;
    }

    dlerror();
    void* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* err = dlerror();
        reason = "cannot open " + library.getFullPathName() + ": " + (err != nullptr ? juce::String::fromUTF8 (err) : juce::String ("unknown error"));
        return nullptr;
    }

    using GetApiBase = const OrtApiBase* (*) ();
    auto getApiBase = reinterpret_cast<GetApiBase> (::dlsym (handle, "OrtGetApiBase"));
    const OrtApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;
    const OrtApi* api = base != nullptr ? base->GetApi (ORT_API_VERSION) : nullptr;
    if (api == nullptr)
    {
        juce::String version = base != nullptr && base->GetVersionString != nullptr
                                   ? juce::String::fromUTF8 (base->GetVersionString())
                                   : juce::String ("unknown");
        reason = library.getFileName() + " (version " + version + ") does not offer API version "
                 + juce::String (ORT_API_VERSION);
        ::dlclose (handle);
        return nullptr;
    }
    // The handle stays open: sessions made through this API live as long as the process.
    return api;
#else
    juce::ignoreUnused (library);
    reason = "built without the ONNX Runtime headers";
    return nullptr;
#endif
}

const OrtApi* OrtRuntime::getApi()
{
    auto& s = state();
    std::call_once (s.loaded, loadOnce);
    return s.api;
}

juce::String OrtRuntime::getUnavailableReason()
{
    auto& s = state();
    std::call_once (s.loaded, loadOnce);
    return s.reason;
}

juce::File OrtRuntime::getLoadedLibrary()
{
    auto& s = state();
    std::call_once (s.loaded, loadOnce);
    return s.library;
}

OrtEnv* OrtRuntime::getEnv()
{
#if KAVRODAW_USE_ONNXRUNTIME
    const OrtApi* api = getApi();
    if (api == nullptr)
        return nullptr;

    auto& s = state();
    std::lock_guard<std::mutex> lock (s.envMutex);
    if (! s.envTried)
    {
        s.envTried = true;
        OrtEnv* env = nullptr;
        if (OrtStatus* status = api->CreateEnv (ORT_LOGGING_LEVEL_ERROR, "kavro", &env))
        {
            api->ReleaseStatus (status);
            env = nullptr;
        }
        s.env = env;
    }
    return s.env;
#else
    return nullptr;
#endif
}
} // namespace kavrodaw::ort
