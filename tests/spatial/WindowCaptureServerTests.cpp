#include "spatial/NativeWindowCapture.h"
#include "spatial/WindowCaptureServer.h"
#include "spatial/VisualizationEventServer.h"

#include "CompanionClient.h"
#include "TestWindows.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::spatial
{
namespace
{
    using test::TestWindow;

    /** The size the X server itself reports for the window with that id; empty when it knows none. */
    juce::Rectangle<int> x11SizeOfWindow (juce::uint64 id)
    {
        juce::ChildProcess xwininfo;
        if (id == 0 || ! xwininfo.start (juce::StringArray { "xwininfo", "-id", "0x" + juce::String::toHexString ((juce::int64) id) }))
            return {};
        const auto output = xwininfo.readAllProcessOutput();
        const auto field = [&] (const char* name)
        { return output.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue(); };
        return { field ("Width:"), field ("Height:") };
    }

    /** Captures from another thread, as the capture thread does, while the message loop runs here. */
    bool captureFromWorker (juce::uint64 id, juce::Image& target)
    {
        std::atomic<int> result { -1 };
        std::thread worker ([&] { result = captureWindowToImage (id, target) ? 1 : 0; });
        test::pumpUntil ([&] { return result.load() >= 0; });
        worker.join();
        return result.load() == 1;
    }

    bool allOpaque (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 255)
                    return false;
        return true;
    }

    /** A running event server with one upgraded client, so capture has someone to serve. */
    struct ServedCapture
    {
        ServedCapture()
        {
            events.start (0);
            connected = events.isRunning() && client.upgrade (events.getPort());
            capture.setEventServer (&events);
        }

        ~ServedCapture()
        {
            capture.stop();
            client.close();
            events.stop();
        }

        /** The next "window.metadata" message, pumping the message loop while waiting. */
        juce::var nextWindowList()
        {
            juce::var list;
            test::pumpUntil ([&]
            {
                auto frame = client.readFrame (10);
                if (! frame || frame->opcode != kavrodaw::WebSocketFrame::text)
                    return false;
                const auto message = juce::JSON::parse (frame->textPayload());
                if (message.getProperty ("type", {}).toString() != "window.metadata")
                    return false;
                list = message.getProperty ("data", {});
                return true;
            });
            return list;
        }

        static const juce::var* find (const juce::var& list, const juce::String& windowId)
        {
            if (auto* items = list.getArray())
                for (auto& item : *items)
                    if (item.getProperty ("windowId", {}).toString() == windowId)
                        return &item;
            return nullptr;
        }

        VisualizationEventServer events;
        test::CompanionClient client;
        WindowCaptureServer capture;
        bool connected = false;
    };
} // namespace

TEST (WindowCaptureHints, TitlesGiveHintsInTestOrderAndHintsRankApart)
{
    const struct { const char* title; const char* hint; int priority; } cases[] = {
        { "Mixer", "mixer", 1 },
        { "Arrangement", "arrangement", 2 },
        { "Timeline", "arrangement", 2 },
        { "MIDI Editor", "pianoroll", 3 },
        { "Piano Roll", "pianoroll", 3 },
        { "Sample Browser", "browser", 4 },
        { "Effects Rack", "plugin", 5 },
        { "Synth Mixer", "mixer", 1 },      // mixer words are tested first
        { "Remix", "mixer", 1 },            // a plain substring test
        { "FX Sampler", "plugin", 5 },      // plugin is tested before browser though it ranks after it
        { "Kavro", "main", 0 },
        { "My DAW session", "main", 0 },
        { "Preferences", "unknown", 6 },
        { "", "unknown", 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (inferPositionHint (c.title), c.hint);
        EXPECT_EQ (hintPriority (inferPositionHint (c.title)), c.priority);
    }
    EXPECT_EQ (hintPriority ("MAIN"), 6);
    EXPECT_EQ (hintPriority ("anything"), 6);
}

TEST (NativeWindowCapture, WindowNumberIsTheX11IdAndSizeComesFromThePeer)
{
    TestWindow window ("Kavro capture id check", 320, 200);
    ASSERT_TRUE (test::pumpUntil ([&] { return window.getPeer() != nullptr; }));

    // The number names an X11 window of the window's size on the server.
    EXPECT_EQ (window.nativeId(), (juce::uint64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    EXPECT_EQ (x11SizeOfWindow (window.nativeId()), juce::Rectangle<int> (320, 200));
    EXPECT_EQ (getNativeWindowId (nullptr), 0u);

    int width = -1, height = -1;
    EXPECT_TRUE (getNativeWindowSize (window.nativeId(), width, height));
    EXPECT_EQ (width, 320);
    EXPECT_EQ (height, 200);

    int untouchedW = -7, untouchedH = -7;
    EXPECT_FALSE (getNativeWindowSize (0, untouchedW, untouchedH));
    EXPECT_EQ (untouchedW, -7);
    EXPECT_EQ (untouchedH, -7);
}

TEST (NativeWindowCapture, PixelsComeOutOpaqueAtTheWindowSizeOnly)
{
    TestWindow window ("Kavro capture pixels", 160, 120);
    // Half-transparent paint over nothing: the capture must still be opaque.
    window.setOpaque (false);
    window.painter = [] (juce::Graphics& g, juce::Component& c)
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (c.getLocalBounds().removeFromLeft (80));
        g.setColour (juce::Colours::blue);
        g.fillRect (c.getLocalBounds().removeFromRight (80));
    };
    ASSERT_TRUE (test::pumpUntil ([&] { return window.getPeer() != nullptr; }));

    juce::Image target (juce::Image::ARGB, 160, 120, true);
    ASSERT_TRUE (captureFromWorker (window.nativeId(), target));
    EXPECT_TRUE (allOpaque (target));
    EXPECT_EQ (target.getPixelAt (120, 60), juce::Colours::blue);
    EXPECT_GT (target.getPixelAt (40, 60).getRed(), 100);

    juce::Image wrongSize (juce::Image::ARGB, 160, 121, true);
    EXPECT_FALSE (captureFromWorker (window.nativeId(), wrongSize));
    EXPECT_FALSE (captureFromWorker (0, target));
    juce::Image none;
    EXPECT_FALSE (captureWindowToImage (window.nativeId(), none));

    // On the message thread the paint happens at once.
    EXPECT_TRUE (captureWindowToImage (window.nativeId(), target));

    const auto id = window.nativeId();
    window.setVisible (false);
    window.removeFromDesktop();
    int width = 0, height = 0;
    EXPECT_FALSE (getNativeWindowSize (id, width, height));
    EXPECT_FALSE (captureFromWorker (id, target));
}

TEST (NativeWindowCapture, AWorkerWaitsAtMostBrieflyForABusyMessageThread)
{
    TestWindow window ("Kavro capture busy", 64, 64);
    ASSERT_TRUE (test::pumpUntil ([&] { return window.getPeer() != nullptr; }));
    juce::Image target (juce::Image::ARGB, 64, 64, true);

    // The message loop does not run: the worker calls the paint off and the late paint does nothing.
    std::atomic<bool> captured { true };
    std::thread worker ([&] { captured = captureWindowToImage (window.nativeId(), target); });
    worker.join();
    EXPECT_FALSE (captured.load());
    test::pumpPostedMessages();
    EXPECT_EQ (target.getPixelAt (10, 10).getAlpha(), 0); // still the cleared buffer
}

TEST (WindowCaptureServer, ListsAndCapturesVisibleWindowsOnlyWhileAClientIsConnected)
{
    TestWindow window ("Mixer", 300, 200, juce::Colours::orange);
    TestWindow hidden ("Piano hidden", 100, 100);
    hidden.setVisible (false);

    VisualizationEventServer events;
    events.start (0);
    ASSERT_TRUE (events.isRunning());
    WindowCaptureServer idle;
    idle.setEventServer (&events);
    idle.start (30);
    test::pumpFor (700);
    EXPECT_TRUE (idle.getActiveWindows().empty()); // nobody listens: nothing listed
    idle.stop();
    events.stop();

    ServedCapture served;
    ASSERT_TRUE (served.connected);
    served.capture.start (30);
    ASSERT_TRUE (served.capture.isRunning());

    const auto list = served.nextWindowList();
    const auto* mixer = ServedCapture::find (list, window.windowId());
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (mixer->getProperty ("title", {}).toString(), "Mixer");
    EXPECT_EQ (mixer->getProperty ("positionHint", {}).toString(), "mixer");
    EXPECT_EQ ((int) mixer->getProperty ("width", {}), 300);
    EXPECT_EQ ((int) mixer->getProperty ("height", {}), 200);
    EXPECT_EQ ((int) mixer->getProperty ("x", {}), 0);
    EXPECT_TRUE ((bool) mixer->getProperty ("visible", {}));
    EXPECT_FALSE (mixer->hasProperty ("codec")); // no video broadcaster attached
    EXPECT_EQ (ServedCapture::find (list, hidden.windowId()), nullptr);

    ASSERT_TRUE (test::pumpUntil ([&]
    {
        const auto frame = served.capture.getLatestFrame (window.windowId());
        return frame.isValid() && frame.getPixelAt (150, 100) == juce::Colours::orange;
    }));
    const auto frame = served.capture.getLatestFrame (window.windowId());
    EXPECT_EQ (frame.getWidth(), 300);
    EXPECT_EQ (frame.getHeight(), 200);
    EXPECT_TRUE (allOpaque (frame));
}

TEST (WindowCaptureServer, RenameResizeAndCloseAreSentAtOnceAndAHeldFrameOutlivesItsWindow)
{
    ServedCapture served;
    ASSERT_TRUE (served.connected);
    auto window = std::make_unique<TestWindow> ("Arrangement", 200, 100, juce::Colours::purple);
    const auto id = window->windowId();
    served.capture.start (60);
    ASSERT_NE (ServedCapture::find (served.nextWindowList(), id), nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return served.capture.getLatestFrame (id).getPixelAt (5, 5) == juce::Colours::purple; }));

    window->setName ("Sample Browser");
    window->setSize (240, 120);
    juce::var list;
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        list = served.nextWindowList();
        const auto* entry = ServedCapture::find (list, id);
        return entry != nullptr && entry->getProperty ("width", {}).toString() == "240";
    }));
    const auto* renamed = ServedCapture::find (list, id);
    EXPECT_EQ (renamed->getProperty ("positionHint", {}).toString(), "browser");
    EXPECT_EQ (renamed->getProperty ("title", {}).toString(), "Sample Browser");

    // A resize leaves an empty buffer at the new size until the next pass paints into it.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        const auto frame = served.capture.getLatestFrame (id);
        return frame.getWidth() == 240 && frame.getPixelAt (100, 60) == juce::Colours::purple;
    }));
    {
        const WindowCaptureServer::ScopedFrameAccess access (served.capture, id);
        ASSERT_NE (access.getImage(), nullptr);
        const auto held = *access.getImage();

        // While held, the front frame stays the same one; closing the window drops its
        // record from the table, but the frame held here stays whole.
        window.reset();
        ASSERT_TRUE (test::pumpUntil ([&] { return served.capture.getLatestFrame (id).isNull(); }));
        ASSERT_NE (access.getWindow(), nullptr);
        EXPECT_EQ (access.getWindow()->windowId, id);
        EXPECT_EQ (access.getImage()->getWidth(), 240);
        EXPECT_EQ (access.getImage()->getPixelAt (100, 60), juce::Colours::purple);
    }
    const WindowCaptureServer::ScopedFrameAccess gone (served.capture, id);
    EXPECT_EQ (gone.getWindow(), nullptr);
    EXPECT_EQ (gone.getImage(), nullptr);
}

TEST (WindowCaptureServer, KeepsTheSixteenMostImportantWindowsInIdTextOrder)
{
    std::vector<std::unique_ptr<TestWindow>> windows;
    windows.push_back (std::make_unique<TestWindow> ("Preferences", 40, 40)); // priority 6: the one left out
    for (int i = 0; i < 16; ++i)
        windows.push_back (std::make_unique<TestWindow> ("Mixer " + juce::String (i), 40, 40));

    ServedCapture served;
    ASSERT_TRUE (served.connected);
    served.capture.setFps (0);
    EXPECT_EQ (served.capture.getFps(), 1);
    served.capture.setFps (120);
    EXPECT_EQ (served.capture.getFps(), 60);
    served.capture.start (30);
    ASSERT_TRUE (test::pumpUntil ([&] { return served.capture.getCapturedWindowCount() == 16; }));

    const auto active = served.capture.getActiveWindows();
    ASSERT_EQ (active.size(), 16u);
    for (size_t i = 1; i < active.size(); ++i)
        EXPECT_LT (active[i - 1].windowId.compare (active[i].windowId), 0);
    for (const auto& info : active)
        EXPECT_NE (info.windowId, windows.front()->windowId());
}
} // namespace kavrodaw::spatial
