#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Logger.h"

namespace kavrodaw
{
class KavroDAWApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Kavro"; }
    const juce::String getApplicationVersion() override { return "0.3.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override {}
    void shutdown() override {}
};
} // namespace kavrodaw

START_JUCE_APPLICATION (kavrodaw::KavroDAWApplication)
