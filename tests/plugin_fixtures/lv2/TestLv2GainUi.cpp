// The interface of the test LV2 gain. Like an interface built on a GLib toolkit, it registers
// its type in a process-wide table once per load of its library; loaded again after an unload,
// it finds its name taken and creates nothing. Created, it shows as the host's own window and
// asks for 240 x 120. kavroTestGainUiTurn stands for its knob: the last interface created writes
// the value to the gain's port, as an interface hands what is set in it to its plug-in. Made, it
// opens a library of its bundle (KavroTestLv2GainDriver.so) and closes it when it goes, as a GL
// interface's GL library opens and closes its display's driver.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <cstring>
#include <string>

extern "C" int kavroTestRegisterType (const char* name);

namespace
{
// Per load of this library, as a type id kept in a static is.
bool typeRegistered = false;

struct Interface
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    void* driver = nullptr;
};

Interface* lastCreated = nullptr;

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
                          LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (! typeRegistered)
    {
        if (kavroTestRegisterType ("KavroTestGainView") == 0)
            return nullptr;
        typeRegistered = true;
    }

    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_UI__parent) == 0)
            parent = (*f)->data;
        else if (std::strcmp ((*f)->URI, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*> ((*f)->data);
    }
    if (parent == nullptr)
        return nullptr;

    *widget = parent;
    if (resize != nullptr)
        resize->ui_resize (resize->handle, 240, 120);
    const auto driverPath = std::string (bundlePath != nullptr ? bundlePath : "") + "KavroTestLv2GainDriver.so";
    lastCreated = new Interface { write, controller, dlopen (driverPath.c_str(), RTLD_NOW | RTLD_LOCAL) };
    return lastCreated;
}

void cleanup (LV2UI_Handle handle)
{
    if (handle == lastCreated)
        lastCreated = nullptr;
    auto* made = static_cast<Interface*> (handle);
    if (made->driver != nullptr)
        dlclose (made->driver);
    delete made;
}

void portEvent (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {}

const LV2UI_Descriptor descriptor { "urn:kavro:test:lv2-gain#ui", instantiate, cleanup, portEvent, nullptr };
} // namespace

/** The knob of the last interface created turned to the value: 1 when one was there to write it. */
LV2_SYMBOL_EXPORT int kavroTestGainUiTurn (float value)
{
    if (lastCreated == nullptr || lastCreated->write == nullptr)
        return 0;
    lastCreated->write (lastCreated->controller, 2, sizeof (float), 0, &value);
    return 1;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
