#pragma once

// The panel types the main editor builds for each of its slots. An alias names
// either the real panel or a stand-in with the real panel's constructor, pointers
// and callback members; to put a real panel in a slot, include its header in place
// of the stand-in's, point the alias at it and link its library in this folder's
// CMakeLists.txt.

#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/TransportBar.h"
#include "ui/tracks/AudioClipInspector.h"
#include "ui/tracks/TrackListPanel.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/youtube/YouTubeImportPanel.h"
#include "ui/library/MidiBrowserPanel.h"
#include "ui/pianoroll/PianoRollView.h"

namespace kavrodaw::ui::slots
{
using ArrangementView = ui::ArrangementView;                  // the real arrangement
using TrackListPanel = ui::TrackListPanel;                    // the real track list
using AudioClipInspector = ui::AudioClipInspector;            // the real audio clip inspector
using PianoRollView = ui::PianoRollView;                      // the real piano roll
using PianoRollClipRef = ui::PianoRollClipRef;
using TransportBar = ui::TransportBar;                        // the real transport bar
using MixerPanel = ui::MixerPanel;                            // the real mixer
using MidiBrowserPanel = ui::MidiBrowserPanel;                // the real MIDI file browser
using YouTubeImportPanel = ui::YouTubeImportPanel;            // the real video import panel
} // namespace kavrodaw::ui::slots
