#pragma once

#include "game/TutorialAnalysis.h"
#include "ui/Theme.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kavrodaw::ui::TutorialRenderer
{
/** A painted timestamp button and the link it opens, in the content's coordinates. */
struct ClickTarget
{
    juce::Rectangle<int> bounds;
    juce::String url;
};

/** The painters work top-down from y and advance it past what they drew. Message thread. */
void paintTutorialSetup (juce::Graphics&, int width, int& y, const Theme&);

/** The analysed tutorial; targets (may be null) get the timestamp buttons in painting order. */
void paintTutorialView (juce::Graphics&, int width, int& y, const game::TutorialAnalysis&, const Theme&,
                        std::vector<ClickTarget>* targets);

void paintPhases (juce::Graphics&, int width, int& y, const game::TutorialAnalysis&, const Theme&,
                  std::vector<ClickTarget>* targets);

void paintStringList (juce::Graphics&, int width, int& y, const juce::String& title, const juce::StringArray& items,
                      juce::Colour colour, const Theme&);

/** The video's short link at the timestamp's second; empty when the id is not a video id. */
juce::String buildYouTubeTimestampURL (const juce::String& videoId, const juce::String& timestamp);

/** "h:m:s" or "m:s" in seconds, each part read by its leading integer; any other form is 0. */
int timestampToSeconds (const juce::String& timestamp);

/** True for "m:ss" or "h:mm:ss" of plain digits with minutes and seconds below 60 after the
    first part: only such timestamps get a button, so no link points at a made-up second. */
bool isLinkableTimestamp (const juce::String& timestamp);

/** The link of the first target containing the point; empty when none does. */
juce::String findClickTarget (const std::vector<ClickTarget>&, juce::Point<int>);

/** The content height the view needs at this width, estimated without painting; at least 200. */
int measureTutorialViewHeight (int width, const game::TutorialAnalysis&, const Theme&);

/** Empties the decoded-thumbnail cache (tests). */
void clearThumbnailCache();

/** The number of decoded thumbnails held for the current video (tests). */
int getNumCachedThumbnails();
} // namespace kavrodaw::ui::TutorialRenderer
