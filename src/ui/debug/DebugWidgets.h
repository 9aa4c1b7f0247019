#pragma once

#include "ui/VisibilityGatedListener.h"
#include "ui/debug/DebugEventStores.h"

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui::DebugWidgets
{
/** A tab's filter field: one line, "Filter...  (Ctrl+F)" while empty ("Cmd" on the Mac), the window's
    colours; every change hands the text to `changed`. */
void makeFilterField (juce::TextEditor& field, std::function<void (const juce::String&)> changed);

/** Follows the store only while the gate's owner shows: registers `onEvent` when it is
    shown (keeping the id in `callbackId`), rebuilds after, and unregisters when it hides. */
void followWhileShowing (VisibilityGatedListener& gate, DebugEventStore& store, int& callbackId,
                         std::function<void (const ai::AITraceEvent&)> onEvent, std::function<void()> rebuild);
} // namespace kavrodaw::ui::DebugWidgets
