#include "library/clap/AssetManifestFetcher.h"
#include "library/clap/ClapModelDownloader.h"
#include "library/clap/ClapModelManager.h"

#include "../LibraryTestSupport.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    const juce::String hashA = juce::String::repeatedString ("a", 64);
    const juce::String hashB = juce::String::repeatedString ("0123456789abcdef", 4);

    juce::String sha (const juce::String& text)
    {
        return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    }

    /** A manifest with files given as (name, size, digest). */
    juce::String manifestJson (const std::vector<std::tuple<juce::String, juce::int64, juce::String>>& files,
                               juce::String version = "1.0", juce::int64 total = -1)
    {
        juce::String list;
        juce::int64 sum = 0;
        for (const auto& [name, size, digest] : files)
        {
            if (list.isNotEmpty())
                list << ",";
            list << "{\"filename\":\"" << name << "\",\"path\":\"files/" << hashA << "/" << name << "\",\"size_bytes\":"
                 << juce::String (size) << ",\"sha256\":\"" << digest << "\",\"role\":\"model\"}";
            sum += size;
        }
        return "{\"manifest_version\":1,\"category\":\"clap\",\"asset_version\":\"" + version + "\",\"total_bytes\":"
               + juce::String (total < 0 ? sum : total) + ",\"files\":[" + list + "]}";
    }

    /** Sets KAVRO_CLAP_MODEL_BASE_URL while it lives. */
    struct BaseUrl
    {
        explicit BaseUrl (const juce::String& value)
        {
            ::setenv ("KAVRO_CLAP_MODEL_BASE_URL", value.toRawUTF8(), 1);
            ClapModelManager::clearManifestCacheForTesting();
        }
        ~BaseUrl()
        {
            ::unsetenv ("KAVRO_CLAP_MODEL_BASE_URL");
            ClapModelManager::clearManifestCacheForTesting();
        }
    };

    /** Four model files of the given contents served under /clap/v1. */
    struct ModelServer
    {
        test::ScriptedHttpServer server;
        std::map<juce::String, juce::String> contents {
            { "clap_audio_encoder.onnx", juce::String::repeatedString ("audio-encoder ", 200) },
            { "clap_text_encoder.onnx", juce::String::repeatedString ("text-encoder ", 180) },
            { "vocab.json", juce::String::repeatedString ("{\"v\":1}", 300) },
            { "merges.txt", juce::String::repeatedString ("a b\n", 400) },
        };

        juce::String base() const { return server.getBaseUrl() + "/clap/v1"; }

        void serveManifest (std::map<juce::String, juce::String> digests = {})
        {
            std::vector<std::tuple<juce::String, juce::int64, juce::String>> files;
            for (const auto* name : { "clap_audio_encoder.onnx", "clap_text_encoder.onnx", "vocab.json", "merges.txt" })
            {
                const auto& body = contents.at (name);
                files.emplace_back (name, body.getNumBytesAsUTF8(), digests.count (name) ? digests.at (name) : sha (body));
            }
            server.addRoute ("GET", "/clap/v1/manifest.json", test::ScriptedResponse::json (200, manifestJson (files)));
        }

        void serveFile (const juce::String& name, test::ScriptedResponse response)
        {
            server.addRoute ("GET", "/clap/v1/files/" + hashA + "/" + name, std::move (response));
        }

        void serveAll()
        {
            for (const auto& [name, body] : contents)
                serveFile (name, test::ScriptedResponse::text (200, body, "application/octet-stream"));
        }

        int requestsFor (const juce::String& name) const
        {
            int n = 0;
            for (const auto& r : server.getRequests())
                n += r.path.endsWith ("/" + name) ? 1 : 0;
            return n;
        }
    };

    struct Outcome
    {
        bool finished = false, success = false;
        juce::String message;
        std::vector<double> fractions;

        ClapModelManager::DownloadCallbacks callbacks()
        {
            return { [this] (const juce::String&, double f) { fractions.push_back (f); },
                     [this] (bool ok, const juce::String& m) { finished = true, success = ok, message = m; } };
        }
    };
} // namespace

TEST (AssetManifest, ValidationNamesTheFirstFault)
{
    const auto good = manifestJson ({ { "model.onnx", 10, hashB }, { "vocab.json", 20, hashB } });
    EXPECT_TRUE (AssetManifestFetcher::parse (good, "clap").ok);

    auto file = [] (const juce::String& name, const juce::String& path, const juce::String& size, const juce::String& digest)
    {
        return "{\"manifest_version\":1,\"category\":\"clap\",\"asset_version\":\"1.0\",\"total_bytes\":" + size
               + ",\"files\":[{\"filename\":\"" + name + "\",\"path\":\"" + path + "\",\"size_bytes\":" + size
               + ",\"sha256\":\"" + digest + "\"}]}";
    };
    const auto okPath = "files/" + hashA + "/m.onnx";
    const juce::String name200 = juce::String::repeatedString ("n", 200), name201 = juce::String::repeatedString ("n", 201);
    struct Case { juce::String json; juce::String error; };
    const Case cases[] = {
        { good.replace ("\"manifest_version\":1", "\"manifest_version\":2"), "Unsupported manifest_version 2 (max supported: 1)" },
        { good.replace ("\"manifest_version\":1,", ""), "Unsupported manifest_version 0 (max supported: 1)" },
        { good.replace ("\"clap\"", "\"Clap\""), "Manifest category 'Clap' does not match expected 'clap'" },
        { manifestJson ({ { "m", 1, hashB } }, "1"), "Invalid asset_version: 1" },
        { manifestJson ({ { "m", 1, hashB } }, "1.2.3.4"), "Invalid asset_version: 1.2.3.4" },
        { manifestJson ({ { "m", 1, hashB } }, "1..2"), "Invalid asset_version: 1..2" },
        { manifestJson ({ { "m", 1, hashB } }, "1.a"), "Invalid asset_version: 1.a" },
        { manifestJson ({ { "m", 1, hashB } }, "v1.2"), "Invalid asset_version: v1.2" },
        { manifestJson ({ { "m", 1, hashB } }, "1.0", 0), "total_bytes must be > 0" },
        { manifestJson ({ { "m", 1, hashB } }, "1.0", 5368709121), "total_bytes 5368709121 exceeds maximum 5368709120" },
        { manifestJson ({ { "m", 1, hashB } }, "1.0", 5368709120), "Sum of file sizes (1) != total_bytes (5368709120)" },
        { manifestJson ({ { "a", 10, hashB }, { "b", 20, hashB } }, "1.0", 31), "Sum of file sizes (30) != total_bytes (31)" },
        { manifestJson ({}), "total_bytes must be > 0" },
        { good.replace ("\"files\":[", "\"files\":[1,\"x\",").replace ("\"total_bytes\":30", "\"total_bytes\":30"), "" },
        { "{\"manifest_version\":1,\"category\":\"clap\",\"asset_version\":\"1.0\",\"total_bytes\":5,\"files\":{}}", "Manifest has no files" },
        { "{\"manifest_version\":1,\"category\":\"clap\",\"asset_version\":\"1.0\",\"total_bytes\":5,\"files\":[1,2]}", "Manifest has no files" },
        { file ("", okPath, "5", hashB), "Invalid filename length: ''" },
        { file (name200, "files/" + hashA + "/" + name200, "5", hashB), "" },
        { file (name201, "files/" + hashA + "/" + name201, "5", hashB), "Invalid filename length: '" + name201 + "'" },
        { file ("a\\tb", okPath, "5", hashB), "Filename contains non-ASCII chars: 'a\tb'" },
        { file ("caf\\u00e9", okPath, "5", hashB), juce::CharPointer_UTF8 ("Filename contains non-ASCII chars: 'caf\xc3\xa9'") },
        { file ("a..b", "files/" + hashA + "/a..b", "5", hashB), "Filename contains path separators: 'a..b'" },
        { file ("a/b", okPath, "5", hashB), "Filename contains path separators: 'a/b'" },
        { file ("m.onnx", "x/" + hashA + "/m.onnx", "5", hashB), "File path does not start with 'files/': x/" + hashA + "/m.onnx" },
        { file ("m.onnx", "files/" + hashA.dropLastCharacters (1) + "/m.onnx", "5", hashB), "File path hash segment is not 64 chars: files/" + hashA.dropLastCharacters (1) + "/m.onnx" },
        { file ("m.onnx", "files/" + hashA + "a/m.onnx", "5", hashB), "File path hash segment is not 64 chars: files/" + hashA + "a/m.onnx" },
        { file ("m.onnx", "files/" + hashA, "5", hashB), "File path hash segment is not 64 chars: files/" + hashA },
        { file ("m.onnx", "files/A" + hashA.substring (1) + "/m.onnx", "5", hashB), "File path hash is not lowercase hex: files/A" + hashA.substring (1) + "/m.onnx" },
        { file ("m.onnx", "files/" + hashA + "/other.onnx", "5", hashB), "File path does not end with filename: files/" + hashA + "/other.onnx" },
        { file ("m.onnx", "files/" + hashA + "/../m.onnx", "5", hashB), "File path does not end with filename: files/" + hashA + "/../m.onnx" },
        { file ("m.onnx", okPath, "0", hashB).replace ("\"total_bytes\":0", "\"total_bytes\":5"), "File 'm.onnx' has invalid size_bytes" },
        { file ("m.onnx", okPath, "5", hashB.toUpperCase()), "File 'm.onnx' has invalid sha256: " + hashB.toUpperCase() },
        { file ("m.onnx", okPath, "5", "abc"), "File 'm.onnx' has invalid sha256: abc" },
        { "[1,2]", "Manifest is not valid JSON" },
        { "<html><body>Not found</body></html>", "Manifest is not valid JSON" },
        { juce::String::repeatedString ("{\"a\":", 400) + "1" + juce::String::repeatedString ("}", 400), "Manifest is not valid JSON" },
        { "", "Manifest is not valid JSON" },
    };
    for (const auto& c : cases)
    {
        const auto r = AssetManifestFetcher::parse (c.json, "clap");
        EXPECT_EQ (r.ok, c.error.isEmpty()) << c.json.substring (0, 200);
        EXPECT_EQ (r.error, c.error) << c.json.substring (0, 200);
        if (! r.ok)
        {
            EXPECT_TRUE (r.manifest.files.empty());
        }
    }

    EXPECT_EQ (AssetManifestFetcher::resolveFileUrl ("https://h/clap/v1/manifest.json", "files/x/a"), "https://h/clap/v1/files/x/a");
    EXPECT_EQ (AssetManifestFetcher::resolveFileUrl ("https://h/clap/v1", "files/x/a"), "https://h/clap/v1/files/x/a");
    EXPECT_EQ (AssetManifestFetcher::resolveFileUrl ("https://h/clap/v1/", "files/x/a"), "https://h/clap/v1/files/x/a");
}

TEST (AssetManifest, FetchingRefusesUnsafeAddressesErrorPagesAndHugeReplies)
{
    test::ScriptedHttpServer server;
    const auto base = server.getBaseUrl();
    const auto good = manifestJson ({ { "m.onnx", 10, hashB } });
    server.addRoute ("GET", "/good", test::ScriptedResponse::json (200, good));
    server.addRoute ("GET", "/missing", test::ScriptedResponse::text (404, "{\"manifest_version\":1}"));
    server.addRoute ("GET", "/html", test::ScriptedResponse::text (200, "<html>oops</html>", "text/html"));
    server.addRoute ("GET", "/empty", test::ScriptedResponse::text (200, ""));
    server.addRoute ("GET", "/huge", test::ScriptedResponse::text (200, "{\"x\":\"" + juce::String::repeatedString ("y", 20 * 1024 * 1024) + "\"}"));
    server.addRoute ("GET", "/cut", test::ScriptedResponse::truncated (200, good, 20));
    test::ScriptedResponse toLoopback;
    toLoopback.status = 302;
    toLoopback.headers.set ("Location", "/good");
    server.addRoute ("GET", "/moved", toLoopback);
    test::ScriptedResponse toPlainHttp;
    toPlainHttp.status = 301;
    toPlainHttp.headers.set ("Location", "http://example.com/manifest.json");
    server.addRoute ("GET", "/downgrade", toPlainHttp);
    test::ScriptedResponse loop;
    loop.status = 302;
    loop.headers.set ("Location", "/loop");
    server.addRoute ("GET", "/loop", loop);

    struct Case { juce::String url; juce::String errorStart; };
    const Case cases[] = {
        { base + "/good", "" },
        { base + "/moved", "" },
        { base + "/missing", "HTTP 404 from " },
        { base + "/html", "Manifest is not valid JSON" },
        { base + "/empty", "Empty response from " },
        { base + "/huge", "Manifest larger than 1048576 bytes" },
        { base + "/cut", "Incomplete response from " },
        { base + "/downgrade", "Refused address (https only): http://example.com" },
        { base + "/loop", "Too many redirects from " },
        { "file:///etc/passwd", "Refused address (https only)" },
        { "http://example.com/manifest.json", "Refused address (https only)" },
        { "https://user:pw@example.com/manifest.json", "Refused address (https only)" },
    };
    for (const auto& c : cases)
    {
        const auto r = AssetManifestFetcher::fetch (c.url, "clap");
        EXPECT_EQ (r.ok, c.errorStart.isEmpty()) << c.url << ": " << r.error;
        EXPECT_TRUE (r.error.startsWith (c.errorStart)) << c.url << ": " << r.error;
    }
}

TEST (ClapModelManager, FileListPresenceAndInstalledCopy)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    {
        BaseUrl env ("http://127.0.0.1:1/models///");
        EXPECT_EQ (ClapModelManager::resolveBaseUrl(), "http://127.0.0.1:1/models");
        EXPECT_EQ (ClapModelManager::manifestUrl(), "http://127.0.0.1:1/models/manifest.json");
        ClapModelManager m;
        EXPECT_FALSE (m.fetchManifest());
        EXPECT_EQ (log.countContaining ("ClapModelManager: manifest fetch failed (Failed to connect to http://127.0.0.1:1/models/manifest.json), using hardcoded specs"), 1);
        EXPECT_EQ (m.getApproximateDownloadSizeBytes(), 162529280LL * 2 + 921600 + 460800);
        EXPECT_TRUE (m.hasConfiguredUrls());
        EXPECT_EQ (m.getFileSpecs()[2].url, "http://127.0.0.1:1/models/vocab.json");
        EXPECT_FALSE (m.isInstalled());
        EXPECT_EQ (m.getMissingFiles().size(), 4);
    }
    {
        BaseUrl env ("file:///tmp/models");
        ClapModelManager m;
        EXPECT_FALSE (m.fetchManifest());
        EXPECT_EQ (log.countContaining ("manifest fetch failed (Refused address (https only)"), 1);
    }

    // Presence: without a digest at least max(1024, size / 4); with one exactly the size.
    juce::TemporaryFile tf;
    const auto dir = tf.getFile();
    dir.createDirectory();
    struct Case { juce::int64 listed; juce::String digest; juce::int64 actual; bool present; };
    const Case cases[] = { { 921600, "", 230400, true }, { 921600, "", 230399, false }, { 2000, "", 1023, false },
                           { 2000, "", 1024, true }, { 5000, hashB, 5000, true }, { 5000, hashB, 4999, false }, { 5000, hashB, 5001, false } };
    for (const auto& c : cases)
    {
        dir.getChildFile ("f.bin").replaceWithText (juce::String::repeatedString ("x", (int) c.actual));
        EXPECT_EQ (ClapModelManager::isPresent (dir, { "f.bin", "u", c.listed, c.digest }), c.present) << c.listed << " " << c.actual;
    }
    dir.getChildFile ("d").createDirectory();
    EXPECT_FALSE (ClapModelManager::isPresent (dir, { "d", "u", 1, "" })) << "a folder is not a model file";
    dir.deleteRecursively();

    // A complete copy in the install target: installed; a download then finishes at once.
    ClapModelManager m;
    const auto target = m.getInstallTargetDirectory();
    EXPECT_EQ (target, appData.getKavroFolder().getChildFile ("models/clap"));
    target.createDirectory();
    for (const auto& spec : m.getFileSpecs())
    {
        juce::FileOutputStream out (target.getChildFile (spec.filename));
        out.setPosition (spec.sizeBytes / 4);
        out.writeByte (1);
    }
    EXPECT_TRUE (m.isInstalled());
    EXPECT_EQ (m.getInstalledDirectory(), target);
    EXPECT_TRUE (m.getMissingFiles().isEmpty());
    Outcome outcome;
    EXPECT_TRUE (m.startDownload (outcome.callbacks()));
    EXPECT_TRUE (outcome.finished && outcome.success && outcome.message.isEmpty());
    EXPECT_FALSE (m.isDownloading());
}

TEST (ClapModelDownloader, InstallsCheckedFilesAndRefusesBadOnes)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    ModelServer models;
    BaseUrl env (models.base());
    models.serveAll();

    // No manifest published: the built-in list has no digests, so nothing is downloaded.
    {
        ClapModelManager m;
        Outcome outcome;
        ASSERT_TRUE (m.startDownload (outcome.callbacks()));
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.finished; }));
        EXPECT_FALSE (outcome.success);
        EXPECT_TRUE (outcome.message.startsWith ("No published SHA-256 digest for clap_audio_encoder.onnx")) << outcome.message;
        EXPECT_EQ (models.requestsFor ("clap_audio_encoder.onnx"), 0);
    }

    // With one, the download fetches it on its own thread first: the message thread never waits.
    models.serveManifest();
    ClapModelManager m;
    const auto target = m.getInstallTargetDirectory();
    Outcome outcome;
    ASSERT_TRUE (m.startDownload (outcome.callbacks()));
    EXPECT_FALSE (m.startDownload ({})) << "a second request while one runs";
    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.finished; }));
    EXPECT_TRUE (outcome.success) << outcome.message;
    EXPECT_TRUE (m.isInstalled());
    EXPECT_FALSE (m.isDownloading());
    for (const auto& [name, body] : models.contents)
    {
        EXPECT_EQ (target.getChildFile (name).loadFileAsString(), body);
        EXPECT_FALSE (target.getChildFile (name + ".part").exists());
    }
    EXPECT_EQ (log.countContaining ("ClapModelDownloader: downloading "), 4);
    EXPECT_EQ (log.countContaining ("ClapModelManager: using manifest (asset_version=1.0)"), 1);
    EXPECT_EQ (m.getFileSpecs().front().sha256, sha (models.contents.at ("clap_audio_encoder.onnx"))) << "the manager took the cached list";
}

TEST (ClapModelDownloader, DigestMismatchCutTransferProgressAndCancel)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    ModelServer models;
    BaseUrl env (models.base());
    const auto wrong = juce::String::repeatedString ("0", 64);
    models.serveManifest ({ { "vocab.json", wrong } });
    models.serveAll();

    ClapModelManager m;
    ASSERT_TRUE (m.fetchManifest());
    const auto target = m.getInstallTargetDirectory();
    {
        Outcome outcome;
        ASSERT_TRUE (m.startDownload (outcome.callbacks()));
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.finished; }));
        EXPECT_FALSE (outcome.success);
        EXPECT_TRUE (outcome.message.startsWith ("SHA-256 mismatch for vocab.json.\n\nExpected: " + wrong + "\nGot: "
                                                 + sha (models.contents.at ("vocab.json"))))
            << outcome.message;
        EXPECT_TRUE (outcome.message.endsWith ("\n\nThe file may have been corrupted in transit. Please retry."));
        EXPECT_FALSE (target.getChildFile ("vocab.json").exists());
        EXPECT_FALSE (target.getChildFile ("vocab.json.part").exists());
        EXPECT_TRUE (target.getChildFile ("clap_text_encoder.onnx").existsAsFile()) << "files verified before stay";
        EXPECT_EQ (log.countContaining ("ClapModelDownloader: SHA-256 mismatch for vocab.json expected=" + wrong + " got="), 1);
    }

    // A fresh server: the audio and text encoders are present; vocab is cut, then served whole.
    ModelServer second;
    BaseUrl env2 (second.base());
    second.serveManifest();
    second.serveFile ("vocab.json", test::ScriptedResponse::truncated (200, second.contents.at ("vocab.json"), 100));
    // The retry's answers, queued behind the cut one: each file in two halves 150 ms apart.
    for (const auto* name : { "vocab.json", "merges.txt" })
    {
        const auto& body = second.contents.at (name);
        test::ScriptedResponse halves;
        halves.status = 200;
        halves.chunks = { { body.substring (0, body.length() / 2), 150 }, { body.substring (body.length() / 2), 150 } };
        second.serveFile (name, halves);
    }
    ClapModelManager m2;
    ASSERT_TRUE (m2.fetchManifest());
    {
        Outcome outcome;
        ASSERT_TRUE (m2.startDownload (outcome.callbacks()));
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.finished; }));
        EXPECT_FALSE (outcome.success);
        EXPECT_EQ (outcome.message, "Download failed for vocab.json. Check your internet connection and try again.");
        EXPECT_FALSE (target.getChildFile ("vocab.json").exists());
        EXPECT_FALSE (target.getChildFile ("vocab.json.part").exists());
    }
    // Retry: only what is missing is fetched.
    {
        Outcome outcome;
        ASSERT_TRUE (m2.startDownload (outcome.callbacks()));
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.finished; }));
        EXPECT_TRUE (outcome.success) << outcome.message;
        EXPECT_EQ (second.requestsFor ("clap_audio_encoder.onnx"), 0);
        EXPECT_EQ (second.requestsFor ("clap_text_encoder.onnx"), 0);
        EXPECT_EQ (second.requestsFor ("vocab.json"), 2);
        EXPECT_EQ (second.requestsFor ("merges.txt"), 1);
        auto near = [&] (double v) { return std::any_of (outcome.fractions.begin(), outcome.fractions.end(), [v] (double f) { return std::abs (f - v) < 0.01; }); };
        EXPECT_TRUE (near (0.25)) << "half of the first of two files";
        EXPECT_TRUE (near (0.75)) << "half of the second";
        for (size_t i = 1; i < outcome.fractions.size(); ++i)
            EXPECT_GE (outcome.fractions[i], outcome.fractions[i - 1]);
    }

    // Cancel, then destruction: no callback arrives, no part file stays.
    for (const auto* name : { "vocab.json", "merges.txt" })
        target.getChildFile (name).deleteFile();
    // vocab.json arrives in two halves 150 ms apart: the cancel lands mid-transfer.
    {
        bool called = false;
        const int requestsBefore = second.server.getRequestCount();
        auto manager = std::make_unique<ClapModelManager>();
        ASSERT_TRUE (manager->startDownload ({ [&] (const juce::String&, double) { called = true; },
                                               [&] (bool, const juce::String&) { called = true; } }));
        ASSERT_TRUE (second.server.waitForRequests (requestsBefore + 1));
        juce::Thread::sleep (100);
        manager->cancelDownload();
        EXPECT_FALSE (manager->isDownloading());
        manager.reset();
        test::pumpFor (300);
        EXPECT_FALSE (called);
        EXPECT_FALSE (target.getChildFile ("vocab.json.part").exists());
        EXPECT_FALSE (target.getChildFile ("vocab.json").exists());
    }
}
} // namespace kavrodaw::library
