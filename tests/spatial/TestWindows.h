#pragma once

#include "spatial/NativeWindowCapture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

#include <dlfcn.h>

namespace kavrodaw::test
{
/** JUCE reads the window manager's atoms ("WM_STATE" and its kin) from every window but
    makes none of them, and caches them when it first opens the display: on a display
    where no window manager ever ran they are missing and the first window fails. This
    environment makes them before any test opens the display (the test displays keep
    their atoms: they run with -noreset). */
class WindowManagerAtoms final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // libX11 is opened by name, as JUCE opens it: the tests need no X headers or link of their own.
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using CloseDisplay = int (*) (void*);
        const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        if (open != nullptr && intern != nullptr && close != nullptr)
        {
            if (void* display = open (nullptr))
            {
                for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                          "_NET_WM_PING", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                          "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                    intern (display, name, 0);
                close (display);
            }
        }
        dlclose (x11);
    }
};

inline ::testing::Environment* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtoms());

/** A plain top-level window on the display, painted by a function (a solid colour by default). */
class TestWindow : public juce::TopLevelWindow
{
public:
    TestWindow (const juce::String& title, int width, int height, juce::Colour colour = juce::Colours::seagreen)
        : juce::TopLevelWindow (title, false), fill (colour)
    {
        setOpaque (true);
        setSize (width, height);
        setTopLeftPosition (20, 20);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        if (painter)
            painter (g, *this);
        else
            g.fillAll (fill);
    }

    juce::uint64 nativeId() { return spatial::getNativeWindowId (getPeer()); }
    juce::String windowId() { return juce::String (nativeId()); }

    std::function<void (juce::Graphics&, juce::Component&)> painter;
    juce::Colour fill;
};
} // namespace kavrodaw::test
