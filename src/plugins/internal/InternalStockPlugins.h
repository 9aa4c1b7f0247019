#pragma once

// The stock registry lives beside the stock processors; the hosting code reaches it here.
#include "stock_plugins/InternalStockPlugins.h"
