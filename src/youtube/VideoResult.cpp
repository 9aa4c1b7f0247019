#include "youtube/VideoResult.h"

// isValidVideoId is defined once, in VideoId.cpp.
