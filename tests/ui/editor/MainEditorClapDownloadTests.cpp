#include "mcp/MCPServer.h"
#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"
#include "LibraryEditorSupport.h"
#include "ScriptedDialogs.h"

#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "library/clap/ClapModelManager.h"
#include "support/ScriptedHttpServer.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"

#include <juce_cryptography/juce_cryptography.h>

#include <map>

namespace kavrodaw::test
{
using namespace libraryeditor;

namespace
{
    const juce::String folderHash = juce::String::repeatedString ("a", 64);

    juce::String sha (const juce::String& text)
    {
        return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    }

    /** The four model files and their manifest on 127.0.0.1, with the base address set while it lives. */
    struct ModelServer
    {
        ScriptedHttpServer server;
        std::map<juce::String, juce::String> contents {
            { "clap_audio_encoder.onnx", juce::String::repeatedString ("audio-encoder ", 200) },
            { "clap_text_encoder.onnx", juce::String::repeatedString ("text-encoder ", 180) },
            { "vocab.json", juce::String::repeatedString ("{\"v\":1}", 300) },
            { "merges.txt", juce::String::repeatedString ("a b\n", 400) },
        };

        ModelServer()
        {
            ::setenv ("KAVRO_CLAP_MODEL_BASE_URL", (server.getBaseUrl() + "/clap/v1").toRawUTF8(), 1);
            library::ClapModelManager::clearManifestCacheForTesting();
        }
        ~ModelServer()
        {
            ::unsetenv ("KAVRO_CLAP_MODEL_BASE_URL");
            library::ClapModelManager::clearManifestCacheForTesting();
        }

        /** The manifest with each file's digest (a wrong one where given) and size (total overridable). */
        void serveManifest (std::map<juce::String, juce::String> digests = {}, juce::int64 sizeOfEach = -1)
        {
            juce::String list;
            juce::int64 total = 0;
            for (const auto& [name, body] : contents)
            {
                const auto size = sizeOfEach >= 0 ? sizeOfEach : (juce::int64) body.getNumBytesAsUTF8();
                list << (list.isEmpty() ? "" : ",") << "{\"filename\":\"" << name << "\",\"path\":\"files/" << folderHash << "/"
                     << name << "\",\"size_bytes\":" << juce::String (size) << ",\"sha256\":\""
                     << (digests.count (name) ? digests.at (name) : sha (body)) << "\",\"role\":\"model\"}";
                total += size;
            }
            server.addRoute ("GET", "/clap/v1/manifest.json",
                             ScriptedResponse::json (200, "{\"manifest_version\":1,\"category\":\"clap\",\"asset_version\":\"1.0\","
                                                          "\"total_bytes\":" + juce::String (total) + ",\"files\":[" + list + "]}"));
        }

        void serveAll (int delayMs = 0)
        {
            for (const auto& [name, body] : contents)
            {
                auto response = delayMs > 0 ? ScriptedResponse::slow (200, body, 256, delayMs)
                                            : ScriptedResponse::text (200, body, "application/octet-stream");
                server.addRoute ("GET", "/clap/v1/files/" + folderHash + "/" + name, response);
            }
        }
    };

    struct ClapEditor : ::testing::Test
    {
        ScopedLibraryFlag flag { true };
        ModelServer models;
        EditorHarness h { false };
        std::shared_ptr<ScriptedDialogs::Script> script = std::make_shared<ScriptedDialogs::Script>();

        void SetUp() override
        {
            h.create();
            h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
        }
        ui::MainEditor& editor() { return *h.editor; }
        ui::SampleLibraryFeature& samples() { return h.editor->getFeatures().sampleLibrary(); }
        library::ClapModelManager& manager() { return samples().getSampleLibrary()->getClapModelManager(); }
        int count (const juce::String& line) const
        {
            int n = 0;
            for (const auto& l : *h.log.lines)
                n += l == line ? 1 : 0;
            return n;
        }
        bool finished() { return pumpUntil ([&] { return ! manager().isDownloading(); }, 20000); }
    };
} // namespace

TEST (ClapDownloadTexts, ProgressAndTheQuestionsAnnounceWhatTheyShould)
{
    struct Case
    {
        double fraction;
        const char* text;
    };
    for (const auto& c : { Case { 0.0, "CLAP model: clap_audio_encoder.onnx (0%)" }, Case { 0.5, "CLAP model: clap_audio_encoder.onnx (50%)" },
                           Case { 1.0, "CLAP model: clap_audio_encoder.onnx (100%)" }, Case { 1.7, "CLAP model: clap_audio_encoder.onnx (100%)" },
                           Case { -0.2, "CLAP model: clap_audio_encoder.onnx (0%)" }, Case { std::nan (""), "CLAP model: clap_audio_encoder.onnx (0%)" } })
        EXPECT_EQ (ui::clapProgressText ("clap_audio_encoder.onnx", c.fraction), c.text);

    TempAppData appData;

    const auto target = library::ClapModelManager().getInstallTargetDirectory().getFullPathName();
    // 150 MiB in all is announced as 150 MB, a byte less as 149.
    for (const auto& [total, shown] : { std::pair<juce::int64, const char*> { 157286400, "150" }, { 157286399, "149" } })
    {
        SCOPED_TRACE (shown);
        ModelServer models;
        library::ClapModelManager manager;
        models.contents = { { "clap_audio_encoder.onnx", "x" } };
        models.serveManifest ({}, total);
        ASSERT_TRUE (manager.fetchManifest());
        ASSERT_TRUE (manager.hasConfiguredUrls());
        EXPECT_EQ (ui::buildPromptBody (manager),
                   "Kavro can tag samples by their actual content (drum loops, amen breaks, basslines, vocals, etc.) using a local AI "
                   "model called CLAP.\n\nThe model is about " + juce::String (shown) + " MB and is downloaded once to:\n" + target
                       + "\n\nWithout the model, samples are tagged using a simpler spectral + tempo heuristic (results are "
                         "noticeably worse).\n\nDownload the model now?");
    }
}

TEST_F (ClapEditor, CheckedFilesAreInstalledAndTheDialogSaysSoAfterwards)
{
    models.serveManifest();
    models.serveAll();
    ASSERT_TRUE (manager().fetchManifest());
    script->answersByTitle["Download AI tagging model?"] = { 0 };
    samples().showClapDownloadDialog();
    ASSERT_EQ (script->count ("Download AI tagging model?"), 1);
    EXPECT_EQ (script->questions.back().buttons, juce::StringArray ({ "Download", "Cancel" }));
    ASSERT_TRUE (pumpUntil ([&] { return manager().isInstalled(); }, 20000)) << h.log.all();
    ASSERT_TRUE (pumpUntil ([&] { return editor().getStatusToast()->getMessage() == "AI tagging model installed"; }));
    EXPECT_TRUE (h.log.contains ("[INFO] MainEditor: CLAP model installed"));
    EXPECT_TRUE (h.log.contains ("[INFO] MainEditor: starting CLAP model download"));
    EXPECT_EQ (count ("[INFO] MainEditor: starting re-analysis"), 0) << "the model dialog's download re-analyses nothing";
    for (const auto& [name, body] : models.contents)
        EXPECT_EQ (manager().getInstalledDirectory().getChildFile (name).loadFileAsString(), body);

    samples().showClapDownloadDialog();
    ASSERT_NE (script->lastNotice(), nullptr);
    EXPECT_EQ (script->lastNotice()->title, "AI tagging model installed");
    EXPECT_TRUE (script->lastNotice()->message.startsWith ("The CLAP zero-shot tagging model is already installed at:\n"
                                                           + manager().getInstalledDirectory().getFullPathName()));

    // "Rescan Library" with the model in place: re-analysis at once, no question.
    const int asked = (int) script->questions.size();
    ui::SampleBrowser& browser = *h.editor->getFeatures().sampleLibrary().getSampleLibraryUi()->browser;
    browser.onRescanLibrary();
    EXPECT_EQ ((int) script->questions.size(), asked);
    EXPECT_EQ (count ("[INFO] MainEditor: starting re-analysis"), 1);
}

TEST_F (ClapEditor, AWrongDigestInstallsNothingAndTheRescanStillReanalyses)
{
    models.serveManifest ({ { "vocab.json", sha ("something else") } });
    models.serveAll();
    ASSERT_TRUE (manager().fetchManifest());
    script->answersByTitle["Enable AI sample tagging?"] = { 0 };
    h.editor->getFeatures().sampleLibrary().getSampleLibraryUi()->browser->onRescanLibrary();
    EXPECT_EQ (script->questions.back().buttons, juce::StringArray ({ "Download", "Skip" }));
    ASSERT_TRUE (finished());
    ASSERT_TRUE (pumpUntil ([&] { return script->lastNotice() != nullptr; }));
    EXPECT_EQ (script->lastNotice()->title, "Model download failed");
    EXPECT_TRUE (script->lastNotice()->message.contains ("SHA-256 mismatch for ")) << script->lastNotice()->message;
    EXPECT_FALSE (manager().isInstalled());
    EXPECT_FALSE (manager().getInstallTargetDirectory().getChildFile ("vocab.json").exists());
    EXPECT_FALSE (manager().getInstallTargetDirectory().getChildFile ("vocab.json.part").exists());
    EXPECT_EQ (count ("[INFO] MainEditor: starting re-analysis"), 1) << "after the failure";
    EXPECT_TRUE (h.log.containsStartingWith ("[WARN] MainEditor: CLAP model install failed: "));
}

TEST_F (ClapEditor, ARescanDuringADownloadFollowsItOnce)
{
    models.serveManifest();
    models.serveAll (40);
    ASSERT_TRUE (manager().fetchManifest());
    samples().startClapDownload ({});
    ASSERT_TRUE (manager().isDownloading());
    h.editor->getFeatures().sampleLibrary().getSampleLibraryUi()->browser->onRescanLibrary();
    EXPECT_TRUE (h.log.contains ("[INFO] MainEditor: CLAP download already in progress, deferring re-analysis trigger"));
    EXPECT_EQ (count ("[INFO] MainEditor: starting re-analysis"), 0);
    ASSERT_TRUE (finished());
    ASSERT_TRUE (pumpUntil ([&] { return count ("[INFO] MainEditor: starting re-analysis") == 1; }));
    pumpFor (100);
    EXPECT_EQ (count ("[INFO] MainEditor: starting re-analysis"), 1);
    EXPECT_TRUE (manager().isInstalled());
}

TEST_F (ClapEditor, RefusedDownloadsAnnounceTheirFailure)
{
    // A missing file (404) and a truncated one, each from a server of its own: nothing installed, the warning box shown.
    for (const bool truncated : { false, true })
    {
        SCOPED_TRACE (truncated);
        ModelServer broken;
        broken.serveManifest();
        for (const auto& [name, body] : broken.contents)
            broken.server.addRoute ("GET", "/clap/v1/files/" + folderHash + "/" + name,
                                    name != "merges.txt" ? ScriptedResponse::text (200, body, "application/octet-stream")
                                    : truncated          ? ScriptedResponse::truncated (200, body, 10)
                                                         : ScriptedResponse::text (404, "no"));
        ASSERT_TRUE (manager().fetchManifest());
        script->notices.clear();
        samples().startClapDownload ({});
        ASSERT_TRUE (finished());
        ASSERT_TRUE (pumpUntil ([&] { return script->lastNotice() != nullptr; }));
        EXPECT_EQ (script->lastNotice()->title, "Model download failed");
        EXPECT_FALSE (manager().isInstalled());
        EXPECT_FALSE (manager().getInstallTargetDirectory().getChildFile ("merges.txt").exists());
    }
}
} // namespace kavrodaw::test
