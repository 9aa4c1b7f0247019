#include "PluginTestSupport.h"
#include "support/MessagePump.h"

#include "plugins/PluginScannerChild.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
using plugins::PluginDescription;
using plugins::PluginManager;

namespace
{
const juce::File kavroExecutable (KAVRO_EXECUTABLE_PATH);

juce::File testBundle()
{
    // <bundle>.vst3/Contents/<arch>/<name>.so
    return juce::File (KAVRO_TEST_VST3_LIBRARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// A copy of the test bundle under a new name; the library inside is renamed with it.
juce::File copyBundle (const juce::File& folder, const juce::String& name)
{
    const auto source = testBundle();
    const auto target = folder.getChildFile (name + ".vst3");
    const auto arch = juce::File (KAVRO_TEST_VST3_LIBRARY).getParentDirectory().getFileName();
    const auto library = target.getChildFile ("Contents").getChildFile (arch);

    if (! library.createDirectory()
        || ! juce::File (KAVRO_TEST_VST3_LIBRARY).copyFileTo (library.getChildFile (name + ".so")))
        ADD_FAILURE() << "could not copy " << source.getFullPathName();

    return target;
}

juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    auto script = folder.getChildFile (name);
    script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

bool waitForScanEnd (PluginManager& m, int timeoutMs = 120000)
{
    return pumpUntil ([&] { return ! m.isScanning(); }, timeoutMs);
}
} // namespace

TEST (ScannerChild, PrintsOneDocumentOnStandardOutputAndExitsWithZero)
{
    TempAppData appData;

    struct Case { const char* label; juce::String target; int expectedPlugins; };
    const Case cases[] = {
        { "a file no format claims", appData.getRoot().getChildFile ("nothing.txt").getFullPathName(), 0 },
        { "the test plug-in", testBundle().getFullPathName(), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { kavroExecutable.getFullPathName(), "--scan-plugin", c.target },
                                  juce::ChildProcess::wantStdOut));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (child.getExitCode(), 0u);

        auto xml = juce::parseXML (output);
        ASSERT_NE (xml, nullptr) << output;
        EXPECT_TRUE (xml->hasTagName ("PluginDescriptions"));
        EXPECT_EQ (xml->getNumChildElements(), c.expectedPlugins);

        if (c.expectedPlugins > 0)
        {
            EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "KavroTestGain");
        }
    }

    EXPECT_EQ (plugins::findScanPluginArgument ({ "Kavro", "--scan-plugin" }), std::nullopt);
    EXPECT_EQ (plugins::findScanPluginArgument ({ "Kavro", "--scan-plugin", "/a b/x.vst3", "--scan-plugin", "y" }), juce::String ("/a b/x.vst3"));
}

TEST (PluginScanning, ScansAFolderOutOfProcessSurvivingACrashingBundle)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    m.setScannerExecutable (kavroExecutable);
    m.setIncludeRegistryPlugins (false);

    const auto root = ctx.appData.getRoot().getChildFile ("vst3 root");
    ASSERT_TRUE (root.createDirectory());
    const auto good = copyBundle (root.getChildFile ("maker"), "KavroTestGain");
    copyBundle (root, "CrashOnScan");
    ASSERT_TRUE (root.getChildFile ("Empty.vst3").createDirectory());
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("maker").getChildFile ("loop"), true)) << "a link back up the tree";

    // Entries from an earlier scan: one bundle is gone, one identity the bundle no longer reports.
    PluginDescription removed;
    removed.name = "Removed";
    removed.pluginFormatName = "VST3";
    removed.fileOrIdentifier = root.getChildFile ("Removed.vst3").getFullPathName();
    m.addManualPlugin (removed);
    auto stale = removed;
    stale.name = "OldIdentity";
    stale.fileOrIdentifier = good.getFullPathName();
    stale.uniqueId = 12345;
    m.addManualPlugin (stale);

    m.scanPaths ({ root.getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (m));

    const auto s = m.getScanSummary();
    EXPECT_EQ (s.filesInQueue, 3);
    EXPECT_EQ (s.filesProcessed, 3);
    EXPECT_EQ (s.pluginsAdded, 1);
    EXPECT_EQ (s.childNoOutput, 1) << "the crashing child wrote nothing";
    EXPECT_EQ (s.filesWithNoResults, 1) << "the empty bundle";
    EXPECT_EQ (s.xmlParseFailures, 0);

    const auto found = m.findPlugin ("KavroTestGain", "VST3");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->fileOrIdentifier, good.getFullPathName());
    EXPECT_FALSE (m.findPlugin ("Removed", "").has_value());
    EXPECT_FALSE (m.findPlugin ("OldIdentity", "").has_value());

    EXPECT_TRUE (ctx.log.contains ("Child scanner returned no output for: " + root.getChildFile ("CrashOnScan.vst3").getFullPathName()));
    EXPECT_TRUE (ctx.log.contains ("Child scanner found 0 valid plugins in: " + root.getChildFile ("Empty.vst3").getFullPathName() + " (rejected=0)"));
    const auto first = ctx.log.lines.indexOf ("[INFO] === PLUGIN SCAN SUMMARY ===");
    ASSERT_GE (first, 0) << ctx.log.lines.joinIntoString ("\n");
    EXPECT_EQ (ctx.log.lines[first + 1], "[INFO]   Files in scan queue:      3");
    EXPECT_EQ (ctx.log.lines[first + 12], "[INFO]   Total in knownPlugins:    9");
    EXPECT_EQ (ctx.log.lines[first + 17], "[INFO] ===========================");

    PluginManager reopened;
    ASSERT_TRUE (reopened.loadPluginCache());
    EXPECT_TRUE (reopened.findPlugin ("KavroTestGain", "VST3").has_value());
    EXPECT_EQ (reopened.getScannedPaths(), juce::StringArray (root.getFullPathName()));
}

TEST (PluginScanning, ChildOutputsAreParsedCountedOrKilledAsTheyDeserve)
{
    juce::PluginDescription valid;
    valid.name = "Scripted";
    valid.pluginFormatName = "VST3";
    valid.fileOrIdentifier = "/somewhere/Scripted.vst3";
    auto unsupported = valid;
    unsupported.pluginFormatName = "VST";

    const auto document = [] (const juce::PluginDescription& d)
    {
        juce::XmlElement root ("PluginDescriptions");
        root.addChildElement (d.createXml().release());
        return root.toString();
    };

    struct Case
    {
        const char* label;
        juce::String output;       // written to a file the script prints
        const char* scriptTail;    // run after printing
        int added, parseFailures, rejections, noResults, timeouts, noOutput;
    };

    const Case cases[] = {
        { "text before the document", "junk line\n" + document (valid), "", 1, 0, 0, 0, 0, 0 },
        { "not xml at all", "this is not xml", "", 0, 1, 0, 0, 0, 0 },
        { "wrong root", "<?xml version=\"1.0\"?><Other/>", "", 0, 1, 0, 0, 0, 0 },
        { "unsupported format", document (unsupported), "", 0, 0, 1, 1, 0, 0 },
        { "hangs", "", "exec sleep 30", 0, 0, 0, 0, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginTestContext ctx;
        auto& m = *ctx.manager;
        const auto root = ctx.appData.getRoot().getChildFile ("root");
        ASSERT_TRUE (root.getChildFile ("Candidate.vst3").createDirectory());
        const auto outputFile = ctx.appData.getRoot().getChildFile ("output.txt");
        ASSERT_TRUE (outputFile.replaceWithText (c.output));
        m.setScannerExecutable (writeScript (ctx.appData.getRoot(), "child.sh",
                                             "cat '" + outputFile.getFullPathName() + "'\n" + c.scriptTail));
        m.setIncludeRegistryPlugins (false);
        // A short limit only for the child that hangs: on a loaded machine even a child that
        // only prints a file can take longer than a fraction of a second to end.
        m.setChildTimeoutForTesting (c.timeouts > 0 ? 300 : test::generousWaitMs);

        m.scanPaths ({ root.getFullPathName() });
        m.scanPaths ({ "/another/root" }); // ignored while a scan runs
        ASSERT_TRUE (waitForScanEnd (m, 2 * test::generousWaitMs));

        const auto s = m.getScanSummary();
        EXPECT_EQ (s.filesInQueue, 1);
        EXPECT_EQ (s.pluginsAdded, c.added);
        EXPECT_EQ (s.xmlParseFailures, c.parseFailures);
        EXPECT_EQ (s.validationRejections, c.rejections);
        EXPECT_EQ (s.filesWithNoResults, c.noResults);
        EXPECT_EQ (s.childTimeouts, c.timeouts);
        EXPECT_EQ (s.childNoOutput, c.noOutput) << ctx.log.lines.joinIntoString ("\n");
        EXPECT_EQ (m.getScannedPaths(), juce::StringArray (root.getFullPathName()));
    }
}

TEST (PluginScanning, SkipRulesAreAppliedBeforeAChildStarts)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    const auto root = ctx.appData.getRoot().getChildFile ("root");
    ASSERT_TRUE (root.getChildFile ("Listed.vst3").createDirectory());
    ASSERT_TRUE (root.getChildFile ("Patterned.vst3").createDirectory());
    m.blacklistPlugin (root.getChildFile ("Listed.vst3").getFullPathName(), "test");
    m.addProblematicSkipPattern ("patterned.VST3");
    m.setAutoSkipProblematicEnabled (true);
    m.setScannerExecutable (writeScript (ctx.appData.getRoot(), "never.sh", "exit 1"));
    m.setIncludeRegistryPlugins (false);

    m.scanPaths ({ root.getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (m, 20000));

    EXPECT_EQ (m.getScanSummary().filesProcessed, 0);
    EXPECT_TRUE (ctx.log.contains ("Skipping blacklisted plugin: Listed"));
    EXPECT_TRUE (ctx.log.contains ("Skipping user-configured problematic plugin file: Patterned.vst3"));

    // The summary counts what the scan passed over and what the blacklist holds.
    const auto s = m.getScanSummary();
    EXPECT_EQ (s.blacklistedSkipped, 1);
    EXPECT_EQ (s.blacklistedCount, 1);
    EXPECT_TRUE (ctx.log.contains ("[INFO]   Skipped as blacklisted:   1")) << ctx.log.lines.joinIntoString ("\n");
    EXPECT_TRUE (ctx.log.contains ("[INFO]   Blacklisted:              1")) << ctx.log.lines.joinIntoString ("\n");
}

// A rescan deleted the catalogue file as it started and wrote it only at its end: a
// Cancel left the next start without any plug-in it knew.
TEST (PluginScanning, ACancelledRescanLeavesTheCatalogueTheNextStartReads)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    const auto root = ctx.appData.getRoot().getChildFile ("root");
    ASSERT_TRUE (root.getChildFile ("Hangs.vst3").createDirectory());
    PluginDescription known;
    known.name = "Known Before";
    known.pluginFormatName = "VST3";
    known.fileOrIdentifier = ctx.appData.getRoot().getChildFile ("elsewhere").getChildFile ("Known.vst3").getFullPathName();
    m.addManualPlugin (known);
    m.savePluginCache();

    m.setScannerExecutable (writeScript (ctx.appData.getRoot(), "hangs.sh", "exec sleep 30"));
    m.setIncludeRegistryPlugins (false);
    m.forceRescan ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return m.getCurrentScanFile().isNotEmpty(); }));

    const auto nextStartKnows = [] (const juce::String& name)
    {
        PluginManager next;
        return next.loadPluginCache() && next.findPlugin (name, "VST3").has_value();
    };
    EXPECT_TRUE (nextStartKnows (known.name)) << "the program ending during the scan";

    m.stopScanning();
    EXPECT_FALSE (m.isScanning());
    EXPECT_TRUE (nextStartKnows (known.name)) << "the scan cancelled";
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    int threadsInThisProcess()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }
} // namespace

TEST (PluginScanning, NoOutputReaderOutlivesAStoppedScan)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    const auto root = ctx.appData.getRoot().getChildFile ("root");
    ASSERT_TRUE (root.getChildFile ("Hangs.vst3").createDirectory());
    // The child hangs, and a process it started keeps its output open for 3 s after
    // the child is killed: longer than the bounded wait for the reader.
    const auto helperStarted = ctx.appData.getRoot().getChildFile ("helper-started");
    m.setScannerExecutable (writeScript (ctx.appData.getRoot(), "hangs.sh",
                                         "sleep 3 &\n: > '" + helperStarted.getFullPathName() + "'\nexec sleep 30"));
    m.setIncludeRegistryPlugins (false);

    m.scanPaths ({ root.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return m.getCurrentScanFile().isNotEmpty(); }));
    ASSERT_TRUE (pumpUntil ([&] { return helperStarted.existsAsFile(); })); // the script has started its helper
    const int whileRunning = threadsInThisProcess(); // the child's output has a reader now

    // Stopping kills the child; its reader is joined before stopScanning returns.
    m.stopScanning();
    EXPECT_EQ (threadsInThisProcess(), whileRunning - 1);
    EXPECT_FALSE (m.isScanning());
    EXPECT_TRUE (ctx.log.contains ("the scanner's output is still open after it was killed"));
}
} // namespace kavrodaw::test
