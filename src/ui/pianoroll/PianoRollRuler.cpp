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

    const auto clipBar = tempo.barAt (clipStartBeat).bar;
    constexpr double slack = 1.0e-9;
    for (auto bar = tempo.barAt (clipStartBeat + firstBeat).bar; marks.size() < 100000; ++bar)
    {
        const double start = tempo.barStartBeat (bar);
        if (start - clipStartBeat > lastBeat + slack)
            break;

        const int beatsPerBar = tempo.barAt (start).beatsPerBar;
        const double next = tempo.barStartBeat (bar + 1); // a bar cut short by a meter change ends early
        for (int k = 0; k < beatsPerBar && start + k < next - slack; ++k)
        {
            const double beat = start + k - clipStartBeat;
            if (beat < firstBeat - slack || beat > lastBeat + slack)
                continue;
            marks.push_back ({ beat, k == 0, k == 0 ? bar - clipBar + 1 : k + 1 });
        }
    }
    return marks;
}
} // namespace kavrodaw::ui
