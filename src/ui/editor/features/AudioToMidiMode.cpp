#include "ui/editor/features/AudioToMidiMode.h"

namespace kavrodaw::ui::detail
{
AudioToMidiMode decodeAudioToMidiMode (int number)
{
    using Mode = transcription::TranscriptionMode;
    using Instrument = transcription::InstrumentType;
    AudioToMidiMode m;
    switch (((number % 10) + 10) % 10)
    {
        case 1: m.methodLabel = "Studio (Cloud)"; m.mode = Mode::Studio; break;
        case 2: m.methodLabel = "Fast (Local)"; m.mode = Mode::Local; break;
        case 3: m.methodLabel = "Smart (Auto)"; m.mode = Mode::Smart; break;
        default: m.methodLabel = "Unknown"; m.mode = Mode::Local; break;
    }
    if (number >= 10 && number <= 19)
    {
        m.hintLabel = "Mono";
        m.instrument = Instrument::Monophonic;
    }
    else if (number >= 20 && number <= 29)
    {
        m.hintLabel = "Poly";
        m.instrument = Instrument::Polyphonic;
    }
    else
    {
        m.hintLabel = "Auto";
        m.instrument = Instrument::Unknown;
    }
    return m;
}
} // namespace kavrodaw::ui::detail
