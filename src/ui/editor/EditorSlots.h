#pragma once

// The panel types the main editor builds for each of its slots. Each alias names
// a stand-in with the real panel's constructor, pointers and callback members;
// to put the real panel in a slot, include its header in place of the stand-in's,
// point the alias at it and link its library in this folder's CMakeLists.txt.

#include "ui/editor/slots/AudioClipInspectorPlaceholder.h"
#include "ui/editor/slots/MidiBrowserPlaceholder.h"
#include "ui/editor/slots/MixerPlaceholder.h"
#include "ui/editor/slots/TrackListPlaceholder.h"
#include "ui/editor/slots/TransportBarPlaceholder.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/slots/YouTubeImportPlaceholder.h"
#include "ui/pianoroll/PianoRollView.h"

namespace kavrodaw::ui::slots
{
using ArrangementView = ui::ArrangementView;                  // the real arrangement
using TrackListPanel = TrackListPlaceholder;                  // ui::TrackListPanel, ui/tracks
using AudioClipInspector = AudioClipInspectorPlaceholder;     // ui::AudioClipInspector, ui/tracks
using PianoRollView = ui::PianoRollView;                      // the real piano roll
using PianoRollClipRef = ui::PianoRollClipRef;
using TransportBar = TransportBarPlaceholder;                 // ui::TransportBar, ui/mixer
using MixerPanel = MixerPlaceholder;                          // ui::MixerPanel, ui/mixer
using MidiBrowserPanel = MidiBrowserPlaceholder;              // ui::MidiBrowserPanel, library
using YouTubeImportPanel = YouTubeImportPlaceholder;          // ui::YouTubeImportPanel, youtube
} // namespace kavrodaw::ui::slots
