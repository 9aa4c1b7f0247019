#include "ui/EmbeddedFonts.h"

#include "app/AtomicFileWriter.h"

#include "FontAssets.h"
#include "PlatformFontAssets.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::ui
{
namespace
{
struct EmbeddedFont
{
    const char* data;
    int size;
    const char* fileName;
};

// Registration order: Space Grotesk, the four Space Mono faces, Orbitron, then the platform's extra faces.
const EmbeddedFont embeddedFonts[] = {
    { FontAssets::SpaceGroteskVariableFont_wght_ttf, FontAssets::SpaceGroteskVariableFont_wght_ttfSize, "SpaceGrotesk-VariableFont_wght.ttf" },
    { FontAssets::SpaceMonoRegular_ttf, FontAssets::SpaceMonoRegular_ttfSize, "SpaceMono-Regular.ttf" },
    { FontAssets::SpaceMonoBold_ttf, FontAssets::SpaceMonoBold_ttfSize, "SpaceMono-Bold.ttf" },
    { FontAssets::SpaceMonoItalic_ttf, FontAssets::SpaceMonoItalic_ttfSize, "SpaceMono-Italic.ttf" },
    { FontAssets::SpaceMonoBoldItalic_ttf, FontAssets::SpaceMonoBoldItalic_ttfSize, "SpaceMono-BoldItalic.ttf" },
    { FontAssets::OrbitronVariableFont_wght_ttf, FontAssets::OrbitronVariableFont_wght_ttfSize, "Orbitron-VariableFont_wght.ttf" },
    { FontAssets::OrbitronBold_ttf, FontAssets::OrbitronBold_ttfSize, "Orbitron-Bold.ttf" },
    // FreeType lists only the default (Light) instance of the variable Space Grotesk, so bold
    // text would come out light; the static bold face gives "Space Grotesk" bold its weight.
    { PlatformFontAssets::SpaceGroteskBold_ttf, PlatformFontAssets::SpaceGroteskBold_ttfSize, "SpaceGrotesk-Bold.ttf" },
};

constexpr const char* fontFolderPrefix = "kavro-fonts-";

/** Owns the private folder the font files live in while the process runs. */
struct FontFolder
{
    ~FontFolder()
    {
        // A child forked after registration leaves the folder to the process that made it.
        if (folder.isDirectory() && ::getpid() == owner)
            folder.deleteRecursively();
    }

    juce::File folder;
    pid_t owner = 0;
    bool registered = false;
};

FontFolder& getFontFolder()
{
    static FontFolder fontFolder;
    return fontFolder;
}

/** When the process with this id started, in clock ticks after boot (the 22nd field of
    /proc/<pid>/stat): with the id it tells the process apart from a later one given the
    same id. Nothing when no process has the id. */
std::optional<juce::uint64> processStartTicks (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return std::nullopt;

    // The command name (the second field) is in parentheses and may hold spaces or parentheses
    // itself: the fields after it start after the last ')', at the third field.
    const auto nameEnd = line.rfind (')');
    if (nameEnd == std::string::npos)
        return std::nullopt;

    std::istringstream fields (line.substr (nameEnd + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index)
        if (! (fields >> field))
            return std::nullopt;

    const juce::String ticks (field);
    if (ticks.isEmpty() || ! ticks.containsOnly ("0123456789"))
        return std::nullopt;
    return (juce::uint64) ticks.getLargeIntValue();
}

/** When the machine last started, in milliseconds since the epoch ("btime" of /proc/stat). */
std::optional<juce::int64> bootTimeMs()
{
    std::ifstream stat ("/proc/stat");
    std::string key;
    for (std::string line; std::getline (stat, line);)
    {
        std::istringstream fields (line);
        long long seconds = 0;
        if ((fields >> key) && key == "btime" && (fields >> seconds))
            return (juce::int64) seconds * 1000;
    }
    return std::nullopt;
}

/** The process-id namespace this process is in (the number /proc/self/ns/pid links to): ids and
    start times tell a process only inside one namespace, and containers may share a temporary
    folder without sharing it. */
std::optional<juce::uint64> processIdNamespace()
{
    char target[64] = {};
    const auto length = ::readlink ("/proc/self/ns/pid", target, sizeof (target) - 1);
    if (length <= 0)
        return std::nullopt;

    // "pid:[4026531836]"
    const auto number = juce::String (target, (size_t) length).fromFirstOccurrenceOf ("[", false, false)
                                                             .upToFirstOccurrenceOf ("]", false, false);
    if (number.isEmpty() || ! number.containsOnly ("0123456789"))
        return std::nullopt;
    return (juce::uint64) number.getLargeIntValue();
}

/** Whose a font folder's name says it is: the process id, its start ticks and its namespace. */
struct NamedOwner
{
    int pid = 0;
    juce::uint64 startTicks = 0, idNamespace = 0;
};

/** The owner a font folder's name gives, or nothing for any other name. */
std::optional<NamedOwner> ownerNamedBy (const juce::String& fileName)
{
    if (! fileName.startsWith (fontFolderPrefix))
        return std::nullopt;

    juce::StringArray parts;
    parts.addTokens (fileName.substring ((int) std::strlen (fontFolderPrefix)), "-", {});
    if (parts.size() != 3)
        return std::nullopt;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 19 || ! part.containsOnly ("0123456789"))
            return std::nullopt;
    if (parts[0].length() > 9)
        return std::nullopt;

    return NamedOwner { parts[0].getIntValue(), (juce::uint64) parts[1].getLargeIntValue(), (juce::uint64) parts[2].getLargeIntValue() };
}

juce::File createPrivateFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto name = getFontFolderNameForProcess ((int) ::getpid());
    if (name.isEmpty())
        return {};

    auto folder = temp.getChildFile (name);
    // The name is this process's alone: one left under it can only be from before the machine
    // started again (and the sweep has gone already), or not ours to take.
    if (folder.exists() && ! folder.deleteRecursively())
        return {};

    // Made private in one step: no moment in which another user could put files into it.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) != 0)
        return {};

    return folder;
}
} // namespace

void registerEmbeddedFonts()
{
    auto& state = getFontFolder();

    if (state.registered)
        return;

    state.registered = true;

    for (const auto& font : embeddedFonts)
    {
        // What matters is the registration; the typeface itself is not kept.
        auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
        typeface = nullptr;
    }

    // A process that was killed left its folder behind: those of ended processes go first.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    (void) removeFontFoldersOfEndedProcesses (temp); // what could not be removed stays for a later start

    state.owner = ::getpid();
    state.folder = createPrivateFolder();

    if (! state.folder.isDirectory())
        return;

    for (const auto& font : embeddedFonts)
        (void) AtomicFileWriter::write (state.folder.getChildFile (font.fileName), [&font] (juce::OutputStream& out)
        {
            return out.write (font.data, (size_t) font.size);
        }); // a failed write just leaves the family unknown

    juce::Typeface::scanFolderForFonts (state.folder);
}

juce::String getFontFolderNameForProcess (int pid)
{
    const auto ticks = processStartTicks (pid);
    const auto idNamespace = processIdNamespace();
    if (! ticks.has_value() || ! idNamespace.has_value())
        return {};
    return fontFolderPrefix + juce::String (pid) + "-" + juce::String ((juce::int64) *ticks) + "-" + juce::String ((juce::int64) *idNamespace);
}

int removeFontFoldersOfEndedProcesses (const juce::File& parent)
{
    const auto bootMs = bootTimeMs();
    const auto idNamespace = processIdNamespace();
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, juce::String (fontFolderPrefix) + "*",
                                                            juce::File::findDirectories))
    {
        const auto& folder = entry.getFile();
        const auto owner = ownerNamedBy (folder.getFileName());
        if (! owner.has_value() || ! idNamespace.has_value() || owner->idNamespace != *idNamespace)
            continue; // not named for a process of this namespace (or an older program's): its owner cannot be told

        // Only a real folder of this user: never a link, never another user's.
        struct stat info {};
        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
            continue;

        // The owner still runs when a process has its id and its start time, and the folder was
        // made since the machine started (start ticks count from the boot).
        const auto madeThisBoot = ! bootMs.has_value() || folder.getLastModificationTime().toMilliseconds() >= *bootMs;
        if (madeThisBoot && processStartTicks (owner->pid) == std::optional<juce::uint64> (owner->startTicks))
            continue;

        if (folder.deleteRecursively())
            ++removed;
    }

    return removed;
}

juce::File getEmbeddedFontFolder()
{
    return getFontFolder().folder;
}
} // namespace kavrodaw::ui
