#include "stems/OrtRuntimeManager.h"

#include "ort/OrtRuntime.h"

#include <sys/stat.h>

namespace kavrodaw::stems
{
juce::File OrtRuntimeManager::getRuntimeDirectory()
{
    return ort::OrtRuntime::getUserRuntimeDirectory();
}

bool OrtRuntimeManager::isAvailable()
{
    return ort::OrtRuntime::isAvailable();
}

bool OrtRuntimeManager::ensureLoadable()
{
    return ort::OrtRuntime::isAvailable();
}

bool OrtRuntimeManager::tryLoadLibrary()
{
    return ort::OrtRuntime::isAvailable();
}

OrtRuntimeManager::RecommendedRuntime OrtRuntimeManager::getRecommendedRuntime()
{
    // The only archive on offer carries no digest we know, and unchecked downloads are refused.
    return { "1.21.0", {}, 31457280 };
}

bool OrtRuntimeManager::installFromZip (const juce::File& archive)
{
    const auto dir = getRuntimeDirectory();
    if (! dir.isDirectory())
        (void) dir.createDirectory();
    ::chmod (dir.getFullPathName().toRawUTF8(), 0700);

    if (! archive.existsAsFile())
        return false;
    juce::ZipFile zip (archive);
    if (zip.getNumEntries() <= 0)
        return false;

    const auto temp = dir.getChildFile ("_extract_tmp");
    (void) temp.createDirectory();
    // juce refuses entries whose names would leave the target folder.
    if (zip.uncompressTo (temp, true).failed())
    {
        temp.deleteRecursively();
        return false;
    }

    for (const auto& f : temp.findChildFiles (juce::File::findFiles, true, "*.dll;*.dylib;*.so*"))
        if (! f.isSymbolicLink())
            (void) f.moveFileTo (dir.getChildFile (f.getFileName()));

    const auto include = dir.getChildFile ("include");
    for (const auto& f : temp.findChildFiles (juce::File::findFiles, true, "*.h"))
    {
        (void) include.createDirectory();
        if (! f.isSymbolicLink())
            (void) f.moveFileTo (include.getChildFile (f.getFileName()));
    }
    temp.deleteRecursively (false);

    if (dir.getChildFile ("onnxruntime.dll").existsAsFile() || dir.getChildFile ("libonnxruntime.dylib").existsAsFile())
        return true;
    return ! dir.findChildFiles (juce::File::findFiles, false, "libonnxruntime.so*").isEmpty();
}

juce::File getBundledModelsDirectory()
{
    const auto app = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    if (app.hasFileExtension (".app"))
        return app.getChildFile ("Contents/Resources/models");
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto parent = exe.getParentDirectory();
    if (parent.getFileName() == "MacOS" && parent.getParentDirectory().getFileName() == "Contents")
        return parent.getParentDirectory().getChildFile ("Resources/models");
    return exe.getSiblingFile ("models");
}
} // namespace kavrodaw::stems
