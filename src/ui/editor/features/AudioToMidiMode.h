#pragma once

#include "transcription/TranscriptionTypes.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::ui::detail
{
/** The audio-to-MIDI mode number: its units digit picks the method, its tens digit the hint. */
struct AudioToMidiMode
{
    juce::String methodLabel;
    transcription::TranscriptionMode mode = transcription::TranscriptionMode::Local;
    juce::String hintLabel;
    transcription::InstrumentType instrument = transcription::InstrumentType::Unknown;
};
AudioToMidiMode decodeAudioToMidiMode (int modeNumber);
} // namespace kavrodaw::ui::detail
