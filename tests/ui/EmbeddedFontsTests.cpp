#include "FontAssets.h"
#include "PlatformFontAssets.h"
#include "ui/EmbeddedFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kavrodaw::ui
{
namespace
{
struct FaceCase
{
    const char* family;
    int styleFlags;
    const char* data;
    int size;
};

const FaceCase faceCases[] = {
    { "Space Grotesk", juce::Font::plain, FontAssets::SpaceGroteskVariableFont_wght_ttf, FontAssets::SpaceGroteskVariableFont_wght_ttfSize },
    { "Space Grotesk", juce::Font::bold, PlatformFontAssets::SpaceGroteskBold_ttf, PlatformFontAssets::SpaceGroteskBold_ttfSize },
    { "Space Mono", juce::Font::plain, FontAssets::SpaceMonoRegular_ttf, FontAssets::SpaceMonoRegular_ttfSize },
    { "Space Mono", juce::Font::bold, FontAssets::SpaceMonoBold_ttf, FontAssets::SpaceMonoBold_ttfSize },
    { "Space Mono", juce::Font::italic, FontAssets::SpaceMonoItalic_ttf, FontAssets::SpaceMonoItalic_ttfSize },
    { "Space Mono", juce::Font::bold | juce::Font::italic, FontAssets::SpaceMonoBoldItalic_ttf, FontAssets::SpaceMonoBoldItalic_ttfSize },
    { "Orbitron", juce::Font::plain, FontAssets::OrbitronVariableFont_wght_ttf, FontAssets::OrbitronVariableFont_wght_ttfSize },
    { "Orbitron", juce::Font::bold, FontAssets::OrbitronBold_ttf, FontAssets::OrbitronBold_ttfSize },
};

/** The outline of one character in a typeface, as text, to tell faces apart. */
juce::String glyphOutline (juce::Typeface& typeface, const juce::String& character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (character, glyphs, offsets);

    juce::Path outline;
    if (glyphs.isEmpty() || ! typeface.getOutlineForGlyph (glyphs.getFirst(), outline))
        return {};

    return outline.toString();
}

/** The families the machine's font configuration knows, as fc-list reports them. */
juce::String installedFamilies()
{
    juce::ChildProcess fcList;
    if (! fcList.start ("fc-list : family"))
        return {};

    return fcList.readAllProcessOutput();
}

/** A process of its own that runs until end() (or the end of the test). */
class WaitingChild
{
public:
    WaitingChild()
    {
        int fds[2] = {};
        if (::pipe (fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            // The child only waits for the pipe to close: nothing that a fork of a threaded process may not do.
            ::close (fds[1]);
            char c = 0;
            (void) ! ::read (fds[0], &c, 1);
            ::_exit (0);
        }
        ::close (fds[0]);
        writeEnd = fds[1];
    }

    ~WaitingChild() { end(); }

    void end()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);
        writeEnd = -1;
        if (pid > 0)
            (void) ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;

private:
    int writeEnd = -1;
};

/** A fresh folder of the test's own in the temporary folder, removed with its contents at the end. */
struct TempFolder
{
    TempFolder() { (void) root.createDirectory(); }
    ~TempFolder() { (void) root.deleteRecursively(); }
    juce::File root = juce::File::createTempFile ("font-folder-sweep");
};

/** An id above the largest the system gives: no process has it. */
int idNoProcessHas()
{
    std::ifstream file ("/proc/sys/kernel/pid_max");
    long long largest = 0;
    file >> largest;
    return (int) juce::jlimit (2LL, 999999998LL, largest) + 1;
}

/** A font folder's name as the program makes it: id, start ticks and id namespace. */
juce::String fontFolderName (juce::int64 pid, juce::int64 startTicks, juce::int64 idNamespace)
{
    return "kavro-fonts-" + juce::String (pid) + "-" + juce::String (startTicks) + "-" + juce::String (idNamespace);
}

/** The id namespace a font folder's name gives (its last part). */
juce::int64 idNamespaceOf (const juce::String& name)
{
    return name.fromLastOccurrenceOf ("-", false, false).getLargeIntValue();
}

/** The names in folder that are font folders' or look like them. */
juce::StringArray fontFolderLikeNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "kavro-fonts-*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (FontAssets, LookUpResourcesByResourceNameOnly)
{
    int size = -1;
    EXPECT_EQ (FontAssets::getNamedResource ("OrbitronBold_ttf", size), FontAssets::OrbitronBold_ttf);
    EXPECT_EQ (size, FontAssets::OrbitronBold_ttfSize);

    struct Miss { const char* name; };
    for (const auto& miss : { Miss { "Orbitron-Bold.ttf" }, Miss { "" }, Miss { nullptr }, Miss { "orbitronbold_ttf" } })
    {
        SCOPED_TRACE (miss.name == nullptr ? "null" : miss.name);
        size = -1;
        EXPECT_EQ (FontAssets::getNamedResource (miss.name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (FontAssets::getNamedResourceOriginalFilename ("SpaceMonoItalic_ttf"), "SpaceMono-Italic.ttf");
    EXPECT_EQ (FontAssets::getNamedResourceOriginalFilename ("SpaceMono-Italic.ttf"), nullptr);

    ASSERT_EQ (FontAssets::namedResourceListSize, 7);
    EXPECT_STREQ (FontAssets::namedResourceList[0], "SpaceGroteskVariableFont_wght_ttf");
    EXPECT_STREQ (FontAssets::namedResourceList[6], "OrbitronBold_ttf");

    // Every resource is a TrueType file (sfnt version 1.0) followed by one zero byte.
    for (int i = 0; i < FontAssets::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (FontAssets::namedResourceList[i]);
        const auto* data = FontAssets::getNamedResource (FontAssets::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 4);
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (data), 0x00010000u);
        EXPECT_EQ (data[size], 0);
    }
}

TEST (EmbeddedFonts, FamiliesResolveToTheEmbeddedFacesWithoutInstalledFonts)
{
    const auto installed = installedFamilies();
    for (const auto* family : { "Space Grotesk", "Space Mono", "Orbitron" })
        EXPECT_FALSE (installed.contains (family)) << family << " is installed on this machine";

    registerEmbeddedFonts();
    registerEmbeddedFonts(); // a second call changes nothing

    EXPECT_TRUE (getEmbeddedFontFolder().isDirectory());

    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (juce::String (c.family) + " flags " + juce::String (c.styleFlags));

        const juce::Font font (c.family, 13.0f, c.styleFlags);
        auto resolved = font.getTypefacePtr();
        ASSERT_NE (resolved, nullptr);
        EXPECT_EQ (resolved->getName(), c.family);

        auto embedded = juce::Typeface::createSystemTypefaceFor (c.data, (size_t) c.size);
        ASSERT_NE (embedded, nullptr);

        const auto expected = glyphOutline (*embedded, "g");
        EXPECT_TRUE (expected.isNotEmpty());
        EXPECT_EQ (glyphOutline (*resolved, "g"), expected);
    }
}

TEST (EmbeddedFonts, TheFontFolderIsNamedForItsProcessAndASweepLeavesIt)
{
    registerEmbeddedFonts();
    const auto folder = getEmbeddedFontFolder();
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (folder.getFileName(), getFontFolderNameForProcess ((int) ::getpid()));

    // Another process starting now sweeps the same temporary folder: this one's owner runs.
    (void) removeFontFoldersOfEndedProcesses (folder.getParentDirectory());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.getChildFile ("SpaceMono-Regular.ttf").existsAsFile());
}

TEST (EmbeddedFonts, ASweepRemovesTheFoldersOfEndedProcessesOnly)
{
    const auto self = (int) ::getpid();
    const auto selfName = getFontFolderNameForProcess (self);
    ASSERT_TRUE (selfName.startsWith ("kavro-fonts-" + juce::String (self) + "-")) << selfName;
    EXPECT_TRUE (getFontFolderNameForProcess (idNoProcessHas()).isEmpty());

    WaitingChild child;
    ASSERT_GT (child.pid, 0);
    const auto childName = getFontFolderNameForProcess ((int) child.pid);
    ASSERT_TRUE (childName.isNotEmpty());
    EXPECT_NE (childName, selfName);

    enum class Kind { folder, file, link };
    struct Case
    {
        const char* label;
        juce::String name;
        Kind kind;
        bool madeBeforeTheBoot;
        bool keptWhileTheChildRuns;
        bool keptAfterItEnded;
    };
    juce::StringArray selfParts;
    selfParts.addTokens (selfName.fromFirstOccurrenceOf ("kavro-fonts-", false, false), "-", {});
    ASSERT_EQ (selfParts.size(), 3) << selfName;
    const auto selfTicks = selfParts[1].getLargeIntValue();
    const auto ns = selfParts[2].getLargeIntValue();
    const auto noOne = (juce::int64) idNoProcessHas();
    const auto gone = fontFolderName (noOne, 42, ns);
    const Case cases[] = {
        { "this process's", selfName, Kind::folder, false, true, true },
        { "the parent process's", getFontFolderNameForProcess ((int) ::getppid()), Kind::folder, false, true, true },
        { "a child's", childName, Kind::folder, false, true, false },
        { "an earlier process's that had this id", fontFolderName (self, selfTicks + 1, ns), Kind::folder, false, false, false },
        { "one of an id no process has", gone, Kind::folder, false, false, false },
        { "this process's name, made before the machine started", selfName, Kind::folder, true, false, false },
        { "an older program's, named at random", "kavro-fonts-5f3a9c1e2b7d", Kind::folder, false, true, true },
        { "one of another id namespace, whose processes cannot be seen", fontFolderName (noOne, 42, ns + 1), Kind::folder, false, true, true },
        { "a name with no start time", "kavro-fonts-" + juce::String (noOne), Kind::folder, false, true, true },
        { "a name with no id namespace", "kavro-fonts-" + juce::String (noOne) + "-42", Kind::folder, false, true, true },
        { "a start time that is not a number", "kavro-fonts-" + juce::String (noOne) + "-4x2-" + juce::String (ns), Kind::folder, false, true, true },
        { "a file, not a folder", fontFolderName (noOne, 43, ns), Kind::file, false, true, true },
        { "a link to a folder", fontFolderName (noOne, 44, ns), Kind::link, false, true, true },
    };

    TempFolder temp;
    const auto linked = temp.root.getChildFile ("linked");
    ASSERT_TRUE (linked.createDirectory());
    ASSERT_TRUE (linked.getChildFile ("keep.txt").replaceWithText ("keep"));

    std::vector<juce::File> made;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (c.name.isNotEmpty());
        // The before-the-boot case has this process's own name, so it goes in a folder of its own.
        const auto parent = c.madeBeforeTheBoot ? temp.root.getChildFile ("before-boot") : temp.root;
        const auto file = parent.getChildFile (c.name);
        switch (c.kind)
        {
            case Kind::folder:
                ASSERT_TRUE (file.createDirectory());
                ASSERT_TRUE (file.getChildFile ("SpaceMono-Regular.ttf").replaceWithText ("font"));
                break;
            case Kind::file:
                ASSERT_TRUE (file.replaceWithText ("not a folder"));
                break;
            case Kind::link:
                ASSERT_TRUE (linked.createSymbolicLink (file, false));
                break;
        }
        if (c.madeBeforeTheBoot)
            ASSERT_TRUE (file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)));
        made.push_back (file);
    }

    const auto sweep = [&] { return removeFontFoldersOfEndedProcesses (temp.root) + removeFontFoldersOfEndedProcesses (temp.root.getChildFile ("before-boot")); };
    const auto expectKept = [&] (bool Case::* kept, int removed, int expectedRemoved)
    {
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            SCOPED_TRACE (cases[i].label);
            EXPECT_EQ (made[i].exists() || made[i].isSymbolicLink(), cases[i].*kept);
        }
        EXPECT_EQ (removed, expectedRemoved);
    };
    const auto count = [&] (auto predicate) { return (int) std::count_if (std::begin (cases), std::end (cases), predicate); };

    expectKept (&Case::keptWhileTheChildRuns, sweep(), count ([] (const Case& c) { return ! c.keptWhileTheChildRuns; }));
    child.end();
    expectKept (&Case::keptAfterItEnded, sweep(), count ([] (const Case& c) { return c.keptWhileTheChildRuns && ! c.keptAfterItEnded; }));
    EXPECT_TRUE (linked.getChildFile ("keep.txt").existsAsFile()); // the link's target is not followed
}

TEST (EmbeddedFonts, AStartingProcessSweepsItsTemporaryFolderAndTakesItsOwnFolderAlongAtExit)
{
    // A test program of its own, with this folder for its temporary one, registers the fonts.
    TempFolder temp;
    const auto running = temp.root.getChildFile (getFontFolderNameForProcess ((int) ::getpid()));
    const auto gone = temp.root.getChildFile (fontFolderName (idNoProcessHas(), 7, idNamespaceOf (running.getFileName())));
    ASSERT_TRUE (gone.createDirectory());
    ASSERT_TRUE (gone.getChildFile ("Orbitron-Bold.ttf").replaceWithText ("font"));
    ASSERT_TRUE (running.createDirectory());

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { "/usr/bin/env", "TMPDIR=" + temp.root.getFullPathName(),
                                                    juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                    "--gtest_filter=EmbeddedFonts.TheFontFolderIsNamedForItsProcessAndASweepLeavesIt" }));
    const auto output = program.readAllProcessOutput();
    ASSERT_TRUE (program.waitForProcessToFinish (60000));
    ASSERT_EQ (program.getExitCode(), 0u) << output;
    ASSERT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    // The killed one's folder went, the running one's stayed and the program's own went as it ended.
    EXPECT_EQ (fontFolderLikeNames (temp.root), juce::StringArray { running.getFileName() });
}
} // namespace kavrodaw::ui
