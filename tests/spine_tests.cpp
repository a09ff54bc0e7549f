/*
 * Loads the plug-in through the harness and fails unless that succeeded.
 */
#include <gtest/gtest.h>

#include "files.h"
#include "plugin_harness.h"

TEST(Smoke, Loads) {
    test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
}
