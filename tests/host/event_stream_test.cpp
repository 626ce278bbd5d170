/*
 * Checks the text form of server-sent events and how they are queued for several readers. deliver
 * adds an event to every open stream, and next hands one reader its pending text, returning false
 * once that stream is over.
 */
#include "host/browser/event_stream.h"

#include <gtest/gtest.h>

namespace prv::host {
namespace {

TEST(EventStream, Format) {
    // An empty payload is sent as null, so the data is still valid JSON. A line break in the
    // payload starts another data line, since a bare one would end the field.
    static const struct {
        const char* name;
        const char* payload;
        const char* text;
    } cases[] = {
        {"image_done", R"({"a":1})", "event: image_done\ndata: {\"a\":1}\n\n"},
        {"low_memory_pause", "", "event: low_memory_pause\ndata: null\n\n"},
        {"x", "1\n2", "event: x\ndata: 1\ndata: 2\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventStream::format(c.name, c.payload), c.text);
    }
}

TEST(EventStream, EveryStreamGetsEventsInOrder) {
    EventStream stream;
    auto a = stream.subscribe();
    stream.deliver("one", "1");
    // Subscribes after the first event and never sees it: nothing is replayed to late streams.
    auto b = stream.subscribe();
    stream.deliver("two", "2");
    stream.deliver("three", "3");

    std::string chunk;
    // With a zero timeout next doesn't wait, and all pending events come joined in one chunk.
    ASSERT_TRUE(stream.next(a, chunk, std::chrono::milliseconds(0)));
    EXPECT_EQ(chunk, "event: one\ndata: 1\n\nevent: two\ndata: 2\n\nevent: three\ndata: 3\n\n");
    ASSERT_TRUE(stream.next(b, chunk, std::chrono::milliseconds(0)));
    EXPECT_EQ(chunk, "event: two\ndata: 2\n\nevent: three\ndata: 3\n\n");
    // True with an empty chunk means that nothing is pending yet; only false means the end.
    ASSERT_TRUE(stream.next(b, chunk, std::chrono::milliseconds(0)));
    EXPECT_EQ(chunk, "");

    stream.unsubscribe(a);
    EXPECT_FALSE(stream.next(a, chunk, std::chrono::milliseconds(0)));
    stream.close_all();
    EXPECT_FALSE(stream.next(b, chunk, std::chrono::milliseconds(0)));
    // After close_all even a new subscription is over from the start.
    EXPECT_FALSE(stream.next(stream.subscribe(), chunk, std::chrono::milliseconds(0)));
}

TEST(EventStream, AStreamThatStopsReadingIsCutOff) {
    EventStream stream;
    auto slow = stream.subscribe();
    // The <= delivers one event more than the backlog allows. The stream is then cut off, and its
    // waiting events are not handed out.
    for (std::size_t i = 0; i <= EventStream::k_max_backlog; ++i) {
        stream.deliver("tick", std::to_string(i));
    }
    std::string chunk;
    EXPECT_FALSE(stream.next(slow, chunk, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace prv::host
