#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
/** A top-level window with no native window behind it, which counts how often it is asked
    whether it is minimised.

    A component that is moved or resized while it shows asks its window that question
    (through isShowing); on X it is a round trip to the display server each time. The
    window shows one content component (its caller's) filling it, is never minimised, paints nothing and
    takes no input. Message thread only.
*/
class MinimisedQueryWindow final : public juce::Component
{
public:
    MinimisedQueryWindow (juce::Component& content, juce::Rectangle<int> bounds)
    {
        setBounds (bounds);
        content.setBounds (getLocalBounds());
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
    }

    ~MinimisedQueryWindow() override
    {
        removeFromDesktop();
    }

    [[nodiscard]] int getMinimisedQueries() const noexcept { return minimisedQueries; }
    void resetMinimisedQueries() noexcept { minimisedQueries = 0; }

private:
    struct Peer final : juce::ComponentPeer
    {
        Peer (juce::Component& owner, int styleFlags, int& queries) : juce::ComponentPeer (owner, styleFlags), queries (queries) {}

        bool isMinimised() const override
        {
            ++queries;
            return false;
        }

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool) override {}
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void repaint (const juce::Rectangle<int>&) override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

        int& queries;
        juce::Rectangle<int> bounds;
    };

    // JUCE owns the peer it asks for and deletes it when the window leaves the desktop.
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new Peer (*this, styleFlags, minimisedQueries); }

    int minimisedQueries = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimisedQueryWindow)
};
} // namespace kavrodaw::test
