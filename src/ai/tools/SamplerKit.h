#pragma once

#include "ai/actions/SamplerPadMap.h"
#include "model/DAWAction.h"

#include <memory>
#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

/** The sampler kit tools: samples onto the pad sampler's pads, and the pads read back. */
namespace kavrodaw::ai
{
/** The role whose table name equals the text, ignoring case ("KICK", "closed_hat");
    unknown for anything else, words around a name included. */
GmRole roleFromName (juce::StringRef name);

/** The name of the role guessRoleFromText finds in a sample's name and tags. */
juce::String guessRole (const juce::String& name, const juce::String& tags);

/** The undoable kit load ("Load samples into Sampler"): finds or makes the
    track, installs the pad sampler when it lacks one, loads each entry's file
    onto its pad and sets the pad's trigger note to its role's General MIDI
    note. A perform that fails leaves the project as it found it. */
std::unique_ptr<model::DAWAction> createLoadSamplesIntoSamplerAction (model::Project& project, plugins::PluginManager* pluginManager,
                                                               juce::String trackName,
                                                               std::vector<SamplerKitLoadEntry> entries);
} // namespace kavrodaw::ai
