#pragma once

// The panel types the main editor builds for each of its slots.

#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/TransportBar.h"
#include "ui/tracks/AudioClipInspector.h"
#include "ui/tracks/TrackListPanel.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/library/MidiBrowserPanel.h"
#include "ui/pianoroll/PianoRollView.h"

namespace kavrodaw::ui::slots
{
using ArrangementView = ui::ArrangementView;
using TrackListPanel = ui::TrackListPanel;
using AudioClipInspector = ui::AudioClipInspector;
using PianoRollView = ui::PianoRollView;
using PianoRollClipRef = ui::PianoRollClipRef;
using TransportBar = ui::TransportBar;
using MixerPanel = ui::MixerPanel;
using MidiBrowserPanel = ui::MidiBrowserPanel;
} // namespace kavrodaw::ui::slots
