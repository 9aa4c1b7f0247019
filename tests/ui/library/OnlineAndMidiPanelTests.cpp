#include "LibraryViewTestSupport.h"

#include "app/AppSettings.h"
#include "support/ScriptedHttpServer.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/MidiBrowserPanel.h"

#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
juce::String soundsJson (int count, const juce::String& next, std::initializer_list<const char*> names)
{
    juce::String json = "{\"count\": " + juce::String (count) + ", \"next\": " + (next.isEmpty() ? juce::String ("null") : "\"" + next + "\"")
                        + ", \"results\": [";
    int id = 1;

    for (const auto* name : names)
    {
        if (id > 1)
            json << ",";
        json << "{\"id\": " << id++ << ", \"name\": \"" << name << "\", \"duration\": 2.5, \"tags\": [\"a\", \"b\"], \"license\": \"x\"}";
    }

    return json + "]}";
}

void writeMidiFile (const juce::File& file, std::initializer_list<int> channels)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    midi.addTrack (tempo);

    for (const auto channel : channels)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (channel, 60), 96.0);
        midi.addTrack (track);
    }

    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (midi.writeTo (out, 1));
}

juce::StringArray fileNames (const ui::MidiBrowserPanel& panel)
{
    juce::StringArray names;
    for (const auto& f : panel.getFilteredFiles())
        names.add (f.getFileName());
    names.sort (true);
    return names;
}
} // namespace

TEST (FreesoundPanel, BadgesPagesAndDetailLines)
{
    TempAppData appData;
    ui::FreesoundPanel panel;

    const std::pair<const char*, const char*> licences[] = {
        { "http://creativecommons.org/publicdomain/zero/1.0/", "CC0" }, { "https://creativecommons.org/licenses/by/4.0/", "CC-BY" },
        { "http://creativecommons.org/licenses/by/3.0/", "CC-BY 3.0" }, { "https://creativecommons.org/licenses/by-nc/4.0/", "CC-NC" },
        { "http://creativecommons.org/licenses/sampling+/1.0/", "Sampling+" }, { "zero nc", "CC0" }, { "other", "CC" } };

    for (const auto& [text, badge] : licences)
        EXPECT_EQ (panel.formatLicense (text), juce::String (badge)) << text;

    const std::pair<const char*, int> pages[] = { { "https://x/?page=7&q=a", 7 }, { "https://x/?page=1", 2 }, { "https://x/", 2 },
                                                  { "https://x/?page=&a", 2 }, { "https://x/?page=99999999999999", 2 } };

    for (const auto& [url, page] : pages)
        EXPECT_EQ (ui::FreesoundPanel::nextPageNumber (url), page) << url;

    cloud::FreesoundClient::SoundResult sound;
    sound.duration = 12.0;
    sound.tags = { "kick", "drum", "808" };
    EXPECT_EQ (ui::FreesoundPanel::detailLine (sound), "12.0s  |  kick, drum, 808");
    sound.duration = 2.5;
    sound.tags = { "kick", "drum", "808", "hard", "dark" };
    EXPECT_EQ (ui::FreesoundPanel::detailLine (sound), "2.5s  |  kick, drum, 808...");
}

TEST (FreesoundPanel, SearchesPageAndDropStaleAnswers)
{
    TempAppData appData;
    ScriptedHttpServer server;
    ::setenv ("KAVRO_FREESOUND_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);

    cloud::FreesoundClient client;
    ui::FreesoundPanel panel;
    panel.setClient (&client);

    // Without a key the error shows at once.
    panel.searchBox.setText ("kick", false);
    panel.performSearch();
    EXPECT_TRUE (pumpUntil ([&] { return panel.statusLabel.getText().startsWith ("Error: "); }));
    EXPECT_EQ (panel.statusLabel.getText(), "Error: No Freesound API key configured. Set it under Advanced in Developer > AI Settings...");

    // An older search answering last is dropped.
    client.setApiKey ("test-key");
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::slow (200, soundsJson (50, "https://x/?page=2", { "old" }), 8, 40));
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::json (200, soundsJson (342, "https://x/?page=7", { "new one", "new two" })));
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::json (200, soundsJson (1, {}, { "third" })));
    panel.searchBox.setText ("old", false);
    panel.performSearch();
    ASSERT_TRUE (server.waitForRequests (1));
    panel.searchBox.setText ("new", false);
    panel.performSearch();
    EXPECT_TRUE (pumpUntil ([&] { return panel.getResults().size() == 2; }));
    pumpFor (600);
    ASSERT_EQ (panel.getResults().size(), 2u);
    EXPECT_EQ (panel.getResults()[0].name, "new one");
    EXPECT_EQ (panel.statusLabel.getText(), "342 results found");
    EXPECT_TRUE (panel.moreButton.isVisible());

    // "More..." asks for page 7 and keeps the first count; the last page hides the button.
    panel.loadNextPage();
    EXPECT_TRUE (pumpUntil ([&] { return panel.getResults().size() == 3; }));
    EXPECT_TRUE (server.getRequests().back().query.contains ("page=7"));
    EXPECT_EQ (panel.statusLabel.getText(), "342 results found");
    EXPECT_FALSE (panel.moreButton.isVisible());
    EXPECT_EQ (panel.getLocalPaths().size(), 3u);

    // Blank queries send nothing.
    const auto before = server.getRequestCount();
    panel.searchBox.setText ("   ", false);
    panel.performSearch();
    pumpFor (50);
    EXPECT_EQ (server.getRequestCount(), before);
    ::unsetenv ("KAVRO_FREESOUND_BASE_URL");
}

TEST (FreesoundPanel, PreviewsMakeRowsDraggableAndStaleOnesAreDropped)
{
    TempAppData appData;
    ScriptedHttpServer server;
    ::setenv ("KAVRO_FREESOUND_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);
    const auto sound = [&server] (int id, const char* name)
    {
        return "{\"id\": " + juce::String (id) + ", \"name\": \"" + name + "\", \"previews\": {\"preview-hq-ogg\": \""
               + server.getBaseUrl() + "/preview/" + juce::String (id) + ".ogg\"}}";
    };
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::json (200, "{\"count\": 2, \"results\": [" + sound (1, "one") + "," + sound (2, "two") + "]}"));
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::json (200, "{\"count\": 2, \"results\": [" + sound (7, "seven") + "," + sound (8, "eight") + "]}"));
    server.addRoute ("GET", "/preview/1.ogg", ScriptedResponse::text (200, "OggS one", "audio/ogg"));
    server.addRoute ("GET", "/preview/2.ogg", ScriptedResponse::slow (200, "OggS two", 2, 100));

    cloud::FreesoundClient client;
    client.setApiKey ("test-key");
    ui::FreesoundPanel panel;
    panel.setClient (&client);
    panel.setSize (600, 400);
    panel.autoToggle.setToggleState (false, juce::sendNotificationSync);
    panel.searchBox.setText ("rain", false);
    panel.performSearch();
    ASSERT_TRUE (pumpUntil ([&] { return panel.getResults().size() == 2; }));

    // A drag before the preview has arrived starts nothing; a click fetches it (Auto off: nothing plays).
    juce::File downloaded;
    juce::String downloadedName;
    panel.onSampleDownloaded = [&] (const juce::File& f, const juce::String& n) { downloaded = f; downloadedName = n; };
    panel.listBoxItemClicked (0, mouseAt (panel.resultList, { 5.0f, 5.0f }));
    EXPECT_EQ (panel.getPreviewingRow(), 0);
    EXPECT_TRUE (pumpUntil ([&] { return panel.getLocalPaths()[0].isNotEmpty(); }));
    EXPECT_TRUE (juce::File (panel.getLocalPaths()[0]).existsAsFile());

    // A double-click hands the (now cached) preview and the name over.
    panel.listBoxItemDoubleClicked (0, mouseAt (panel.resultList, { 5.0f, 5.0f }, {}, 2));
    EXPECT_TRUE (pumpUntil ([&] { return downloadedName == "one"; }));
    EXPECT_EQ (downloaded.getFullPathName(), panel.getLocalPaths()[0]);

    // A preview that arrives after a new search put another sound in its row is dropped.
    panel.listBoxItemClicked (1, mouseAt (panel.resultList, { 5.0f, 5.0f }));
    ASSERT_TRUE (server.waitForRequests (3)); // the search, the first preview, the second one (the cached file needs none)
    panel.searchBox.setText ("wind", false);
    panel.performSearch();
    EXPECT_TRUE (pumpUntil ([&] { return panel.getResults().size() == 2 && panel.getResults()[1].name == "eight"; }));
    pumpFor (1000);
    ASSERT_EQ (panel.getLocalPaths().size(), 2u);
    EXPECT_TRUE (panel.getLocalPaths()[1].isEmpty());
    ::unsetenv ("KAVRO_FREESOUND_BASE_URL");
}

TEST (MidiBrowserPanel, ScansFiltersSummarisesAndRemembersFolders)
{
    TempAppData appData;
    ui::resetTheme();
    const auto root = appData.getRoot().getChildFile ("midi");
    const auto loops = root.getChildFile ("A/Loops");
    writeMidiFile (loops.getChildFile ("song.MID"), { 1, 2, 10 });
    writeMidiFile (loops.getChildFile ("sub/song.midi"), { 3 });
    writeMidiFile (root.getChildFile ("A/Loops 2/Big_Drum_Fill.mid"), { 10 });
    ASSERT_TRUE (loops.getChildFile ("song.mid.txt").replaceWithText ("x"));
    ASSERT_TRUE (loops.getChildFile ("folder.mid").createDirectory());
    ASSERT_TRUE (loops.getChildFile ("bad.mid").replaceWithText ("not a midi file"));
    ASSERT_EQ (::symlink (loops.getFullPathName().toRawUTF8(), loops.getChildFile ("sub/cycle").getFullPathName().toRawUTF8()), 0);
    const auto drums = root.getChildFile ("Drums");
    writeMidiFile (drums.getChildFile ("groove.mid"), { 10 });

    // No folders yet: nothing listed.
    {
        ui::MidiBrowserPanel empty;
        empty.setSize (320, 600);
        EXPECT_TRUE (pumpUntil ([&] { return ! empty.isScanning(); }));
        EXPECT_EQ (empty.infoLabel.getText(), "Found 0 MIDI files.");
    }

    const auto loops2 = root.getChildFile ("A/Loops 2");
    AppSettings::saveMidiBrowserFolders ({ loops.getFullPathName(), drums.getFullPathName(), loops2.getFullPathName() });
    ui::MidiBrowserPanel panel;
    panel.setSize (320, 600);
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.isScanning() && panel.folderSelector.getSelectedItemIndex() == 0; }));
    pumpFor (50);

    // Upper-case extensions count, .txt does not, a folder named ".mid" is no file, a link cycle ends,
    // and "/A/Loops" also admits its sibling "/A/Loops 2".
    EXPECT_EQ (fileNames (panel), juce::StringArray ({ "bad.mid", "Big_Drum_Fill.mid", "song.MID", "song.midi" }));
    panel.searchBox.setText ("DRUM", false);
    panel.updateFilter();
    EXPECT_EQ (fileNames (panel), juce::StringArray ({ "Big_Drum_Fill.mid" }));
    panel.searchBox.setText ({}, false);
    panel.updateFilter();

    // The summary is read once and cached.
    int songRow = -1;
    for (int i = 0; i < panel.getFilteredFiles().size(); ++i)
        if (panel.getFilteredFiles()[i].getFileName() == "song.MID")
            songRow = i;
    ASSERT_GE (songRow, 0);
    panel.fileList.selectRow (songRow);
    EXPECT_TRUE (pumpUntil ([&] { return panel.infoLabel.getText().startsWith ("File: song.MID"); }));
    EXPECT_TRUE (panel.infoLabel.getText().endsWith ("| Format: 1 | PPQ: 96 | Tracks: 4 | Channels: 3"));
    EXPECT_EQ (ui::MidiBrowserPanel::trackCountFromSummary (panel.infoLabel.getText()), "4");
    panel.fileList.deselectAllRows();
    panel.fileList.selectRow (songRow);
    EXPECT_TRUE (panel.infoLabel.getText().contains ("Tracks: 4"));
    EXPECT_EQ (panel.getMetadataCache().size(), 1u);
    EXPECT_EQ (ui::MidiBrowserPanel::summariseFile (loops.getChildFile ("bad.mid")), "Could not parse MIDI metadata for bad.mid");

    // A double-click imports; a file drag describes the file's path.
    juce::File imported;
    panel.onImportFile = [&imported] (const juce::File& f) { imported = f; };
    panel.listBoxItemDoubleClicked (songRow, mouseAt (panel.fileList, { 5.0f, 5.0f }));
    EXPECT_EQ (imported.getFileName(), "song.MID");

    // Adding a folder already listed selects it; removing the middle of three selects the next.
    panel.addFolderPath (drums);
    EXPECT_EQ (panel.getFolders().size(), 3);
    pumpUntil ([&] { return ! panel.isScanning() && panel.folderSelector.getSelectedItemIndex() == 1; });
    EXPECT_EQ (panel.folderSelector.getSelectedItemIndex(), 1);
    EXPECT_EQ (fileNames (panel), juce::StringArray ({ "groove.mid" }));
    panel.removeSelectedFolder();
    EXPECT_EQ (panel.getFolders(), juce::StringArray (loops.getFullPathName(), loops2.getFullPathName()));
    EXPECT_EQ (AppSettings::loadMidiBrowserFolders(), panel.getFolders());
    pumpUntil ([&] { return ! panel.isScanning() && panel.folderSelector.getSelectedItemIndex() == 1; });
    EXPECT_EQ (panel.folderSelector.getSelectedItemIndex(), 1);
    EXPECT_EQ (fileNames (panel), juce::StringArray ({ "Big_Drum_Fill.mid" }));
    ui::resetTheme();
}
} // namespace kavrodaw::test
