// A library the test gain's interface opens while it is made and closes when it goes, as a GL
// library opens its display's driver for an interface drawn with GL.
#include <lv2/core/lv2.h>

LV2_SYMBOL_EXPORT int kavroTestGainDriverVersion()
{
    return 1;
}
