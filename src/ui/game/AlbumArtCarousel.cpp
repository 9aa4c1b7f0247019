#include "ui/game/AlbumArtCarousel.h"

#include "app/Logger.h"
#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    constexpr int accelerationTickCount = 14;
    constexpr double topSpeed = 55.0;
    constexpr int loops = 4;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

AlbumArtCarousel::AlbumArtCarousel() = default;

AlbumArtCarousel::~AlbumArtCarousel()
{
    stopTimer();
}

void AlbumArtCarousel::setEntries (const std::vector<game::SongEntry>& newEntries)
{
    entries = newEntries;
    winnerIndex = -1;
    spinning = false;
    landed = false;
    scrollPosition = 0.0;
    speed = 0.0;
    landingGlow = 0.0f;
    for (const auto& entry : entries)
        requestArtworkFor (entry);
    repaint();
}

void AlbumArtCarousel::requestArtworkFor (const game::SongEntry& entry)
{
    if (entry.coverUrl.isEmpty())
        return;
    juce::Component::SafePointer<AlbumArtCarousel> safeThis (this);
    artCache.getAsync (entry.coverUrl, [safeThis] (juce::Image)
    {
        if (safeThis != nullptr)
            safeThis->repaint();
    });
}

const game::SongEntry& AlbumArtCarousel::entryAt (int index) const
{
    static const game::SongEntry empty;
    const int n = (int) entries.size();
    if (n <= 0)
        return empty;
    return entries[(size_t) (((index % n) + n) % n)];
}

float AlbumArtCarousel::tileSize() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    return juce::jmax (juce::jmin (h * 0.85f, w / 6.0f), 40.0f);
}

float AlbumArtCarousel::tileStride() const { return tileSize() + 8.0f; }

double AlbumArtCarousel::computeLandingScrollX (int winner, int count, double stride, int numLoops)
{
    if (count <= 0 || stride <= 0.0)
        return 0.0;
    return ((double) winner + (double) count * numLoops) * stride;
}

void AlbumArtCarousel::spin()
{
    if (spinning || entries.empty())
        return;
    spinTo (juce::Random::getSystemRandom().nextInt ((int) entries.size()));
}

void AlbumArtCarousel::spinTo (int winner)
{
    if (spinning || entries.empty())
        return;
    const int n = (int) entries.size();
    winnerIndex = juce::jlimit (0, n - 1, winner);

    // Measured from where the strip stands now: whole loops from its current slot onwards.
    const double stride = tileStride();
    const double currentSlots = stride > 0.0 ? std::floor (scrollPosition / stride + 0.5) : 0.0;
    const double base = std::floor (currentSlots / n) * n * stride;
    landingTarget = base + computeLandingScrollX (winnerIndex, n, stride, loops);

    speed = 0.0;
    accelerationTicks = 0;
    spinning = true;
    landed = false;
    landingGlow = 0.0f;
    Logger::info ("AlbumArtCarousel: spin -> winner index " + juce::String (winnerIndex) + " ("
                  + entries[(size_t) winnerIndex].title + ")");
    startTimerHz (60);
}

void AlbumArtCarousel::land()
{
    scrollPosition = landingTarget;
    speed = 0.0;
    spinning = false;
    landed = true;
    landingGlow = 1.0f;
    if (winnerIndex >= 0 && winnerIndex < (int) entries.size() && onLanded)
    {
        const auto winner = entries[(size_t) winnerIndex];
        onLanded (winner);
    }
    repaint();
}

void AlbumArtCarousel::tick()
{
    pulsePhase += 0.08f;
    if (pulsePhase > twoPi)
        pulsePhase -= twoPi;

    if (spinning)
    {
        if (winnerIndex < 0 || winnerIndex >= (int) entries.size())
        {
            // The list was replaced during the spin: it ends without a landing.
            spinning = false;
            stopTimer();
            repaint();
            return;
        }
        if (accelerationTicks < accelerationTickCount)
        {
            ++accelerationTicks;
            speed = topSpeed * accelerationTicks / accelerationTickCount;
            scrollPosition += speed;
            repaint();
            return;
        }
        const double remaining = landingTarget - scrollPosition;
        if (remaining <= 0.0)
            return land();
        speed = juce::jmax (speed * 0.965, remaining * 0.035 * 0.95);
        if (speed < 0.4 && remaining < 0.05 * tileStride())
            return land();
        scrollPosition += speed;
        repaint();
        return;
    }

    if (landingGlow > 0.01f)
    {
        landingGlow *= 0.94f;
        if (landingGlow < 0.01f)
        {
            landingGlow = 0.0f;
            stopTimer();
        }
    }
    else
    {
        stopTimer();
    }
    repaint();
}

//==============================================================================
void AlbumArtCarousel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme.insetBackground.withAlpha (0.4f));
    g.fillRoundedRectangle (bounds, 8.0f);

    if (entries.empty())
    {
        g.setColour (theme.textMuted);
        g.setFont (theme.typography.body);
        g.drawText ("Loading songs...", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (getLocalBounds());

    const float size = tileSize();
    const double stride = tileStride();
    const double position = scrollPosition / stride;
    const auto base = (int) std::floor (position);
    const bool ghosts = spinning && speed > 12.0;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();

    for (int i = base - 5; i <= base + 5; ++i)
    {
        const auto offset = (float) (((double) i - position) * stride);
        const float t = -std::abs (offset) / (1.5f * size);
        const float side = size * juce::jlimit (0.65f, 1.0f, 1.0f + 0.18f * t);
        const float alpha = juce::jlimit (0.35f, 1.0f, 1.0f + 0.22f * t);
        const float slotLeft = cx + offset - size / 2.0f;
        const juce::Rectangle<float> tile (slotLeft + (size - side) / 2.0f, cy - side / 2.0f, side, side);
        const auto& entry = entryAt (i);
        if (ghosts)
        {
            const float ghostAlpha = juce::jlimit (0.0f, 0.35f, (float) speed / 80.0f);
            paintTile (g, tile.translated ((float) (0.4 * speed), 0.0f), entry, ghostAlpha);
            paintTile (g, tile.translated ((float) (0.8 * speed), 0.0f), entry, ghostAlpha / 2.0f);
        }
        paintTile (g, tile, entry, alpha);
    }

    paintPointer (g, bounds);

    if (landed && landingGlow > 0.01f)
    {
        const float s = size * (1.0f + 0.05f * std::sin (2.0f * pulsePhase));
        const auto square = juce::Rectangle<float> (s, s).withCentre ({ cx, cy });
        g.setColour (theme.accent.withAlpha (landingGlow * 0.55f));
        g.drawRoundedRectangle (square.expanded (4.0f), 8.0f, 3.0f);
        g.setColour (theme.success.withAlpha (landingGlow * 0.25f));
        g.drawRoundedRectangle (square.expanded (10.0f), 12.0f, 2.0f);
    }
}

void AlbumArtCarousel::paintTile (juce::Graphics& g, juce::Rectangle<float> area, const game::SongEntry& entry, float alpha)
{
    const auto image = entry.coverUrl.isNotEmpty() ? artCache.getCached (entry.coverUrl) : juce::Image();
    if (! image.isValid())
        return paintPlaceholder (g, area, entry, alpha);
    g.setOpacity (alpha);
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
    g.setOpacity (1.0f);
    g.setColour (getTheme().border.withAlpha (alpha * 0.5f));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void AlbumArtCarousel::paintPointer (juce::Graphics& g, juce::Rectangle<float> b)
{
    const float cx = b.getCentreX();
    juce::Path pointers;
    pointers.addTriangle (cx - 14.0f, b.getY() + 2.0f, cx + 14.0f, b.getY() + 2.0f, cx, b.getY() + 20.0f);
    pointers.addTriangle (cx - 14.0f, b.getBottom() - 2.0f, cx + 14.0f, b.getBottom() - 2.0f, cx, b.getBottom() - 20.0f);
    g.setColour (getTheme().accent.withAlpha (0.95f));
    g.fillPath (pointers);
}

int AlbumArtCarousel::placeholderColourIndex (const game::SongEntry& entry)
{
    return (int) ((juce::uint32) (entry.artist + entry.title).hashCode() % 10u);
}

juce::String AlbumArtCarousel::placeholderInitials (const game::SongEntry& entry)
{
    juce::String initials;
    if (entry.artist.isNotEmpty())
        initials << juce::String::charToString (entry.artist[0]).toUpperCase();
    if (entry.title.isNotEmpty())
        initials << juce::String::charToString (entry.title[0]).toUpperCase();
    return initials.isEmpty() ? juce::String ("?") : initials;
}

void AlbumArtCarousel::paintPlaceholder (juce::Graphics& g, juce::Rectangle<float> area, const game::SongEntry& entry, float alpha)
{
    const auto& theme = getTheme();
    const auto base = theme.paletteColours[(size_t) placeholderColourIndex (entry)];
    g.setGradientFill (juce::ColourGradient (base.withAlpha (alpha).brighter (0.15f), area.getTopLeft(),
                                             base.withAlpha (alpha).darker (0.25f), area.getBottomRight(), false));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (theme.border.withAlpha (alpha * 0.5f));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
    g.setColour (theme.textPrimary.withAlpha (alpha * 0.85f));
    g.setFont (theme.typography.display.withHeight (juce::jmax (1.0f, 0.35f * area.getHeight())));
    g.drawText (placeholderInitials (entry), area, juce::Justification::centred, true);
}
} // namespace kavrodaw::ui
