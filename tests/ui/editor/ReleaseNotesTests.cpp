#include "ui/editor/ReleaseNotes.h"

#include <gtest/gtest.h>

TEST (ReleaseNotes, Placeholder) { EXPECT_TRUE (true); }
