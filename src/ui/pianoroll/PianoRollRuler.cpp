#include "ui/pianoroll/PianoRollRuler.h"

#include "model/TempoMap.h"

#include <cmath>

namespace kavrodaw::ui
{
std::vector<PianoRollRulerMark> pianoRollRulerMarks (const model::TempoMap& tempo, double clipStartBeat, double firstBeat,
                                                     double lastBeat)
{
    std::vector<PianoRollRulerMark> marks;
    if (! (lastBeat >= firstBeat) || ! std::isfinite (firstBeat) || ! std::isfinite (lastBeat))
        return marks;

    // The beat grid of the meter map, as the arrangement's ruler walks it; bars numbered from the clip's.
    const auto clipBar = tempo.barAt (clipStartBeat).bar;
    constexpr double slack = 1.0e-9;
    auto line = tempo.beatLineAtOrAfter (juce::jmax (0.0, clipStartBeat + firstBeat - slack));
    while (line.beat - clipStartBeat <= lastBeat + slack && marks.size() < 100000)
    {
        const double beat = line.beat - clipStartBeat;
        if (beat >= firstBeat - slack)
            marks.push_back ({ beat, line.startsBar(), line.startsBar() ? (int) (line.bar - clipBar + 1) : line.beatInBar + 1 });
        const auto next = tempo.beatLineAtOrAfter (line.beat + 1.0e-6);
        if (! (next.beat > line.beat))
            break; // the timeline's end
        line = next;
    }
    return marks;
}
} // namespace kavrodaw::ui
