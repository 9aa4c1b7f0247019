#pragma once

// The AI action base lives in ai/actions, below the session that holds its executor;
// the tools keep including it by this name.
#include "ai/actions/DAWAction.h"
