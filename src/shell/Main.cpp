#include "app/Logger.h"
#include "app/ProcessMemory.h"
#include "shell/DisplayEvents.h"
#include "shell/KavroDAWApplication.h"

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
    kavrodaw::keepFreedMemoryForReuse();

    // Until the diagnostics store takes the log over, lines go to standard error.
    kavrodaw::Logger::setSink ([] (const juce::String& line) { std::cerr << line << std::endl; });

    // A scanner child without the plug-in to scan is a caller's mistake: say
    // so and stop, rather than open the whole application in its place.
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        if (kavrodaw::KavroDAWApplication::isScanPluginTargetMissing (args))
        {
            std::cerr << "Kavro --scan-plugin: missing the plug-in file or identifier to scan" << std::endl;
            return 2;
        }
    }
    kavrodaw::KavroDAWApplication::installTerminationHandler();

    juce::JUCEApplicationBase::createInstance = &createKavroApplication;
    return kavrodaw::displayevents::runApplication (argc, (const char**) argv);
}
