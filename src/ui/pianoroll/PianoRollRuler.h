#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class TempoMap;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
/** One numbered mark of the piano roll's ruler. */
struct PianoRollRulerMark
{
    double beat = 0.0;       // counted from the clip's start, as the piano roll counts
    bool barStart = false;
    juce::int64 number = 1;  // at a bar start the bar, counted from the bar the clip starts in; else the beat in its bar
};

/** The ruler's marks at every beat of the song from clip beat firstBeat to lastBeat,
    through the project's meter and its changes (model::TempoMap::barAt), so that the
    ruler's bars are the bars the transport and the arrangement show.
*/
std::vector<PianoRollRulerMark> pianoRollRulerMarks (const model::TempoMap& tempo, double clipStartBeat, double firstBeat,
                                                     double lastBeat);
} // namespace kavrodaw::ui
