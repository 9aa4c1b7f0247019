#pragma once

#include "game/AlbumArtCache.h"
#include "game/DeezerChartClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** The roulette: a strip of album covers that, spun, accelerates, runs through the
    list four times and decelerates until a randomly drawn song stops under the pointer
    in the middle, then glows and reports the winner once. Songs without a cover get a
    generated placeholder. Message thread only; no mouse or keyboard input.
*/
class AlbumArtCarousel final : public juce::Component,
                               private juce::Timer
{
public:
    AlbumArtCarousel();
    ~AlbumArtCarousel() override;

    /** Called with the winning entry when a spin lands (once per spin). */
    std::function<void (const game::SongEntry&)> onLanded;

    /** Replaces the strip; a running spin ends at the next tick without landing. */
    void setEntries (const std::vector<game::SongEntry>& newEntries);
    void requestArtworkFor (const game::SongEntry& entry);

    const game::SongEntry& entryAt (int index) const;
    float tileSize() const;
    float tileStride() const;

    /** (winner + count x loops) x stride; 0 for no entries or no stride. */
    static double computeLandingScrollX (int winnerIndex, int count, double stride, int loops);

    /** Draws a winner and starts the spin; nothing while spinning or without entries.
        The landing target is measured from the current scroll position, so a spin
        without a new list never runs backwards. */
    void spin();
    /** As spin, with the winner given (tests). */
    void spinTo (int winnerIndex);

    bool isSpinning() const noexcept { return spinning; }
    bool hasLanded() const noexcept { return landed; }
    int getWinnerIndex() const noexcept { return winnerIndex; }
    double getScrollPosition() const noexcept { return scrollPosition; }
    double getLandingTarget() const noexcept { return landingTarget; }
    float getLandingGlow() const noexcept { return landingGlow; }
    int getNumEntries() const noexcept { return (int) entries.size(); }
    game::AlbumArtCache& getArtCache() noexcept { return artCache; }

    /** One animation step; the timer calls it 60 times a second (tests call it directly). */
    void tick();

    void paint (juce::Graphics&) override;
    void resized() override { repaint(); }

    /** The placeholder colour index of an entry: hash of artist + title modulo 10. */
    static int placeholderColourIndex (const game::SongEntry& entry);
    /** The placeholder's initials: artist's and title's first characters, "?" when both are empty. */
    static juce::String placeholderInitials (const game::SongEntry& entry);

private:
    void timerCallback() override { tick(); }
    void land();
    void paintTile (juce::Graphics&, juce::Rectangle<float> area, const game::SongEntry&, float alpha);
    void paintPointer (juce::Graphics&, juce::Rectangle<float> bounds);
    void paintPlaceholder (juce::Graphics&, juce::Rectangle<float> area, const game::SongEntry&, float alpha);

    std::vector<game::SongEntry> entries;
    game::AlbumArtCache artCache;
    int winnerIndex = -1;
    bool spinning = false;
    bool landed = false;
    double scrollPosition = 0.0;
    double landingTarget = 0.0;
    double speed = 0.0;
    float landingGlow = 0.0f;
    float pulsePhase = 0.0f;
    int accelerationTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlbumArtCarousel)
};
} // namespace kavrodaw::ui
