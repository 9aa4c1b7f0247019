#pragma once

// The AI action executor lives in ai/actions, below the session that holds one over
// its undo manager; the tools keep including it by this name.
#include "ai/actions/ActionExecutor.h"
