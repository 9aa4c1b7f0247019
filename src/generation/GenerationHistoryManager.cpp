#include "generation/GenerationHistoryManager.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"

#include <cmath>

namespace kavrodaw::generation
{
namespace
{
    /** A number fit for the file: finite and not negative, else 0. */
    double storable (double value)
    {
        return std::isfinite (value) && value >= 0.0 ? value : 0.0;
    }

    double readNumber (const juce::var& value)
    {
        if (! (value.isDouble() || value.isInt() || value.isInt64()))
            return 0.0;
        return storable ((double) value);
    }
} // namespace

GenerationHistoryManager::GenerationHistoryManager (const juce::File& file) : historyFile (file) {}

GenerationHistoryManager::~GenerationHistoryManager()
{
    if (! writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard (writerLock);
        stopWriter = true;
    }
    writerWake.notify_all();
    writer.join(); // after the pending write, if any
}

void GenerationHistoryManager::addEntry (const GenerationResult& result)
{
    if (! result.success)
        return;
    entries.insert (entries.begin(), result);
    if ((int) entries.size() > maxEntries)
        entries.resize ((size_t) maxEntries);
}

std::vector<GenerationResult> GenerationHistoryManager::search (const juce::String& text) const
{
    const auto needle = text.toLowerCase();
    std::vector<GenerationResult> found;
    for (const auto& entry : entries)
        if (entry.originalPrompt.toLowerCase().contains (needle))
            found.push_back (entry);
    return found;
}

void GenerationHistoryManager::clear()
{
    {
        // A write not yet done would bring the file back.
        std::unique_lock<std::mutex> guard (writerLock);
        pendingJson.reset();
        writerWake.wait (guard, [this] { return ! writing; });
    }
    entries.clear();
    if (historyFile.existsAsFile())
        historyFile.deleteFile();
}

void GenerationHistoryManager::setMaxEntries (int count)
{
    maxEntries = juce::jmax (1, count);
    if ((int) entries.size() > maxEntries)
        entries.resize ((size_t) maxEntries);
}

juce::var GenerationHistoryManager::resultToVar (const GenerationResult& result)
{
    auto* object = new juce::DynamicObject(); // owned by the var
    juce::var value (object);
    object->setProperty ("requestId", result.requestId);
    object->setProperty ("audioFile", result.audioFile.getFullPathName());
    object->setProperty ("sampleRate", storable (result.sampleRate));
    object->setProperty ("numChannels", result.numChannels);
    object->setProperty ("lengthInSeconds", storable (result.lengthInSeconds));
    object->setProperty ("originalPrompt", result.originalPrompt);
    object->setProperty ("success", result.success);
    return value;
}

GenerationResult GenerationHistoryManager::varToResult (const juce::var& value)
{
    GenerationResult result;
    if (! value.isObject())
        return result;

    const auto text = [&value] (const char* key) { return value[key].isString() ? value[key].toString() : juce::String(); };
    result.requestId = text ("requestId");
    const auto path = text ("audioFile");
    // A relative path names no file of ours (and juce::File would take it for an absolute one).
    result.audioFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    result.sampleRate = readNumber (value["sampleRate"]);
    result.numChannels = juce::jlimit (0, 64, (int) readNumber (value["numChannels"]));
    result.lengthInSeconds = readNumber (value["lengthInSeconds"]);
    result.originalPrompt = text ("originalPrompt");
    result.success = value["success"].isBool() && (bool) value["success"];
    return result;
}

juce::String GenerationHistoryManager::toJson() const
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) entries.size());
    for (const auto& entry : entries)
        list.add (resultToVar (entry));
    // The JSON writer ends its lines with CR LF.
    return JsonWriter::toString (juce::var (list), false, 15);
}

bool GenerationHistoryManager::writeJson (const juce::File& file, const juce::String& json)
{
    const auto written = AtomicFileWriter::writeText (file, json);
    if (written.failed())
    {
        Logger::warning ("GenerationHistoryManager: could not save " + file.getFullPathName() + ": " + written.getErrorMessage());
        return false;
    }
    return true;
}

bool GenerationHistoryManager::saveToDisk() const
{
    return writeJson (historyFile, toJson());
}

void GenerationHistoryManager::saveSoon()
{
    {
        std::lock_guard<std::mutex> guard (writerLock);
        pendingJson = toJson();
        if (! writer.joinable())
            writer = std::thread ([this] { writerLoop(); });
    }
    writerWake.notify_all();
}

bool GenerationHistoryManager::waitForPendingSave (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (writerLock);
    return writerWake.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ! pendingJson && ! writing; });
}

void GenerationHistoryManager::writerLoop()
{
    std::unique_lock<std::mutex> guard (writerLock);
    for (;;)
    {
        writerWake.wait (guard, [this] { return pendingJson.has_value() || stopWriter; });
        if (! pendingJson)
            return; // asked to stop with nothing left to write

        const auto json = std::move (*pendingJson);
        pendingJson.reset();
        writing = true;
        guard.unlock();
        writeJson (historyFile, json);
        guard.lock();
        writing = false;
        writerWake.notify_all();
    }
}

bool GenerationHistoryManager::loadFromDisk()
{
    if (! OutsideText::isRegularFile (historyFile))
        return false;

    juce::var parsed;
    const auto read = OutsideText::readJsonFile (historyFile, OutsideText::JsonType::array, parsed, maxFileBytes);
    if (read.failed())
    {
        // Kept aside, so that the next save does not replace what may still be recovered.
        AtomicFileWriter::keepAside (historyFile, "GenerationHistoryManager: " + historyFile.getFullPathName()
                                                      + " is not a history (" + read.getErrorMessage() + ")");
        return false;
    }

    entries.clear();
    for (const auto& element : *parsed.getArray())
    {
        if ((int) entries.size() >= maxEntries)
            break;
        auto result = varToResult (element);
        const auto path = element["audioFile"].isString() ? element["audioFile"].toString() : juce::String();
        if (path.isEmpty() || OutsideText::isRegularFile (result.audioFile))
            entries.push_back (std::move (result));
    }
    return true;
}
} // namespace kavrodaw::generation
