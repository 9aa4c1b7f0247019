#include "ui/Icons.h"

namespace kavrodaw::ui
{
namespace
{
using Pt = juce::Point<float>;

void polyline (juce::Path& p, std::initializer_list<Pt> points, bool close)
{
    auto it = points.begin();
    p.startNewSubPath (*it);

    for (++it; it != points.end(); ++it)
        p.lineTo (*it);

    if (close)
        p.closeSubPath();
}

void line (juce::Path& p, Pt from, Pt to)
{
    p.startNewSubPath (from);
    p.lineTo (to);
}

void triangle (juce::Path& p, Pt a, Pt b, Pt c)
{
    p.addTriangle (a, b, c);
}
} // namespace

juce::Path Icons::play()
{
    juce::Path p;
    triangle (p, { 0.15f, 0.1f }, { 0.15f, 0.9f }, { 0.85f, 0.5f });
    return p;
}

juce::Path Icons::pause()
{
    juce::Path p;
    p.addRectangle (0.15f, 0.12f, 0.25f, 0.76f);
    p.addRectangle (0.6f, 0.12f, 0.25f, 0.76f);
    return p;
}

juce::Path Icons::stop()
{
    juce::Path p;
    p.addRectangle (0.18f, 0.18f, 0.64f, 0.64f);
    return p;
}

juce::Path Icons::record()
{
    juce::Path p;
    p.addEllipse (0.18f, 0.18f, 0.64f, 0.64f);
    return p;
}

juce::Path Icons::rewind()
{
    juce::Path p;
    p.addRectangle (0.1f, 0.2f, 0.12f, 0.6f);
    triangle (p, { 0.85f, 0.2f }, { 0.85f, 0.8f }, { 0.3f, 0.5f });
    return p;
}

juce::Path Icons::loop()
{
    juce::Path p;
    p.addRoundedRectangle (0.15f, 0.28f, 0.55f, 0.08f, 0.04f);
    triangle (p, { 0.65f, 0.2f }, { 0.65f, 0.44f }, { 0.85f, 0.32f });
    p.addRoundedRectangle (0.3f, 0.64f, 0.55f, 0.08f, 0.04f);
    triangle (p, { 0.35f, 0.56f }, { 0.35f, 0.8f }, { 0.15f, 0.68f });
    p.addRoundedRectangle (0.72f, 0.36f, 0.08f, 0.28f, 0.04f);
    p.addRoundedRectangle (0.2f, 0.36f, 0.08f, 0.28f, 0.04f);
    return p;
}

juce::Path Icons::metronome()
{
    juce::Path p;
    polyline (p, { { 0.38f, 0.12f }, { 0.62f, 0.12f }, { 0.78f, 0.88f }, { 0.22f, 0.88f } }, true);
    p.addRoundedRectangle (0.47f, 0.18f, 0.06f, 0.48f, 0.02f);
    p.addEllipse (0.45f, 0.14f, 0.1f, 0.1f);
    return p;
}

juce::Path Icons::quantize()
{
    juce::Path p;
    for (auto x : { 0.175f, 0.475f, 0.775f })
        p.addRoundedRectangle (x, 0.16f, 0.05f, 0.52f, 0.025f);

    p.addCentredArc (0.5f, 0.78f, 0.14f, 0.1f, 0.0f,
                     0.15f * juce::MathConstants<float>::pi, 0.85f * juce::MathConstants<float>::pi, true);
    return p;
}

juce::Path Icons::settings()
{
    juce::Path p;
    p.addRoundedRectangle (0.12f, 0.19f, 0.76f, 0.06f, 0.03f);
    p.addEllipse (0.23f, 0.15f, 0.14f, 0.14f);
    p.addRoundedRectangle (0.12f, 0.47f, 0.76f, 0.06f, 0.03f);
    p.addEllipse (0.55f, 0.43f, 0.14f, 0.14f);
    p.addRoundedRectangle (0.12f, 0.75f, 0.76f, 0.06f, 0.03f);
    p.addEllipse (0.38f, 0.71f, 0.14f, 0.14f);
    return p;
}

juce::Path Icons::veriZudozLips()
{
    juce::Path p;
    p.startNewSubPath (0.1f, 0.5f);
    p.cubicTo (0.18f, 0.3f, 0.38f, 0.26f, 0.5f, 0.34f);
    p.cubicTo (0.62f, 0.26f, 0.82f, 0.3f, 0.9f, 0.5f);
    p.cubicTo (0.78f, 0.44f, 0.62f, 0.42f, 0.5f, 0.46f);
    p.cubicTo (0.38f, 0.42f, 0.22f, 0.44f, 0.1f, 0.5f);
    p.closeSubPath();

    p.startNewSubPath (0.1f, 0.5f);
    p.cubicTo (0.22f, 0.82f, 0.78f, 0.82f, 0.9f, 0.5f);
    p.cubicTo (0.72f, 0.58f, 0.28f, 0.58f, 0.1f, 0.5f);
    p.closeSubPath();
    return p;
}

juce::Path Icons::waveform()
{
    struct Bar { float x, y, h; };
    static constexpr Bar bars[] = { { 0.1f, 0.35f, 0.3f }, { 0.22f, 0.2f, 0.6f }, { 0.34f, 0.3f, 0.4f },
                                    { 0.46f, 0.1f, 0.8f }, { 0.58f, 0.4f, 0.2f }, { 0.7f, 0.15f, 0.7f },
                                    { 0.82f, 0.25f, 0.5f } };
    juce::Path p;
    for (const auto& b : bars)
        p.addRoundedRectangle (b.x, b.y, 0.08f, b.h, 0.04f);
    return p;
}

juce::Path Icons::mixer()
{
    juce::Path p;
    const float rails[] = { 0.18f, 0.48f, 0.78f };
    const Pt caps[] = { { 0.14f, 0.3f }, { 0.44f, 0.45f }, { 0.74f, 0.6f } };

    for (int i = 0; i < 3; ++i)
    {
        p.addRoundedRectangle (rails[i], 0.2f, 0.04f, 0.6f, 0.02f);
        p.addRoundedRectangle (caps[i].x, caps[i].y, 0.12f, 0.08f, 0.02f);
    }
    return p;
}

juce::Path Icons::externalLink()
{
    juce::Path p;
    p.addRoundedRectangle (0.15f, 0.25f, 0.5f, 0.5f, 0.05f);
    polyline (p, { { 0.7f, 0.15f }, { 0.85f, 0.15f }, { 0.85f, 0.3f } }, false);
    line (p, { 0.72f, 0.28f }, { 0.83f, 0.17f });
    return p;
}

juce::Path Icons::chat()
{
    juce::Path p;
    p.addRoundedRectangle (0.12f, 0.18f, 0.76f, 0.56f, 0.12f);
    triangle (p, { 0.32f, 0.74f }, { 0.46f, 0.74f }, { 0.3f, 0.9f });
    p.addRoundedRectangle (0.24f, 0.34f, 0.5f, 0.05f, 0.02f);
    p.addRoundedRectangle (0.24f, 0.46f, 0.36f, 0.05f, 0.02f);
    return p;
}

juce::Path Icons::instrument()
{
    juce::Path p;
    for (auto x : { 0.12f, 0.39f, 0.66f })
        p.addRoundedRectangle (x, 0.15f, 0.22f, 0.7f, 0.03f);
    for (auto x : { 0.27f, 0.54f })
        p.addRoundedRectangle (x, 0.15f, 0.15f, 0.42f, 0.02f);
    return p;
}

juce::Path Icons::muteIcon()
{
    juce::Path p;
    p.addRoundedRectangle (0.12f, 0.35f, 0.16f, 0.3f, 0.02f);
    polyline (p, { { 0.28f, 0.35f }, { 0.48f, 0.18f }, { 0.48f, 0.82f }, { 0.28f, 0.65f } }, true);
    line (p, { 0.58f, 0.32f }, { 0.82f, 0.68f });
    line (p, { 0.82f, 0.32f }, { 0.58f, 0.68f });
    return p;
}

juce::Path Icons::soloIcon()
{
    juce::Path p;
    p.addCentredArc (0.5f, 0.48f, 0.3f, 0.3f, 0.0f,
                     juce::MathConstants<float>::pi, juce::MathConstants<float>::twoPi, true);
    p.addRoundedRectangle (0.14f, 0.46f, 0.14f, 0.3f, 0.04f);
    p.addRoundedRectangle (0.72f, 0.46f, 0.14f, 0.3f, 0.04f);
    return p;
}

juce::Path Icons::panIcon()
{
    juce::Path p;
    p.addEllipse (0.22f, 0.22f, 0.56f, 0.56f);
    p.addRoundedRectangle (0.47f, 0.12f, 0.06f, 0.16f, 0.02f);
    return p;
}

juce::Path Icons::fxChain()
{
    juce::Path p;
    p.addRoundedRectangle (0.1f, 0.3f, 0.28f, 0.4f, 0.06f);
    p.addRoundedRectangle (0.62f, 0.3f, 0.28f, 0.4f, 0.06f);
    p.addRoundedRectangle (0.38f, 0.46f, 0.24f, 0.08f, 0.03f);
    return p;
}

juce::Path Icons::colorDot()
{
    juce::Path p;
    p.addEllipse (0.25f, 0.25f, 0.5f, 0.5f);
    return p;
}

juce::Path Icons::midiNote()
{
    juce::Path p;
    p.addEllipse (0.2f, 0.55f, 0.28f, 0.22f);
    p.addRoundedRectangle (0.44f, 0.18f, 0.04f, 0.48f, 0.01f);
    p.startNewSubPath (0.48f, 0.18f);
    p.quadraticTo (0.72f, 0.22f, 0.62f, 0.42f);
    p.lineTo (0.48f, 0.36f);
    p.closeSubPath();
    return p;
}

juce::Path Icons::gamepad()
{
    juce::Path p;
    p.addRoundedRectangle (0.25f, 0.15f, 0.5f, 0.45f, 0.08f);
    p.addRoundedRectangle (0.35f, 0.6f, 0.3f, 0.08f, 0.02f);
    p.addRoundedRectangle (0.28f, 0.68f, 0.44f, 0.06f, 0.02f);
    p.startNewSubPath (0.25f, 0.25f);
    p.quadraticTo (0.1f, 0.35f, 0.22f, 0.48f);
    p.startNewSubPath (0.75f, 0.25f);
    p.quadraticTo (0.9f, 0.35f, 0.78f, 0.48f);
    return p;
}

juce::Path Icons::sectionFlag()
{
    juce::Path p;
    p.addRectangle (0.18f, 0.12f, 0.06f, 0.76f);
    polyline (p, { { 0.24f, 0.12f }, { 0.82f, 0.24f }, { 0.24f, 0.42f } }, true);
    return p;
}

juce::Path Icons::trackList()
{
    juce::Path p;
    for (auto y : { 0.18f, 0.44f, 0.7f })
        p.addRoundedRectangle (0.15f, y, 0.7f, 0.12f, 0.04f);
    return p;
}

juce::Path Icons::download()
{
    juce::Path p;
    triangle (p, { 0.3f, 0.5f }, { 0.7f, 0.5f }, { 0.5f, 0.78f });
    p.addRectangle (0.42f, 0.15f, 0.16f, 0.38f);
    p.addRoundedRectangle (0.18f, 0.82f, 0.64f, 0.06f, 0.02f);
    return p;
}

juce::Path Icons::autoScroll()
{
    juce::Path p;
    triangle (p, { 0.55f, 0.2f }, { 0.55f, 0.8f }, { 0.9f, 0.5f });
    p.addRectangle (0.1f, 0.32f, 0.4f, 0.06f);
    p.addRectangle (0.2f, 0.44f, 0.3f, 0.06f);
    p.addRectangle (0.1f, 0.56f, 0.4f, 0.06f);
    return p;
}

juce::Path Icons::scissors()
{
    juce::Path p;
    p.addEllipse (0.12f, 0.6f, 0.22f, 0.3f);
    p.addEllipse (0.66f, 0.6f, 0.22f, 0.3f);
    polyline (p, { { 0.23f, 0.65f }, { 0.6f, 0.15f }, { 0.55f, 0.12f }, { 0.23f, 0.6f } }, true);
    polyline (p, { { 0.77f, 0.65f }, { 0.4f, 0.15f }, { 0.45f, 0.12f }, { 0.77f, 0.6f } }, true);
    return p;
}

juce::Path Icons::pointer()
{
    juce::Path p;
    polyline (p, { { 0.25f, 0.1f }, { 0.25f, 0.78f }, { 0.4f, 0.65f }, { 0.55f, 0.9f },
                   { 0.65f, 0.85f }, { 0.5f, 0.6f }, { 0.68f, 0.58f } }, true);
    return p;
}

juce::Path Icons::windowClose()
{
    juce::Path bar;
    bar.addRoundedRectangle (0.0f, 0.42f, 1.0f, 0.16f, 0.06f);

    juce::Path p;
    const auto quarter = juce::MathConstants<float>::pi / 4.0f;
    p.addPath (bar, juce::AffineTransform::rotation (quarter, 0.5f, 0.5f));
    p.addPath (bar, juce::AffineTransform::rotation (-quarter, 0.5f, 0.5f));
    return p;
}

juce::Path Icons::windowExpand()
{
    juce::Path p;
    const juce::Rectangle<float> bars[] = { { 0.1f, 0.1f, 0.38f, 0.1f }, { 0.1f, 0.1f, 0.1f, 0.38f },
                                            { 0.52f, 0.1f, 0.38f, 0.1f }, { 0.8f, 0.1f, 0.1f, 0.38f },
                                            { 0.52f, 0.8f, 0.38f, 0.1f }, { 0.8f, 0.52f, 0.1f, 0.38f },
                                            { 0.1f, 0.8f, 0.38f, 0.1f }, { 0.1f, 0.52f, 0.1f, 0.38f } };
    for (const auto& r : bars)
        p.addRoundedRectangle (r, 0.02f);
    return p;
}

juce::Path Icons::chevronLeft()
{
    juce::Path p;
    triangle (p, { 0.62f, 0.18f }, { 0.62f, 0.82f }, { 0.22f, 0.5f });
    return p;
}

juce::Path Icons::chevronRight()
{
    juce::Path p;
    triangle (p, { 0.38f, 0.18f }, { 0.38f, 0.82f }, { 0.78f, 0.5f });
    return p;
}

juce::Path Icons::chevronDown()
{
    juce::Path p;
    triangle (p, { 0.18f, 0.38f }, { 0.82f, 0.38f }, { 0.5f, 0.78f });
    return p;
}

juce::Path Icons::folder()
{
    juce::Path p;
    polyline (p, { { 0.08f, 0.3f }, { 0.08f, 0.82f }, { 0.92f, 0.82f }, { 0.92f, 0.38f },
                   { 0.48f, 0.38f }, { 0.4f, 0.22f }, { 0.08f, 0.22f } }, true);
    return p;
}

juce::Path Icons::shuffle()
{
    juce::Path p;
    polyline (p, { { 0.12f, 0.3f }, { 0.6f, 0.7f }, { 0.5f, 0.7f } }, false);
    triangle (p, { 0.6f, 0.58f }, { 0.6f, 0.82f }, { 0.82f, 0.7f });
    polyline (p, { { 0.12f, 0.7f }, { 0.6f, 0.3f }, { 0.5f, 0.3f } }, false);
    triangle (p, { 0.6f, 0.18f }, { 0.6f, 0.42f }, { 0.82f, 0.3f });
    return p;
}

juce::Path Icons::refresh()
{
    juce::Path arc;
    arc.addCentredArc (0.5f, 0.5f, 0.3f, 0.3f, 0.0f, -2.3f, 1.1f, true);

    juce::Path p;
    juce::PathStrokeType (0.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (p, arc);

    // The arrowhead: its base straddles the arc's end along the radius, its tip lies
    // 0.16 beyond the end along the clockwise tangent.
    const float endAngle = 1.1f;
    const Pt centre { 0.5f, 0.5f };
    const Pt radial { std::sin (endAngle), -std::cos (endAngle) };
    const Pt tangent { std::cos (endAngle), std::sin (endAngle) };
    const auto end = centre + radial * 0.3f;
    triangle (p, end + tangent * 0.16f, end + radial * 0.1f, end - radial * 0.1f);
    return p;
}

juce::Path Icons::star()
{
    juce::Path p;
    for (int i = 0; i < 10; ++i)
    {
        const auto angle = (float) i * juce::MathConstants<float>::pi / 5.0f;
        const auto radius = (i % 2 == 0) ? 0.38f : 0.16f;
        const Pt point { 0.5f + radius * std::sin (angle), 0.5f - radius * std::cos (angle) };

        if (i == 0)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
    }
    p.closeSubPath();
    return p;
}

juce::Path Icons::import()
{
    juce::Path p;
    triangle (p, { 0.32f, 0.44f }, { 0.68f, 0.44f }, { 0.5f, 0.68f });
    p.addRectangle (0.44f, 0.14f, 0.12f, 0.32f);
    polyline (p, { { 0.18f, 0.72f }, { 0.18f, 0.86f }, { 0.82f, 0.86f }, { 0.82f, 0.72f } }, false);
    return p;
}

juce::Path Icons::vrHeadset()
{
    juce::Path p;
    p.addRoundedRectangle (0.1f, 0.28f, 0.8f, 0.44f, 0.1f);
    p.addRoundedRectangle (0.18f, 0.36f, 0.24f, 0.28f, 0.06f);
    p.addRoundedRectangle (0.58f, 0.36f, 0.24f, 0.28f, 0.06f);
    p.addRoundedRectangle (0.42f, 0.44f, 0.16f, 0.12f, 0.04f);
    return p;
}

//==============================================================================
void Icons::drawIcon (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area,
                      juce::Colour colour, bool filled, float strokeWidth)
{
    auto path = icon;
    path.applyTransform (juce::AffineTransform::scale (area.getWidth(), area.getHeight())
                             .translated (area.getX(), area.getY()));
    g.setColour (colour);

    if (filled)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (strokeWidth));
}

juce::Rectangle<float> Icons::iconArea (juce::Rectangle<int> bounds, float fraction)
{
    const auto m = (float) std::min (bounds.getWidth(), bounds.getHeight()) * fraction;
    return { (float) bounds.getX() + m, (float) bounds.getY() + m,
             std::max (0.0f, (float) bounds.getWidth() - 2.0f * m),
             std::max (0.0f, (float) bounds.getHeight() - 2.0f * m) };
}
} // namespace kavrodaw::ui
