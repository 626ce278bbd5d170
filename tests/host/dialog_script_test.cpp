/*
 * Checks the queue of prepared answers that stands in for real dialogs. parse validates a whole
 * script and set_answers installs it; then each next_ call for a picker or a question takes one
 * entry from the front, whether or not its kind fits. Every call, answered or not, is also logged
 * and can be read back through shown.
 */
#include "host/browser/dialog_script.h"

#include <gtest/gtest.h>

namespace prv::host {
namespace {

TEST(DialogScript, AnswersInOrderThenCancels) {
    // The outer array is the queue and an inner array is one answer with several files, so this
    // script serves four dialogs.
    auto answers = DialogScript::parse(R"([["/a.jpg", {"url": "file:///b%20c.png"}], null, "/folder", ["/x", "/y"]])");
    ASSERT_TRUE(answers) << answers.error().message;
    DialogScript script;
    script.set_answers(std::move(*answers));

    auto files = script.next_files();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].kind, app::DialogEntry::Kind::path);
    EXPECT_EQ((*files)[0].value, "/a.jpg");
    EXPECT_EQ((*files)[1].kind, app::DialogEntry::Kind::url);
    // The script keeps a URL as written, with %20 still encoded, and marks its kind; turning it
    // into a path is left to the caller.
    EXPECT_EQ((*files)[1].value, "file:///b%20c.png");

    EXPECT_FALSE(script.next_folder());  // null: cancelled
    auto folder = script.next_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->value, "/folder");
    folder = script.next_folder();  // a folder picker takes the first of a list
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->value, "/x");

    EXPECT_FALSE(script.next_files());  // empty queue
    EXPECT_FALSE(script.next_folder());
}

TEST(DialogScript, QuestionsMessagesAndEntriesOfTheWrongKind) {
    // Traced through the calls: the plain message takes nothing, the questions take true and
    // false, the file picker uses up the second true, a question uses up "/a.jpg", and the save
    // dialog gets "/b.jpg".
    auto answers = DialogScript::parse(R"([true, false, true, "/a.jpg", "/b.jpg"])");
    ASSERT_TRUE(answers) << answers.error().message;
    DialogScript script;
    script.set_answers(std::move(*answers));
    app::MessageRequest ask{"Update Available", "Install?", app::MessageKind::info, "Update Now", "Later"};
    // Both requests are of kind info. The message has no cancel label, which is what sets it apart
    // from a question.
    app::MessageRequest message{"Up to Date", "Latest.", app::MessageKind::info, "OK", std::nullopt};

    EXPECT_FALSE(script.next_message(message));  // takes nothing
    EXPECT_TRUE(script.next_message(ask));
    EXPECT_FALSE(script.next_message(ask));
    EXPECT_FALSE(script.next_files());   // a boolean for a picker: cancelled, consumed
    EXPECT_FALSE(script.next_message(ask));  // a path for a question: no, consumed
    auto saved = script.next_save({"Save", "/x/y.webp", {}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value, "/b.jpg");
    EXPECT_FALSE(script.next_message(ask));  // empty queue

    const auto shown = script.shown();
    // Seven calls were made, the message and the one on the empty queue included, so the indexes
    // below follow the order of the calls.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0]["kind"], "message");
    // A message records a null answer, while a question records its boolean.
    EXPECT_TRUE(shown[0]["answer"].is_null());
    EXPECT_EQ(shown[1]["kind"], "ask");
    EXPECT_EQ(shown[1]["answer"], true);
    EXPECT_EQ(shown[3]["kind"], "files");
    EXPECT_EQ(shown[5]["kind"], "save");
    EXPECT_EQ(shown[5]["defaultPath"], "/x/y.webp");
}

TEST(DialogScript, Refusals) {
    // One bad entry refuses the whole script, at parse time and not when its dialog comes up.
    // Lists may not be nested or empty; null is the way to script a cancelled dialog.
    static const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"not json", "[\"/a\""},
        {"not an array", R"({"files": []})"},
        {"number entry", "[1]"},
        {"empty list", "[[]]"},
        {"nested list", R"([["/a", ["/b"]]])"},
        {"object without url", R"([{"path": "/a"}])"},
        {"url not text", R"([{"url": 1}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DialogScript::parse(c.text));
    }
    EXPECT_FALSE(DialogScript::load("/nonexistent/answers.json"));
}

}  // namespace
}  // namespace prv::host
