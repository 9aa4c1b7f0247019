#include "stock_plugins/factory/StockPluginFactories.h"

namespace
{
// Runs before main: every test binary that links this hosts the stock plug-ins.
const bool stockPluginsInstalled = []
{
    kavrodaw::stock::installStockPluginFactories();
    return true;
}();
} // namespace
