#include "ui/library/SampleBrowser.h"

namespace
{
// Runs before main: the stock editors of every test binary that links this get the sample browser.
const bool programChooserInstalled = []
{
    kavrodaw::ui::SampleBrowser::registerAsProgramChooser();
    return true;
}();
} // namespace
