/*
 * Checks the rules for what a page may ask of the host. service_granted decides from the command
 * key, the window's label and whether the page is local, while url_allowed compares an address
 * with the patterns of opener_allow_list. is_service_key only recognises the form of a key and
 * says nothing about a grant.
 */
#include "host/common/capability.h"

#include <gtest/gtest.h>

namespace prv::host {
namespace {

TEST(Capability, GrantsOnlyTheMainWindowsOwnPages) {
    // Grants go by single command, not by plugin: updater|check is allowed but updater|install
    // isn't, and fs|stat is but fs|read_file isn't. The last rows show that key and label must
    // match exactly, so "Main", "main2", a trailing space or capitals in the key are all refused.
    // A remote page gets nothing, even in the main window with a key that is otherwise granted.
    static const struct {
        const char* key;
        const char* window;
        bool local;
        bool granted;
    } cases[] = {
        {"plugin:window|close", "main", true, true},
        {"plugin:window|destroy", "main", true, true},
        {"plugin:window|set_focus", "main", true, false},
        {"plugin:window|inner_size", "main", true, false},
        {"plugin:menu|new", "main", true, false},
        {"plugin:fs|read_file", "main", true, false},
        {"plugin:dialog|confirm", "main", true, false},
        {"plugin:updater|check", "main", true, true},
        {"plugin:updater|install", "main", true, false},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:dialog|ask", "main", true, true},
        {"plugin:store|load", "main", true, true},
        {"plugin:store|load", "splashscreen", true, false},
        {"plugin:window|show", "main", true, false},
        {"plugin:window|set_icon", "main", true, false},
        {"plugin:window|hide", "main", true, false},
        {"plugin:app|version", "main", true, true},
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|unlisten", "main", true, true},
        {"plugin:fs|stat", "main", true, true},
        {"plugin:fs|write_file", "main", true, false},
        {"plugin:fs|remove", "main", true, false},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:process|exit", "main", true, false},
        {"plugin:process|restart", "main", true, true},
        {"plugin:dialog|open", "main", true, true},
        {"plugin:store|save", "main", true, true},
        {"plugin:app|version", "splashscreen", true, false},
        {"plugin:window|close", "splashscreen", true, false},
        {"plugin:app|version", "main", false, false},
        {"plugin:window|close", "main", false, false},
        {"plugin:app|version", "Main", true, false},
        {"plugin:app|version", "main2", true, false},
        {"plugin:app|version ", "main", true, false},
        {"PLUGIN:app|version", "main", true, false},
        {"", "main", true, false},
    };
    for (const auto& c : cases) {
        // The same key appears in several rows, so the trace adds window and origin to tell which
        // one failed.
        SCOPED_TRACE(std::string(c.key) + " from " + c.window + (c.local ? " (local)" : " (remote)"));
        EXPECT_EQ(service_granted(c.key, c.window, c.local), c.granted);
    }
}

TEST(Capability, TheBuildsAllowListNamesHttpsPagesOnly) {
    auto allow = opener_allow_list();
    // Asserted before the entries are indexed. Other tests also rely on the second entry being the
    // one with the wildcard.
    ASSERT_EQ(allow.size(), 2u);
    EXPECT_TRUE(allow[0].pattern.starts_with("https://"));
    EXPECT_TRUE(allow[1].pattern.starts_with("https://") && allow[1].pattern.ends_with("/**"));
    // The first pattern is used as an address and matches itself, so it stands for one exact page.
    EXPECT_TRUE(url_allowed(allow[0].pattern, allow));
    const std::string root = allow[1].pattern.substr(0, allow[1].pattern.size() - 3);
    EXPECT_TRUE(url_allowed(root + "/privacy", allow));
    // substr(5) cuts the five letters of "https", and "http" goes in front of the rest. Host and
    // path stay the same, so only the scheme can cause the refusal.
    EXPECT_FALSE(url_allowed("http" + root.substr(5) + "/privacy", allow));
}

TEST(Capability, ServiceKeys) {
    EXPECT_TRUE(is_service_key("plugin:app|version"));
    EXPECT_FALSE(is_service_key("frontend_ready"));
    // The prefix is compared with case, in line with the exact match in the grant table.
    EXPECT_FALSE(is_service_key("Plugin:app|version"));
}

}  // namespace
}  // namespace prv::host
