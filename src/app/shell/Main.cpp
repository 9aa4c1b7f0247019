#include "app/Logger.h"
#include "app/shell/KavroDAWApplication.h"

#include <iostream>

namespace
{
juce::JUCEApplicationBase* createKavroApplication()
{
    return new kavrodaw::KavroDAWApplication(); // the framework takes ownership
}
} // namespace

int main (int argc, char* argv[])
{
    // Until the diagnostics store takes the log over, lines go to standard error.
    kavrodaw::Logger::setSink ([] (const juce::String& line) { std::cerr << line << std::endl; });
    kavrodaw::KavroDAWApplication::installTerminationHandler();

    juce::JUCEApplicationBase::createInstance = &createKavroApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
