#include "ai/generators/DrumPatternGenerator.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
const char* gmRoleName (int roleValue) noexcept
{
    if (roleValue < 0 || roleValue >= numGmRoles)
        return "unknown";
    return kGmRoleTable[(size_t) roleValue].name;
}

DrumMap defaultGmDrumMap()
{
    DrumMap map {};
    for (size_t i = 0; i < kGmRoleTable.size(); ++i)
        map[i] = kGmRoleTable[i].gmNote;
    return map;
}

namespace
{
enum class Family
{
    none,
    hipHop,
    electronic,
    metal
};

Family familyOf (const std::string& style)
{
    for (const auto* s : { "rap", "trap", "lofi", "drill", "boom_bap" })
        if (style == s)
            return Family::hipHop;
    for (const auto* s : { "edm", "house", "techno", "trance", "dubstep", "hardstyle" })
        if (style == s)
            return Family::electronic;
    for (const auto* s : { "metal", "djent", "metalcore", "death_metal", "black_metal", "thrash_metal" })
        if (style == s)
            return Family::metal;
    return Family::none;
}

/** The generator of one call: the values every step reads, and the note list. */
class DrumPattern
{
public:
    DrumPattern (const DrumPatternRequest& r, const DrumMap& map)
        : request (r),
          random (r.seed != 0 ? r.seed : juce::Random::getSystemRandom().nextInt64()),
          family (familyOf (r.style))
    {
        const auto& style = request.style;
        trapLike = style == "trap" || style == "drill";
        lofiLike = style == "lofi" || style == "boom_bap";
        heavyMetal = style == "death_metal" || style == "black_metal";

        if (request.stepsPerBar >= 1)
            steps = request.stepsPerBar;
        else
            steps = std::max (2, (int) ((family != Family::none ? 16.0f : 8.0f) * request.density));

        stepLength = 4.0 / steps;
        lo = juce::jlimit (0.1f, 1.0f, std::min (request.velocityMin, request.velocityMax));
        hi = juce::jlimit (0.1f, 1.0f, std::max (request.velocityMin, request.velocityMax));
        grid = request.quantizeBeats > 0.0625 ? request.quantizeBeats : 0.0625;

        Q = steps / 4;
        E = steps / 8;
        X = steps / 16;
        half = steps / 2;
        threeQ = (3 * steps) / 4;
        threeE = (3 * steps) / 8;
        fiveE = (5 * steps) / 8;

        kick = map[(size_t) GmRole::kick];
        snare = map[(size_t) GmRole::snare];
        clap = map[(size_t) GmRole::clap];
        closedHat = map[(size_t) GmRole::closedHat];
        pedalHat = map[(size_t) GmRole::pedalHat];
    }

    std::vector<MidiNoteSpec> run()
    {
        std::vector<MidiNoteSpec> notes;
        if (request.bars <= 0)
            return notes;

        notes.reserve ((size_t) request.bars * (size_t) steps);
        out = &notes;

        for (int bar = 0; bar < request.bars; ++bar)
        {
            const bool phraseEnd = bar % 4 == 3;
            const bool fillBar = request.fills && request.bars >= 2
                                 && (phraseEnd || (request.bars >= 8 && bar == request.bars - 1));
            const bool variationBar = phraseEnd && request.phraseVariations;

            for (int step = 0; step < steps; ++step)
                placeStep (bar, step, fillBar, variationBar);
        }
        return notes;
    }

private:
    bool onGrid (int step, int division) const noexcept { return step % std::max (1, division) == 0; }

    double humanize (double t)
    {
        if (request.humanizeBeats > 0.0)
        {
            const double d = random.nextDouble();
            t += (2.0 * d - 1.0) * request.humanizeBeats;
            t = std::max (t, 0.0);
        }
        return t;
    }

    double snap (double t) const noexcept { return std::round (t / grid) * grid; }

    void add (int note, float accent, double start, double lengthInSteps)
    {
        double v = lo;
        if (lo < hi)
            v = lo + (hi - lo) * random.nextDouble();
        const float velocity = juce::jlimit (0.1f, 1.0f, 0.6f * accent + 0.4f * (float) v);
        out->push_back ({ note, velocity, start, lengthInSteps * stepLength, 1 });
    }

    bool kickDecision (int step)
    {
        const auto& style = request.style;

        if (trapLike)
        {
            if (step == 0 || step == Q || step == half)
                return true;
            return step == threeQ && random.nextFloat() > 0.35f;
        }
        if (lofiLike)
        {
            const bool drawn = step == threeE && random.nextFloat() > 0.45f;
            return step == 0 || step == half || drawn;
        }
        if (style == "dubstep")
        {
            if (step == 0 || step == threeE || step == fiveE)
                return true;
            return random.nextFloat() > 0.9f || step == half;
        }
        if (family == Family::electronic)
        {
            if (onGrid (step, Q))
                return true;
            return random.nextFloat() > 0.9f || step == half;
        }
        if (family == Family::metal)
        {
            if (onGrid (step, heavyMetal ? X : E))
                return true;
            return random.nextFloat() > 0.88f || step == half;
        }
        // "rap" and every style outside the families.
        const float r = random.nextFloat();
        return step == 0 || step == half || r > 0.86f;
    }

    bool snareOn (int step) const
    {
        if (heavyMetal)
            return onGrid (step, E);
        if (lofiLike || family == Family::none)
            return step == half;
        return step == Q || step == threeQ;
    }

    bool closedHatOn (int step) const
    {
        if (trapLike || family == Family::electronic)
            return onGrid (step, E);
        if (family == Family::metal)
            return onGrid (step, X);
        return onGrid (step, Q);
    }

    void placeStep (int bar, int step, bool fillBar, bool variationBar)
    {
        const auto& style = request.style;
        const double t0 = 4.0 * bar + step * stepLength;

        double t = t0;
        if ((style == "rap" || trapLike) && step % 2 == 1)
            t += 0.01;
        else if (lofiLike && step % 4 == 2)
            t += 0.015;
        const double start = snap (humanize (t));

        if (kickDecision (step))
            add (kick, step == 0 ? 0.95f : 0.78f, start, 0.6);

        const bool fillZone = fillBar && step >= steps - std::max (2, E);
        if (fillZone && onGrid (step, X) && random.nextFloat() > 0.45f)
            add (kick, 0.72f, start, 0.35);

        if (snareOn (step))
            add (snare, 0.85f, start, 0.5);

        if (fillZone && onGrid (step, E) && random.nextFloat() > 0.35f)
            add (snare, 0.8f, start, 0.4);

        if (variationBar && step == steps - 2)
            add (clap, 0.62f, start, 0.35);

        if (closedHatOn (step))
            add (closedHat, 0.58f, start, 0.32);

        if ((bar % 2 == 1) && (trapLike || style == "boom_bap") && onGrid (step, X) && random.nextFloat() > 0.86f)
            add (pedalHat, 0.54f, start, 0.22);

        if (variationBar && (trapLike || style == "techno" || style == "trance") && step == steps - 4)
        {
            static constexpr float rollAccents[] = { 0.48f, 0.55f, 0.62f };
            for (int k = 0; k < 3; ++k)
            {
                const double rollTime = humanize (t0 + k * 0.33 * stepLength);
                double v = lo;
                if (lo < hi)
                    v = lo + (hi - lo) * random.nextDouble();
                const float velocity = juce::jlimit (0.1f, 1.0f, 0.6f * rollAccents[k] + 0.4f * (float) v);
                out->push_back ({ closedHat, velocity, snap (rollTime), 0.7 * 0.33 * stepLength, 1 });
            }
        }
    }

    const DrumPatternRequest& request;
    juce::Random random;
    const Family family;
    bool trapLike = false, lofiLike = false, heavyMetal = false;
    int steps = 2;
    double stepLength = 2.0;
    float lo = 0.1f, hi = 1.0f;
    double grid = 0.25;
    int Q = 0, E = 0, X = 0, half = 0, threeQ = 0, threeE = 0, fiveE = 0;
    int kick = 36, snare = 38, clap = 39, closedHat = 42, pedalHat = 44;
    std::vector<MidiNoteSpec>* out = nullptr;
};
} // namespace

std::vector<MidiNoteSpec> generateDrumPattern (const DrumPatternRequest& request, const DrumMap& drumMap)
{
    return DrumPattern (request, drumMap).run();
}
} // namespace kavrodaw::ai
