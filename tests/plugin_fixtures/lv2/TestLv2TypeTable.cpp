// A process-wide table of type names that never leaves the process, as GLib's type system
// does (it is linked "nodelete"): a library that registers a name when it is first used and
// is then unloaded and loaded again finds its name taken.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

extern "C" __attribute__ ((visibility ("default"))) int kavroTestRegisterType (const char* name)
{
    static std::set<std::string> registered;
    if (! registered.insert (name).second)
    {
        std::fprintf (stderr, "cannot register existing type '%s'\n", name);
        return 0;
    }
    return 1;
}
