#include "GameTestSupport.h"
#include "game/AlbumArtCache.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

namespace kavrodaw::game
{
namespace
{
    using test::ScriptedResponse;

    /** A small PNG whose colour tells the covers apart. */
    juce::MemoryBlock pngBytes (juce::uint8 shade)
    {
        juce::Image image (juce::Image::RGB, 4, 4, true);
        image.clear (image.getBounds(), juce::Colour (shade, 20, 200));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    ScriptedResponse png (juce::uint8 shade) { return ScriptedResponse::binary (200, pngBytes (shade), "image/png"); }

    class AlbumArtCacheTest : public ::testing::Test
    {
    protected:
        AlbumArtCacheTest() { cache.setCacheDir (folder()); }

        juce::File folder() const { return appData.getRoot().getChildFile ("art"); }
        juce::String url (const juce::String& path) const { return server.getBaseUrl() + path; }

        juce::Image load (const juce::String& address)
        {
            auto result = std::make_shared<std::optional<juce::Image>>();
            cache.getAsync (address, [result] (juce::Image i) { *result = i; });
            EXPECT_TRUE (test::pumpUntil ([&] { return result->has_value(); }));
            return result->value_or (juce::Image());
        }

        test::TempAppData appData;
        test::ScriptedHttpServer server;
        AlbumArtCache cache;
    };
} // namespace

TEST_F (AlbumArtCacheTest, ThreeWaitersShareOneDownload)
{
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = png (90);
    held.chunks.front().gate = gate;
    server.addRoute ("GET", "/c.png", held);

    std::vector<int> order;
    std::vector<juce::Image> images;
    for (int i = 0; i < 3; ++i)
        cache.getAsync (url ("/c.png"), [&, i] (juce::Image image) { order.push_back (i); images.push_back (image); });
    gate->signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return order.size() == 3; }));
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (server.getRequestCount(), 1);
    ASSERT_TRUE (images[0].isValid());
    EXPECT_EQ (images[0].getPixelAt (1, 1).getRed(), 90);
    EXPECT_TRUE (cache.diskFileFor (url ("/c.png")).existsAsFile());
    EXPECT_EQ (cache.diskFileFor (url ("/c.png")).getFileName(),
               juce::MD5 (url ("/c.png").toUTF8()).toHexString() + ".bin");

    bool calledAtOnce = false;
    cache.getAsync (url ("/c.png"), [&] (juce::Image) { calledAtOnce = true; });
    EXPECT_TRUE (calledAtOnce) << "a memory hit calls back before getAsync returns";

    bool emptyAnswered = false;
    cache.getAsync ({}, [&] (juce::Image i) { emptyAnswered = ! i.isValid(); });
    EXPECT_TRUE (emptyAnswered);
}

TEST_F (AlbumArtCacheTest, TheLeastRecentlyUsedImageLeavesMemoryAndComesBackFromDisk)
{
    server.setFallback ([] (const test::RecordedRequest& r) { return png ((juce::uint8) r.path.fromLastOccurrenceOf ("/", false, false).getIntValue()); });
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (load (url ("/" + juce::String (i))).isValid());
    EXPECT_TRUE (cache.getCached (url ("/0")).isValid()) << "a hit counts as a use";
    ASSERT_TRUE (load (url ("/64")).isValid());
    EXPECT_EQ (cache.getNumInMemory(), 64);
    EXPECT_FALSE (cache.getCached (url ("/1")).isValid());
    EXPECT_TRUE (cache.getCached (url ("/0")).isValid());

    const auto requests = server.getRequestCount();
    const auto again = load (url ("/1"));
    ASSERT_TRUE (again.isValid());
    EXPECT_EQ (again.getPixelAt (0, 0).getRed(), 1);
    EXPECT_EQ (server.getRequestCount(), requests) << "read from its disk file";
}

TEST_F (AlbumArtCacheTest, BrokenCoversGiveAPlaceholderAndAreNotKept)
{
    auto cut = png (10);
    cut.contentLength = (juce::int64) cut.chunks.front().bytes.getSize();
    cut.chunks.front().bytes.setSize (20);
    server.addRoute ("GET", "/cut.png", cut);
    server.addRoute ("GET", "/page.png", ScriptedResponse::text (200, "<html>not an image</html>", "text/html"));
    server.addRoute ("GET", "/empty.png", ScriptedResponse::text (200, ""));
    auto moved = ScriptedResponse::text (302, "");
    moved.headers.set ("Location", url ("/c.png"));
    server.addRoute ("GET", "/moved.png", moved);
    server.addRoute ("GET", "/c.png", png (5));

    for (const auto* path : { "/cut.png", "/page.png", "/empty.png", "/moved.png" })
    {
        EXPECT_FALSE (load (url (path)).isValid()) << path;
        EXPECT_FALSE (cache.diskFileFor (url (path)).exists()) << path;
    }
    EXPECT_EQ (cache.getNumInMemory(), 0);
    EXPECT_EQ (server.getRequestCount(), 4) << "no redirect is followed";

    EXPECT_FALSE (load ("http://covers.example.com/x.png").isValid()) << "plain http to another machine is refused";
    EXPECT_FALSE (load ("file:///etc/passwd").isValid());

    // A zero-byte disk file counts as absent.
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (cache.diskFileFor (url ("/c.png")).replaceWithText (""));
    EXPECT_TRUE (load (url ("/c.png")).isValid());
}

TEST_F (AlbumArtCacheTest, CancelAndDestructionWithDownloadsInFlight)
{
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = png (40);
    held.chunks.front().gate = gate;
    server.addRoute ("GET", "/slow.png", held);

    bool called = false;
    cache.getAsync (url ("/slow.png"), [&] (juce::Image) { called = true; });
    ASSERT_TRUE (server.waitForRequests (1));
    cache.cancelAll();
    gate->signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return cache.getNumRunning() == 0; }));
    test::pumpPostedMessages();
    EXPECT_FALSE (called);
    EXPECT_FALSE (cache.getCached (url ("/slow.png")).isValid());

    gate->reset();
    bool lateCall = false;
    {
        AlbumArtCache local;
        local.setCacheDir (appData.getRoot().getChildFile ("local"));
        for (int i = 0; i < 4; ++i)
            local.getAsync (url ("/slow.png?n=" + juce::String (i)), [&] (juce::Image) { lateCall = true; });
        ASSERT_TRUE (server.waitForRequests (5));
    }
    gate->signal();
    test::pumpPostedMessages();
    EXPECT_FALSE (lateCall);
}
} // namespace kavrodaw::game
