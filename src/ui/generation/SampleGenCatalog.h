#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The fixed vocabularies of the sample models: every list control of the model
    sections, the tag sets of their chip strips and of the tag browser, and the wire
    key of each model. Entries are copied verbatim into prompts, so their spelling,
    letter case and order matter.

    A combo fill clears the box without a change message and adds the entries with
    ids 1, 2, 3 and on; only where a default is named does it select one, again
    without a message. A list fill clears the list and adds the entries in order.
*/
namespace kavrodaw::ui::samplegen_catalog
{
/** The number of sample models, and the UI model index of each (item id minus 1). */
inline constexpr int numModels = 8;

void fillFoundationFamilies (juce::ComboBox&);   // "All" and the ten families, id 1 selected
void fillFoundationInstruments (juce::ComboBox&); // the 85 instruments, no default
juce::StringArray allFoundationInstrumentNames();
/** The instruments of one family code (0 "Synth" to 9 "Plucked Strings"); empty for any other code. */
juce::StringArray instrumentsForFamily (int familyCode);
void fillFoundationTimbres (juce::StringArray&);
void fillFoundationFx (juce::StringArray&);
void fillFoundationNotation (juce::StringArray&);

void fillVocalVoices (juce::ComboBox&);

void fillEdmPresetNames (juce::ComboBox&);
/** The tag text of a preset by item index 0 to 6; empty for any other index. */
juce::String getEdmPresetTags (int presetIndex);
/** The presets' tags split at commas, trimmed, first appearance only (16 tags). */
void fillEdmUniqueTagPool (juce::StringArray&);
void fillEdmReverb (juce::ComboBox&);
void fillEdmSweep (juce::ComboBox&);
void fillEdmGate (juce::ComboBox&);
void fillEdmSpeed (juce::ComboBox&);

void fillPianoTypes (juce::ComboBox&);
void fillPianoModes (juce::ComboBox&);
void fillPianoChordModifiers (juce::ComboBox&);
void fillPianoMelodies (juce::ComboBox&);
void fillPianoReverbs (juce::ComboBox&);
void fillPianoTremolos (juce::ComboBox&);

void fillStableBeatSubgenres (juce::ComboBox&);
void fillStableBeatEnergy (juce::ComboBox&);

void fillGlutenFormats (juce::ComboBox&);
void fillGlutenGenres (juce::ComboBox&);
void fillGlutenSubgenres (juce::ComboBox&);
void fillGlutenTempo (juce::ComboBox&);
void fillGlutenInstrumentRows (juce::StringArray&);
void fillGlutenMoodRows (juce::StringArray&);
void fillGlutenStyleRows (juce::StringArray&);

void fillSaoInstrumentGenres (juce::ComboBox&);
void fillSaoInstrumentEnergy (juce::ComboBox&);
void fillSaoInstrumentInstrumentRows (juce::StringArray&);

void fillTrainedBpm (juce::ComboBox&);   // 100 to 150, "120" selected
void fillTrainedBars (juce::ComboBox&);  // "4", "8", "4" selected
void fillKeyRoots (juce::ComboBox&);     // "A" to "G#", "C" selected
void fillKeyQualities (juce::ComboBox&); // "major", "minor", nothing selected
void fillSamplers (juce::ComboBox&);     // no default

/** The model's name in the model list, by UI model index; empty outside 0 to 7. */
juce::String modelDisplayName (int uiModelIndex);
/** The key the sample service knows the model by; "foundation-1" outside 0 to 7. */
juce::String modelWireKey (int uiModelIndex);
} // namespace kavrodaw::ui::samplegen_catalog
