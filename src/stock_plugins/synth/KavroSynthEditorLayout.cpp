#include "stock_plugins/synth/KavroSynthEditorComponents.h"
#include "stock_plugins/synth/KavroSynthEditorShared.h"

namespace kavrodaw::stock::ui
{
using namespace stock::ui::synth_editor;

namespace
{
void placeControl (juce::Component* c, juce::Rectangle<int> r)
{
    if (c != nullptr)
        c->setBounds (r);
}
} // namespace

void KavroSynthEditor::layoutMainPage (juce::Rectangle<int> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    Cutter a { area };
    auto topRow = a.top (juce::jmin (H, juce::roundToInt (0.42 * H)));
    Cutter t { topRow };
    panels[0] = t.left (juce::jmin (W, juce::roundToInt (0.52 * W)));
    t.left (6);
    panels[1] = t.r;
    a.top (6);
    auto middle = a.top (juce::jmin (a.r.getHeight(), juce::roundToInt (0.30 * H)));
    panels[4] = { panels[0].getX(), middle.getY(), panels[0].getWidth(), middle.getHeight() };
    panels[2] = { panels[1].getX(), middle.getY(), panels[1].getWidth(), middle.getHeight() };
    a.top (6);
    panels[3] = a.r;

    auto innerOf = [] (juce::Rectangle<int> panel, juce::Component* header)
    {
        Cutter in { inset (panel, 10, 8) };
        placeControl (header, inset (in.top (20), 2, 0));
        in.top (4);
        return in;
    };
    auto column = [this] (juce::Rectangle<int> col, const juce::String& caption, juce::Component* control, bool isBox)
    {
        Cutter c { inset (col, 4, 0) };
        placeControl (getCaption (caption), c.top (20));
        placeControl (control, isBox ? inset (c.top (28), 0, 2) : c.r);
    };
    auto columns = [&] (juce::Rectangle<int> row, int count, std::initializer_list<std::tuple<const char*, juce::Component*, bool>> items)
    {
        Cutter c { row };
        const auto unit = row.getWidth() / count;
        int i = 0;
        for (const auto& [caption, control, isBox] : items)
        {
            auto col = ++i == count ? c.r : c.left (unit);
            column (col, caption, control, isBox);
        }
    };

    // OSC A.
    {
        auto in = innerOf (panels[0], getCaption ("hdr OSC A"));
        const auto iw = panels[0].getWidth() - 20;
        Cutter row { in.top (28) };
        placeControl (getCaption ("OSC A"), row.left (48));
        placeControl (getBox ("osc_engine"), inset (row.left (110), 0, 2));
        row.left (8);
        placeControl (getCaption ("Bank"), row.left (40));
        placeControl (getBox ("Bank"), inset (row.left (100), 0, 2));
        row.left (8);
        placeControl (getCaption ("Wave"), row.left (42));
        placeControl (getBox ("Wave"), inset (row.r, 0, 2));
        in.top (4);
        const auto r = in.r.getHeight();
        placeControl (preview.get(), in.top (juce::jmin (r, r < 150 ? 50 : juce::jmin (100, r / 3))));
        in.top (4);
        Cutter pos { in.top (26) };
        placeControl (getCaption ("Pos"), pos.left (48));
        placeControl (getSlider ("wavetable_position"), inset (pos.r, 0, 2));
        in.top (4);
        juce::ignoreUnused (iw);
        columns (in.r, 3, { { "Voices", getBox ("unison_voices"), true }, { "Detune", getSlider ("unison_detune_cents"), false },
                            { "Spread", getSlider ("unison_spread_pct"), false } });
    }

    // FILTER.
    {
        auto in = innerOf (panels[1], getCaption ("hdr FILTER"));
        auto r = in.r.getHeight();
        auto row1 = in.top (juce::jmin (r, r < 200 ? 60 : juce::jmin (100, (r - 20) / 3)));
        columns (row1, 4, { { "Type", getBox ("filter_type"), true }, { "Cutoff", getSlider ("filter_cutoff_hz"), false },
                            { "Res", getSlider ("filter_resonance"), false }, { "Keytrk", getSlider ("filter_keytrack_pct"), false } });
        in.top (4);
        r = in.r.getHeight();
        auto row2 = in.top (juce::jmin (r, r < 130 ? 60 : juce::jmin (100, (r - 10) / 2)));
        columns (row2, 5, { { "Env+", getSlider ("filt_env_amount_semis"), false }, { "F.Atk", getSlider ("filt_env_attack_ms"), false },
                            { "F.Dec", getSlider ("filt_env_decay_ms"), false }, { "F.Sus", getSlider ("filt_env_sustain_pct"), false },
                            { "F.Rel", getSlider ("filt_env_release_ms"), false } });
        in.top (4);
        adsr.setBounds (in.r);
    }

    // OSC B + FM.
    {
        auto in = innerOf (panels[4], getCaption ("OSC B"));
        const auto iw = panels[4].getWidth() - 20;
        Cutter row { in.top (28) };
        placeControl (getBox ("osc2_engine"), inset (row.left (juce::jmin (iw, 120)), 0, 2));
        row.left (8);
        placeControl (getCaption ("FM Mode"), row.left (58));
        placeControl (getBox ("fm_mode"), inset (row.left (80), 0, 2));
        in.top (4);
        columns (in.r, 5, { { "Level", getSlider ("osc2_level_db"), false }, { "Coarse", getSlider ("osc2_coarse_st"), false },
                            { "Fine", getSlider ("osc2_fine_cents"), false }, { "Table", getSlider ("osc2_wt_pos"), false },
                            { "FM Amt", getSlider ("fm_amount"), false } });
    }

    // AMP ENV.
    {
        auto in = innerOf (panels[2], getCaption ("hdr AMP ENV"));
        columns (in.r, 5, { { "Atk", getSlider ("amp_attack_ms"), false }, { "Dec", getSlider ("amp_decay_ms"), false },
                            { "Sus", getSlider ("amp_sustain_pct"), false }, { "Rel", getSlider ("amp_release_ms"), false },
                            { "Vol", getSlider ("master_volume_db"), false } });
    }

    // LFO / MOD.
    {
        auto in = innerOf (panels[3], getCaption ("hdr LFO / MOD"));
        const auto iw = panels[3].getWidth() - 20;
        const auto s = juce::jmax (iw / 4, 158) - 58, c = juce::jmax (iw / 6, 80), a3 = juce::jmax (iw / 3, 140);
        Cutter row1 { in.top (28) };
        placeControl (getCaption ("LFO1 Hz"), row1.left (58));
        placeControl (getSlider ("lfo_rate_hz"), inset (row1.left (s), 0, 2));
        row1.left (6);
        placeControl (getCaption ("Depth"), row1.left (58));
        placeControl (getSlider ("lfo_depth_filter_semis"), inset (row1.left (s), 0, 2));
        row1.left (12);
        placeControl (getCaption ("LFO2"), row1.left (58));
        placeControl (getSlider ("lfo2_rate_hz"), inset (row1.left (s), 0, 2));
        in.top (3);
        Cutter row2 { in.top (28) };
        placeControl (getCaption ("Shape1"), row2.left (58));
        placeControl (getBox ("lfo1_shape"), inset (row2.left (c), 0, 2));
        row2.left (4);
        placeControl (getCaption ("LFO1 >"), row2.left (58));
        placeControl (getBox ("mod_lfo1_dest"), inset (row2.left (c), 0, 2));
        row2.left (4);
        placeControl (getSwitch ("lfo1_retrigger"), inset (row2.left (70), 0, 2));
        row2.left (12);
        placeControl (getCaption ("Shape2"), row2.left (58));
        placeControl (getBox ("lfo2_shape"), inset (row2.left (c), 0, 2));
        row2.left (4);
        placeControl (getCaption ("LFO2 >"), row2.left (58));
        placeControl (getBox ("mod_lfo2_dest"), inset (row2.r, 0, 2));
        in.top (4);
        Cutter row3 { in.top (28) };
        placeControl (getCaption ("ARP"), row3.left (58));
        placeControl (getSwitch ("arp_enabled"), inset (row3.left (56), 0, 2));
        row3.left (6);
        placeControl (getCaption ("Rate"), row3.left (58));
        placeControl (getSlider ("arp_rate_hz"), inset (row3.left (a3), 0, 2));
    }
}

namespace
{
/** The inner area and width of a page with a one-line header. */
struct PageArea
{
    Cutter inner;
    int iw;
};

PageArea pageArea (juce::Rectangle<int> area, juce::Component* header)
{
    Cutter in { inset (area, 10, 6) };
    placeControl (header, inset (in.top (20), 4, 0));
    return { in, juce::jmax (0, area.getWidth() - 20) };
}
} // namespace

void KavroSynthEditor::layoutAdvPage (juce::Rectangle<int> area)
{
    auto p = pageArea (area, getCaption ("page adv"));
    const auto u = juce::jmax (p.iw / 6, 54);
    Cutter row1 { p.inner.top (90) };
    placeControl (getCaption ("Sub dB"), row1.left (u));
    placeControl (getSlider ("sub_level_db"), inset (row1.left (u), 2, 0));
    placeControl (getCaption ("Sub oct"), row1.left (u));
    placeControl (getBox ("sub_octave"), inset (row1.left (u + 20), 0, 38));
    placeControl (getCaption ("Noise"), row1.left (u));
    placeControl (getSlider ("noise_level_db"), inset (row1.left (u), 2, 0));
    Cutter row2 { p.inner.top (90) };
    placeControl (getCaption ("PreDrv"), row2.left (u));
    placeControl (getSlider ("filter_input_drive"), inset (row2.left (u), 2, 0));
    placeControl (getCaption ("Warp"), row2.left (u));
    placeControl (getBox ("warp_mode"), inset (row2.left (u + 80), 0, 36));
    placeControl (getCaption ("Warp Amt"), row2.left (u));
    placeControl (getSlider ("warp_amount"), inset (row2.left (u), 2, 0));
    p.inner.top (4);
    Cutter row3 { p.inner.top (45) };
    placeControl (getCaption ("P.Env"), row3.left (u));
    placeControl (getSlider ("pitch_env_amount_st"), inset (row3.left (u), 2, 0));
    placeControl (getCaption ("P.Atk"), row3.left (u));
    placeControl (getSlider ("pitch_env_attack_ms"), inset (row3.left (u), 2, 0));
    placeControl (getCaption ("P.Dec"), row3.left (u));
    placeControl (getSlider ("pitch_env_decay_ms"), inset (row3.left (u), 2, 0));
}

void KavroSynthEditor::layoutModAdvPage (juce::Rectangle<int> area)
{
    auto p = pageArea (area, getCaption ("page mod"));
    const auto u = juce::jmax (p.iw / 6, 54), pu = juce::jmax (p.iw / 8, 52);
    Cutter row1 { p.inner.top (90) };
    placeControl (getCaption ("LFO2>T"), row1.left (u));
    placeControl (getSlider ("lfo2_depth_wt"), inset (row1.left (u), 2, 0));
    placeControl (getCaption ("LFO2>F"), row1.left (u));
    placeControl (getSlider ("lfo2_depth_filter_semis"), inset (row1.left (u), 2, 0));
    p.inner.top (6);
    placeControl (getCaption ("LFO1 user (8 pts)"), inset (p.inner.top (20), 4, 0));

    for (int rowIndex = 0; rowIndex < 2; ++rowIndex)
    {
        Cutter row { p.inner.top (44) };
        for (int k = 0; k < 4; ++k)
        {
            const auto i = rowIndex * 4 + k;
            placeControl (getCaption ("pt" + juce::String (i + 1)), row.left (pu));
            placeControl (getSlider ("lfo1_pt" + juce::String (i)), inset (row.left (pu + 6), 0, 10));
        }
    }
}

void KavroSynthEditor::layoutFxPage (juce::Rectangle<int> area)
{
    auto p = pageArea (area, getCaption ("page fx"));
    // Ten captions and knobs share a row: each gets a tenth of the width (at least 54).
    const auto k = juce::jmax (p.iw / 10, 54), o = juce::jmax (p.iw / 5, 54);
    const char* const rows[2][5][2] = {
        { { "Drive", "fx_drive_amount" }, { "3band", "fx_mb_amount" }, { "EQ L", "fx_eq_low_db" }, { "EQ M", "fx_eq_mid_db" }, { "EQ H", "fx_eq_high_db" } },
        { { "Dly ms", "fx_delay_time_ms" }, { "Dly FB", "fx_delay_feedback_pct" }, { "Dly %", "fx_delay_mix_pct" }, { "Verb", "fx_reverb_room" }, { "Verb %", "fx_reverb_mix_pct" } },
    };

    for (const auto& rowItems : rows)
    {
        Cutter row { p.inner.top (100) };
        for (const auto& item : rowItems)
        {
            placeControl (getCaption (item[0]), row.left (k));
            placeControl (getSlider (item[1]), inset (row.left (k), 2, 0));
        }
    }

    Cutter row3 { p.inner.top (44) };
    placeControl (getCaption ("FX order"), row3.left (o));
    placeControl (getBox ("fx_order"), inset (row3.left (o + 120), 0, 4));
    placeControl (getCaption ("MB solo"), row3.left (o));
    placeControl (getBox ("fx_mb_solo"), inset (row3.left (o + 80), 0, 4));

    auto row4Area = p.inner.top (36);
    Cutter row4 { { area.getX() + 12, row4Area.getY(), juce::jmax (0, row4Area.getRight() - area.getX() - 12), row4Area.getHeight() } };
    const std::pair<const char*, int> fxSwitches[] = { { "fx_drive_bypass", 100 }, { "fx_mb_bypass", 100 }, { "fx_eq_bypass", 88 },
                                                       { "fx_delay_bypass", 100 }, { "fx_reverb_bypass", 100 } };
    for (const auto& [id, width] : fxSwitches)
    {
        auto piece = row4.left (width);
        placeControl (getSwitch (id), inset (piece.withWidth (juce::jmax (0, piece.getWidth() - 4)), 0, 4));
    }

    p.inner.top (6);
    Cutter row5 { p.inner.top (36) };
    placeControl (getCaption ("FxShape"), row5.left (o));
    placeControl (getBox ("drive_shape"), inset (row5.left (o + 60), 0, 4));
    row5.left (12);
    placeControl (getCaption ("OS"), row5.left (o));
    placeControl (getBox ("oversample_mode"), inset (row5.left (o + 40), 0, 4));
}

void KavroSynthEditor::layoutMacroPage (juce::Rectangle<int> area)
{
    auto p = pageArea (area, getCaption ("page macro"));
    // Eight captions and knobs share a row: each gets an eighth of the width (at least 56).
    const auto k = juce::jmax (p.iw / 8, 56);

    for (int rowIndex = 0; rowIndex < 2; ++rowIndex)
    {
        Cutter row { p.inner.top (100) };
        for (int i = 1; i <= 4; ++i)
        {
            const auto n = juce::String (rowIndex * 4 + i);
            placeControl (getCaption ("M" + n), row.left (k));
            placeControl (getSlider ("macro_0" + n), inset (row.left (k), 2, 0));
        }
    }
}
} // namespace kavrodaw::stock::ui
