#include "app/AppSettings.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/RealtimeThread.h"
#include "app/UserFolders.h"

#include <sys/stat.h>
#include <time.h>

namespace kavrodaw
{
namespace
{
    const juce::Identifier lastSeenReleaseNotesVersionKey ("lastSeenReleaseNotesVersion");
    const juce::Identifier hotkeyOverridesKey ("hotkeyOverrides");

    // Far larger than any settings file; a larger one is not read.
    constexpr juce::int64 maxSettingsBytes = 16 * 1024 * 1024;

    juce::File getSettingsFolder()
    {
        return kavroConfigFolder();
    }

    enum class ReadState
    {
        missing,
        object,
        unparsable
    };

    juce::var newRoot() { return juce::var (new juce::DynamicObject()); }

    /** Something is there under the name: a file, a FIFO, a link (dangling ones included). */
    bool somethingIsThere (const juce::File& file)
    {
        return file.exists() || file.isSymbolicLink();
    }

    /** Reads and parses the file; the root is always an object. Why a file was not read goes to reason. */
    juce::var readSettingsRoot (ReadState& readState, juce::String* reason = nullptr)
    {
        const auto file = AppSettings::getSettingsFile();
        if (! somethingIsThere (file) || (file.isSymbolicLink() && ! file.exists()))
        {
            readState = ReadState::missing;
            return newRoot();
        }

        juce::String text;
        auto result = OutsideText::readFile (file, text, maxSettingsBytes);
        if (result.wasOk())
        {
            // An empty file holds nothing worth keeping.
            if (text.trim().isEmpty())
            {
                readState = ReadState::missing;
                return newRoot();
            }

            juce::var parsed;
            result = OutsideText::parseJson (text, OutsideText::JsonType::object, parsed);
            if (result.wasOk())
            {
                readState = ReadState::object;
                return parsed;
            }
        }

        if (reason != nullptr)
            *reason = result.getErrorMessage();
        readState = ReadState::unparsable;
        return newRoot();
    }

    /** What identifies one version of the settings file: a rename over it (every checked
        write) changes the inode, any write its size or modification time. */
    struct FileStamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified {}, changed {};

        bool operator== (const FileStamp& o) const noexcept
        {
            return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec
                   && modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec
                   && changed.tv_nsec == o.changed.tv_nsec;
        }
    };

    /** The stamp of the file the name leads to (through a link); false when nothing is there. */
    bool stampOf (const juce::File& file, FileStamp& stamp)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
        stamp = { info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
        return true;
    }

    juce::int64 nanosecondsOf (const timespec& t) noexcept
    {
        return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec;
    }

    juce::int64 wallClockNanoseconds() noexcept
    {
        timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        return nanosecondsOf (now);
    }

    /** The last parsed settings file, kept while its stamp holds. Guarded by the settings lock. */
    struct ParsedCopy
    {
        juce::String path;
        FileStamp stamp;
        ReadState readState = ReadState::missing;
        juce::var root;
        juce::String reason;
        bool valid = false;
    };

    ParsedCopy& parsedCopy()
    {
        static ParsedCopy copy;
        return copy;
    }

    // File times move in coarse steps: a file changed this close to the moment it was read
    // could change again within the same step without its stamp showing it, so such a copy
    // is not kept until a later read finds the file older than this.
    constexpr juce::int64 settleNanoseconds = 100 * 1000000;

    /** The file's parsed root, from the kept copy while the file is unchanged; the root is
        always an object. It may be the kept copy itself: a caller that changes it or hands
        it out takes a deep copy (var::clone). Call under the settings lock. */
    juce::var loadSettingsRoot (ReadState& readState, juce::String* reason = nullptr)
    {
        auto& copy = parsedCopy();
        const auto file = AppSettings::getSettingsFile();
        const auto path = file.getFullPathName();
        const auto readStart = wallClockNanoseconds();

        FileStamp before;
        const bool present = stampOf (file, before);
        if (present && copy.valid && copy.path == path && copy.stamp == before)
        {
            readState = copy.readState;
            if (reason != nullptr)
                *reason = copy.reason;
            return copy.root;
        }

        copy.valid = false;
        juce::String why;
        auto root = readSettingsRoot (readState, &why);
        if (reason != nullptr)
            *reason = why;

        // Kept only when nothing changed while it was read and the change before it has settled.
        FileStamp after;
        if (present && stampOf (file, after) && after == before && readState != ReadState::missing
            && nanosecondsOf (before.modified) < readStart - settleNanoseconds
            && nanosecondsOf (before.changed) < readStart - settleNanoseconds)
        {
            copy = { path, before, readState, root, why, true };
        }
        return root;
    }

    /** After a write the kept copy no longer describes the file. */
    void forgetParsedCopy()
    {
        parsedCopy().valid = false;
    }

    void keepBrokenFileAside (const juce::String& reason)
    {
        auto text = juce::String ("AppSettings: settings.json did not hold a JSON object");
        // Text that is not a JSON object says nothing more; a file refused before parsing says why.
        if (reason.isNotEmpty() && reason != "JSON text is not an object" && ! reason.startsWith ("not JSON"))
            text << " (" << reason << ")";
        (void) AtomicFileWriter::keepAside (AppSettings::getSettingsFile(), text);
        forgetParsedCopy();
    }

    /** Keeps a damaged file aside, then writes the root; logs and records any failure. */
    bool writeSettingsRoot (const juce::var& root, ReadState readState, const juce::String& reason);

    juce::Result& lastWriteResult()
    {
        static juce::Result result = juce::Result::ok();
        return result;
    }

    bool writeSettingsRoot (const juce::var& root, ReadState readState, const juce::String& reason)
    {
        if (readState == ReadState::unparsable)
            keepBrokenFileAside (reason);

        const auto file = AppSettings::getSettingsFile();
        auto result = file.getParentDirectory().createDirectory();
        if (result.wasOk())
            result = AtomicFileWriter::writeText (file, JsonWriter::toString (root, true, 15));

        if (result.failed())
            Logger::warning ("AppSettings: could not save settings.json, the previous file is unchanged: "
                             + result.getErrorMessage());

        forgetParsedCopy();
        lastWriteResult() = result;
        return result.wasOk();
    }
} // namespace

std::recursive_mutex& AppSettings::getLock()
{
    static std::recursive_mutex lock;
    return lock;
}

juce::File AppSettings::getSettingsFile()             { return getSettingsFolder().getChildFile ("settings.json"); }
juce::File AppSettings::getAudioDeviceStateFile()     { return getSettingsFolder().getChildFile ("audioDeviceState.xml"); }
juce::File AppSettings::getSampleLibraryDatabaseFile() { return getSettingsFile().getSiblingFile ("sample_library.db"); }

std::unique_ptr<juce::XmlElement> AppSettings::loadAudioDeviceState()
{
    const auto file = getAudioDeviceStateFile();
    if (! somethingIsThere (file))
        return nullptr;

    // Read through the guarded parser: strict, and nothing past the root element.
    juce::String text;
    if (const auto read = OutsideText::readFile (file, text, maxSettingsBytes); read.failed())
    {
        Logger::warning ("AppSettings: audio device state not read: " + read.getErrorMessage());
        return nullptr;
    }

    std::unique_ptr<juce::XmlElement> element;
    if (const auto parsed = OutsideText::parseXml (text, element); parsed.failed())
    {
        Logger::warning ("AppSettings: audio device state not read: " + parsed.getErrorMessage());
        return nullptr;
    }
    return element;
}

bool AppSettings::saveAudioDeviceState (const juce::XmlElement& state)
{
    const auto file = getAudioDeviceStateFile();
    auto result = file.getParentDirectory().createDirectory();
    if (result.wasOk())
        result = AtomicFileWriter::writeText (file, state.toString());

    if (result.failed())
        Logger::warning ("AppSettings: could not save the audio device state: " + result.getErrorMessage());
    return result.wasOk();
}

juce::var AppSettings::loadRoot()
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());
    ReadState readState;
    return loadSettingsRoot (readState).clone();
}

bool AppSettings::saveRoot (const juce::var& root)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());

    ReadState readState;
    juce::String reason;
    (void) loadSettingsRoot (readState, &reason);
    return writeSettingsRoot (root, readState, reason);
}

bool AppSettings::modifyRoot (const std::function<bool (juce::DynamicObject& root)>& change)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());

    ReadState readState;
    juce::String reason;
    auto root = loadSettingsRoot (readState, &reason).clone();
    if (! change (*root.getDynamicObject()))
        return true;

    return writeSettingsRoot (root, readState, reason);
}

juce::Result AppSettings::getLastWriteResult()
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    return lastWriteResult();
}

bool AppSettings::keepDamagedSettingsFileAside()
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    ReadState readState;
    juce::String reason;
    (void) loadSettingsRoot (readState, &reason);
    if (readState != ReadState::unparsable)
        return false;

    keepBrokenFileAside (reason);
    return true;
}

//==============================================================================
juce::var AppSettings::getValue (const juce::Identifier& key)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());
    ReadState readState;
    const auto root = loadSettingsRoot (readState);
    auto* obj = root.getDynamicObject();
    return obj->hasProperty (key) ? obj->getProperty (key).clone() : juce::var();
}

bool AppSettings::setValue (const juce::Identifier& key, const juce::var& value)
{
    return modifyRoot ([&] (juce::DynamicObject& root)
    {
        // NamedValueSet::set skips a value that compares loosely equal (the number 42 and the
        // text "42"), which would keep the old type; replace in place so the key keeps its position.
        if (auto* existing = root.getProperties().getVarPointer (key))
            *existing = value;
        else
            root.setProperty (key, value);
        return true;
    });
}

juce::String AppSettings::getText (const juce::Identifier& key)
{
    return getValue (key).toString();
}

bool AppSettings::getBool (const juce::Identifier& key, bool defaultValue)
{
    const auto v = getValue (key);
    return v.isVoid() ? defaultValue : (bool) v;
}

juce::StringArray AppSettings::toUniqueStrings (const juce::var& value)
{
    juce::StringArray result;
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (item.isString() && ! result.contains (item.toString()))
                result.add (item.toString());
    return result;
}

juce::StringArray AppSettings::toStrings (const juce::var& value)
{
    juce::StringArray result;
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (item.isString())
                result.add (item.toString());
    return result;
}

juce::StringArray AppSettings::toAllAsText (const juce::var& value)
{
    juce::StringArray result;
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            result.add (item.toString());
    return result;
}

juce::var AppSettings::fromStrings (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    for (const auto& s : list)
        array.add (s);
    return array;
}

juce::var AppSettings::fromNonBlankStrings (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    for (const auto& s : list)
        if (s.trim().isNotEmpty())
            array.add (s);
    return array;
}

//==============================================================================
juce::String AppSettings::getLastSeenReleaseNotesVersion()
{
    return getText (lastSeenReleaseNotesVersionKey);
}

void AppSettings::setLastSeenReleaseNotesVersion (const juce::String& version)
{
    setValue (lastSeenReleaseNotesVersionKey, version);
}

juce::var AppSettings::getHotkeyOverrides()
{
    auto v = getValue (hotkeyOverridesKey);
    if (v.isVoid())
        return juce::var (new juce::DynamicObject());
    return v;
}

void AppSettings::setHotkeyOverrides (const juce::var& overrides)
{
    setValue (hotkeyOverridesKey, overrides);
}
} // namespace kavrodaw
