/*
 * Feeds JSON event trees to scrub_error_event and compares what comes back, and checks the path
 * cutter frame_path_file_name on its own. The result is an optional: empty while the process-wide
 * diagnostics switch is off, otherwise a scrubbed event. Tests that expect an event therefore run
 * on a fixture that holds the switch on, while the test for the off state sets and restores it by
 * hand. Since the switch is shared by the whole process, each test must leave it as it found it.
 */
#include "diagnostics/scrub.h"

#include <gtest/gtest.h>

#include "runtime/process_flags.h"

namespace prv::diagnostics {
namespace {

using Tree = util::json::Tree;

// Keeps the process-wide switch as each test needs it and restores it.
class SwitchedOn : public ::testing::Test {
protected:
    // The exchange sets the switch and hands back the old value in one step, so there is no gap
    // between reading and writing it.
    void SetUp() override { m_was = runtime::diagnostics_enabled().exchange(true); }
    // Runs even when an ASSERT ends the test body early, so a failed test does not leave the
    // switch changed for the next one.
    void TearDown() override { runtime::diagnostics_enabled().store(m_was); }

private:
    bool m_was = false;
};

TEST(FramePathFileName, KeepsOnlyTheLastComponentByWindowsRules) {
    // Both kinds of slash separate components, and a drive or a server share counts as a prefix,
    // not a name. A trailing separator or "." is passed over, so C:\Users\.\owner\. gives "owner",
    // but a final ".." names nothing and gives the placeholder. A byte that is not UTF-8 matters
    // only in the last component, where it becomes U+FFFD (EF BF BD).
    static const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {R"(C:\Users\owner\src\pravolin\main.cpp)", "main.cpp"},
        {"/home/alice/pravolin/src/app/dispatcher.cpp", "dispatcher.cpp"},
        {"src/app/dispatcher.cpp", "dispatcher.cpp"},
        {R"(C:\Users\owner\)", "owner"},
        {R"(C:\Users\.\owner\.)", "owner"},
        {R"(C:\)", "<redacted>"},
        {"C:", "<redacted>"},
        {"C:main.rs", "main.rs"},
        {"", "<redacted>"},
        {"/", "<redacted>"},
        {R"(C:\Users\..)", "<redacted>"},
        {R"(\\server\share\lib\a.cpp)", "a.cpp"},
        {R"(\\server\share)", "<redacted>"},
        {R"(\\?\C:\build\x.cpp)", "x.cpp"},
        {"pravolin", "pravolin"},
        {"/home/al\xFFice/a.cpp", "a.cpp"},
        {"/tmp/\xFF.cpp", "\xEF\xBF\xBD.cpp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(frame_path_file_name(c.path), c.expected);
    }
}

TEST(ScrubErrorEvent, DropsEveryEventWhileSwitchedOff) {
    // Without the fixture the test restores the switch itself. EXPECT, unlike ASSERT, does not
    // leave the test on failure, so the store at the end is reached.
    const bool was = runtime::diagnostics_enabled().exchange(false);
    EXPECT_FALSE(scrub_error_event(Tree{{"message", "x"}}).has_value());
    EXPECT_FALSE(scrub_error_event(Tree::object()).has_value());
    runtime::diagnostics_enabled().store(was);
}

TEST_F(SwitchedOn, CutsFramePathsEverywhereAndKeepsTheirOtherFields) {
    // Mixes a Windows path, a relative path and a POSIX path in one frame, so that each of the
    // three path fields has folders to lose.
    const Tree frame = {{"abs_path", R"(C:\Users\owner\src\main.rs)"},
                        {"filename", "src/main.rs"},
                        {"package", "/home/alice/bin/pravolin"},
                        {"function", "run"},
                        {"lineno", 12},
                        {"instruction_addr", "0x10"}};
    // A bare drive root has no file name to keep. The frame also lacks filename and package, and
    // the expected result shows that they are not filled in.
    const Tree root_frame = {{"abs_path", R"(C:\)"}, {"function", "start"}};
    const Tree trace = {{"frames", {frame, root_frame}}};
    // The same trace sits in four places, so a place the scrubber skipped would still show full
    // paths in the comparisons below.
    Tree event = {
        {"exception", {{"values", {{{"type", "std::runtime_error"}, {"stacktrace", trace}, {"raw_stacktrace", trace}}}}}},
        {"threads", {{"values", {{{"id", 1}, {"stacktrace", trace}}}}}},
        {"stacktrace", trace},
    };
    const auto scrubbed = scrub_error_event(event);
    ASSERT_TRUE(scrubbed);
    const Tree expected_frame = {{"abs_path", "main.rs"},  {"filename", "main.rs"}, {"package", "pravolin"},
                                 {"function", "run"},      {"lineno", 12},          {"instruction_addr", "0x10"}};
    const Tree expected_root = {{"abs_path", "<redacted>"}, {"function", "start"}};
    const Tree expected_trace = {{"frames", {expected_frame, expected_root}}};
    const Tree& exception = (*scrubbed)["exception"]["values"][0];
    EXPECT_EQ(exception["stacktrace"], expected_trace);
    EXPECT_EQ(exception["raw_stacktrace"], expected_trace);
    EXPECT_EQ(exception["type"], "std::runtime_error");
    EXPECT_EQ((*scrubbed)["threads"]["values"][0]["stacktrace"], expected_trace);
    EXPECT_EQ((*scrubbed)["stacktrace"], expected_trace);
}

TEST_F(SwitchedOn, RedactsTheFreeTextFields) {
    const std::string path = "/home/alice/shoe.png";
    // One path is planted in many fields, so each expectation below shows whether that field
    // counts as free text.
    Tree event = {
        {"message", "cannot read " + path},
        {"logentry", {{"message", "read %s at " + path}, {"formatted", "read x at " + path}, {"params", {path}}}},
        {"culprit", "owner@example.com"},
        {"transaction", "GET https://example.com/a?secret=1"},
        {"exception", {{"values", {{{"type", "E"}, {"value", "at " + path}, {"module", "m"}}}}}},
        {"breadcrumbs",
         {{"values",
           {{{"message", "saved " + path},
             {"data", {{"path", path}, {"count", 3}, {"nested", {{"path", path}}}, {"list", {path}}}}}}}}},
    };
    const auto scrubbed = scrub_error_event(event);
    ASSERT_TRUE(scrubbed);
    const Tree& e = *scrubbed;
    EXPECT_EQ(e["message"], "cannot read <redacted-path>");
    EXPECT_EQ(e["logentry"]["message"], "read %s at <redacted-path>");
    EXPECT_EQ(e["logentry"]["formatted"], "read x at <redacted-path>");
    // The template and the formatted text are scrubbed, while params comes through as given.
    EXPECT_EQ(e["logentry"]["params"], Tree({path}));
    EXPECT_EQ(e["culprit"], "<redacted-email>");
    // Only the query is cut from a URL: "?secret=1" goes, the scheme, host and path stay.
    EXPECT_EQ(e["transaction"], "GET https://example.com/a");
    EXPECT_EQ(e["exception"]["values"][0]["value"], "at <redacted-path>");
    EXPECT_EQ(e["exception"]["values"][0]["module"], "m");
    const Tree& crumb = e["breadcrumbs"]["values"][0];
    EXPECT_EQ(crumb["message"], "saved <redacted-path>");
    // Breadcrumb data is scrubbed one level deep: a string directly under data is redacted, the
    // number stays a number, and the nested object and the list keep their contents.
    EXPECT_EQ(crumb["data"]["path"], "<redacted-path>");
    EXPECT_EQ(crumb["data"]["count"], 3);
    EXPECT_EQ(crumb["data"]["nested"]["path"], path);
    EXPECT_EQ(crumb["data"]["list"], Tree({path}));
}

TEST_F(SwitchedOn, RemovesWhatNamesTheMachineOrTheUser) {
    // Here message is an object, not a string as in the test above, so its inner text has to be
    // scrubbed in place. The contexts are filtered by key: device and host go, os stays.
    Tree event = {
        {"server_name", "alice-laptop"},
        {"user", {{"username", "alice"}}},
        {"request", {{"url", "https://example.com"}}},
        {"tags", {{"host", "alice-laptop"}}},
        {"extra", {{"path", "/home/alice"}}},
        {"contexts", {{"device", {{"name", "alice-laptop"}}}, {"host", {{"name", "x"}}}, {"os", {{"name", "Linux"}}}}},
        {"release", "1.0.15"},
        {"modules", {{"libwebp", "1.2.4"}}},
        {"message", {{"message", "at /home/alice/a.png"}, {"params", Tree::array()}}},
    };
    const auto scrubbed = scrub_error_event(event);
    ASSERT_TRUE(scrubbed);
    // Comparing the whole tree also catches a removed field that lingers as null or as an empty
    // object, which checks of single fields would miss.
    const Tree expected = {
        {"contexts", {{"os", {{"name", "Linux"}}}}},
        {"release", "1.0.15"},
        {"modules", {{"libwebp", "1.2.4"}}},
        {"message", {{"message", "at <redacted-path>"}, {"params", Tree::array()}}},
    };
    EXPECT_EQ(*scrubbed, expected);
}

TEST_F(SwitchedOn, LeavesAnEventWithoutSuchFieldsUnchanged) {
    // The breadcrumbs are a bare array here, without the "values" wrapper used above, and that
    // form must pass through as well.
    const Tree event = {{"event_id", "0123"},
                        {"level", "error"},
                        {"exception", {{"values", {{{"type", "E"}, {"value", "plain text"}}}}}},
                        {"breadcrumbs", Tree::array({Tree{{"message", "ok"}}})}};
    const auto scrubbed = scrub_error_event(event);
    ASSERT_TRUE(scrubbed);
    // Equality also means that nothing is added, such as an empty contexts object or a placeholder
    // for an absent field.
    EXPECT_EQ(*scrubbed, event);
}

}  // namespace
}  // namespace prv::diagnostics
