#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Colours and small layout helpers shared by the synthesizer editor's sources. */
namespace kavrodaw::stock::ui::synth_editor
{
inline const juce::Colour red { 0xffff2d4a }, purple { 0xff9944ff }, teal { 0xff44ffb8 }, cyan { 0xff00e5ff },
    deep { 0xff08080c }, boxBg { 0xff111118 }, line { 0xff2a2a38 };

/** Cuts pieces off a rectangle; a cut never goes below zero size. */
struct Cutter
{
    juce::Rectangle<int> r;
    juce::Rectangle<int> left (int n) { return r.removeFromLeft (juce::jlimit (0, r.getWidth(), n)); }
    juce::Rectangle<int> top (int n) { return r.removeFromTop (juce::jlimit (0, r.getHeight(), n)); }
    juce::Rectangle<int> right (int n) { return r.removeFromRight (juce::jlimit (0, r.getWidth(), n)); }
};

inline juce::Rectangle<int> inset (juce::Rectangle<int> r, int dx, int dy)
{
    return { r.getX() + dx, r.getY() + dy, juce::jmax (0, r.getWidth() - 2 * dx), juce::jmax (0, r.getHeight() - 2 * dy) };
}

inline juce::Rectangle<float> insetClamped (juce::Rectangle<float> r, float dx, float dy)
{
    return { r.getX() + dx, r.getY() + dy, juce::jmax (0.0f, r.getWidth() - 2 * dx), juce::jmax (0.0f, r.getHeight() - 2 * dy) };
}

/** The browser's family label of a program's reference folder. */
inline juce::String familyLabel (const char* folder)
{
    if (folder == nullptr) return "Init";
    const auto f = juce::String (folder).toLowerCase();
    if (f == "screeches" || f == "leads") return "Lead";
    if (f == "basses") return "Bass";
    if (f == "acid") return "Acid";
    if (f == "stabs") return "Stab";
    if (f == "hoovers") return "Hoover";
    if (f == "neuro") return "Neuro";
    if (f == "hardstyle") return "Hardstyle";
    return "Synth";
}
} // namespace kavrodaw::stock::ui::synth_editor
