#include "spatial/NativeWindowCapture.h"

#include <atomic>
#include <memory>

namespace kavrodaw::spatial
{
namespace
{
    constexpr int captureWaitMs = 100;

    /** One paint asked of the message thread. Whoever moves it out of pending owns
        the outcome: the message thread to paint it, the asking thread to call it off. */
    struct PaintRequest
    {
        enum State
        {
            pending,
            painting,
            cancelled,
            done
        };

        juce::uint64 windowId = 0;
        juce::Image target;
        std::atomic<int> state { pending };
        bool painted = false;
        juce::WaitableEvent finished { true };
    };

    bool paintWindowOnMessageThread (juce::uint64 windowId, juce::Image& target)
    {
        auto* peer = findPeerByNativeWindowId (windowId);
        if (peer == nullptr)
            return false;
        auto& component = peer->getComponent();
        if (component.getWidth() != target.getWidth() || component.getHeight() != target.getHeight())
            return false;

        juce::Graphics g (target);
        g.fillAll (juce::Colours::black);
        component.paintEntireComponent (g, true);
        return true;
    }

    void forceOpaque (juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        if (pixels.pixelFormat != juce::Image::ARGB)
            return;
        for (int y = 0; y < pixels.height; ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < pixels.width; ++x)
                row[x].setAlpha (255);
        }
    }
} // namespace

juce::uint64 getNativeWindowId (juce::ComponentPeer* peer)
{
    if (peer == nullptr)
        return 0;
    return (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle();
}

std::vector<NativeTopLevelWindow> getNativeTopLevelWindows()
{
    std::vector<NativeTopLevelWindow> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* window = juce::TopLevelWindow::getTopLevelWindow (i);
        if (window == nullptr || ! window->isVisible())
            continue;
        if (const auto id = getNativeWindowId (window->getPeer()); id != 0)
            found.push_back ({ window, id });
    }
    return found;
}

juce::ComponentPeer* findPeerByNativeWindowId (juce::uint64 windowId)
{
    if (windowId == 0)
        return nullptr;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            if (getNativeWindowId (peer) == windowId && peer->getComponent().isVisible())
                return peer;
    return nullptr;
}

bool getNativeWindowSize (juce::uint64 windowId, int& width, int& height)
{
    auto* peer = findPeerByNativeWindowId (windowId);
    if (peer == nullptr)
        return false;
    const auto bounds = peer->getBounds();
    width = bounds.getWidth();
    height = bounds.getHeight();
    return width > 0 && height > 0;
}

bool captureWindowToImage (juce::uint64 windowId, juce::Image& target)
{
    if (windowId == 0 || ! target.isValid())
        return false;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (! paintWindowOnMessageThread (windowId, target))
            return false;
        forceOpaque (target);
        return true;
    }

    auto request = std::make_shared<PaintRequest>();
    request->windowId = windowId;
    request->target = target;
    const bool posted = juce::MessageManager::callAsync ([request]
    {
        int expected = PaintRequest::pending;
        if (! request->state.compare_exchange_strong (expected, PaintRequest::painting))
            return; // called off
        request->painted = paintWindowOnMessageThread (request->windowId, request->target);
        request->state.store (PaintRequest::done);
        request->finished.signal();
    });
    if (! posted)
        return false;

    if (! request->finished.wait (captureWaitMs))
    {
        int expected = PaintRequest::pending;
        if (request->state.compare_exchange_strong (expected, PaintRequest::cancelled))
            return false;
        // The message thread is painting right now; it never waits for this thread, so it ends.
        request->finished.wait (-1);
    }
    if (! request->painted)
        return false;
    forceOpaque (target);
    return true;
}
} // namespace kavrodaw::spatial
