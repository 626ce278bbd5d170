#include "diagnostics/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::diagnostics {
namespace {

TEST(RedactText, ReplacesPathsAddressesAndKeysAndKeepsTheRest) {
    const std::string key20 = "sk_" + std::string(20, 'a');
    const std::string key19 = "sk_" + std::string(19, 'a');
    static const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"windows user path with blanks and upper-case extension",
         R"(Failed to open C:\Users\owner\My Pictures\shoe.JPG now)", "Failed to open <redacted-path> now"},
        {"forward slashes after a drive", "saved D:/Shop/Photos/a.webp", "saved <redacted-path>"},
        {"unlisted extension kept", R"(see D:\Reports\notes.pdf)", R"(see D:\Reports\notes.pdf)"},
        {"home path", "cannot read /home/user/a.png: gone", "cannot read <redacted-path>: gone"},
        {"a bare root file is kept", "open /a.png", "open /a.png"},
        {"relative path keeps its first folder", "images/input/a.png", "images<redacted-path>"},
        {"network share kept", R"(\\server\share\a.png)", R"(\\server\share\a.png)"},
        {"every listed extension, one path a line",
         "/x/a.jpeg\n/x/b.tif\n/x/c.heic\n/x/d.json\n/x/e.tmp\n/x/f.exe\n/x/g.dll\n/x/h.log",
         "<redacted-path>\n<redacted-path>\n<redacted-path>\n<redacted-path>\n<redacted-path>\n<redacted-path>\n"
         "<redacted-path>\n<redacted-path>"},
        {"a folder name may hold blanks, so a path runs to its last listed file",
         "/x/a.png and /y/b.png", "<redacted-path>"},
        {"extension must end at a word boundary", "/x/a.pngs", "/x/a.pngs"},
        {"home root with any file", "open /home/alice/notes.pdf failed", "open <redacted-path> failed"},
        {"home root folder alone", "cd /home/alice", "cd <redacted-path>"},
        {"root home", "read /root/.config/pravolin/x.cfg", "read <redacted-path>"},
        {"mount", "copy to '/mnt/backup/shop' failed", "copy to '<redacted-path>' failed"},
        {"per-user runtime folder", "socket /run/user/1000/pravolin.sock", "socket <redacted-path>"},
        {"a longer root name is no home root", "/rootfs/a.pdf /homes/x", "/rootfs/a.pdf /homes/x"},
        {"address query removed, path kept", "GET https://cdn.example.com/img/a.png?token=abc done",
         "GET https://cdn.example.com/img/a.png done"},
        {"address fragment removed", "see https://example.com/help#saving", "see https://example.com/help"},
        {"fragment before the query kept up to the query", "https://example.com/a#frag?x=1",
         "https://example.com/a#frag"},
        {"plain address unchanged", "http://localhost:11434/api/tags", "http://localhost:11434/api/tags"},
        {"placeholder text already present", "__PRAVO_URL_0__ then https://a.example/x",
         "https://a.example/x then https://a.example/x"},
        {"two addresses and a path between", "https://a.example/1.png /home/u/b.png https://b.example/2.png?q",
         "https://a.example/1.png <redacted-path> https://b.example/2.png"},
        {"e-mail", "mail owner@example.com please", "mail <redacted-email> please"},
        {"one-letter top-level part kept", "a@b.c", "a@b.c"},
        {"e-mail inside an address", "https://example.com/u/owner@example.com/",
         "https://example.com/u/<redacted-email>/"},
        {"key of 20 characters", "key " + key20 + " end", "key <redacted-key> end"},
        {"key of 19 characters kept", "key " + key19 + " end", "key " + key19 + " end"},
        {"key prefix in upper case", "PK_" + std::string(24, 'Z'), "<redacted-key>"},
        {"four-letter prefix", "key_" + std::string(20, '9'), "<redacted-key>"},
        {"key inside an address", "https://api.example.com/" + key20 + "/x", "https://api.example.com/<redacted-key>/x"},
        {"key glued to a word is no token", "ask_" + std::string(20, 'a'), "ask_" + std::string(20, 'a')},
        {"nothing to redact", "Command handle_images failed", "Command handle_images failed"},
        {"invalid UTF-8 becomes U+FFFD", "bad \xFF name", "bad \xEF\xBF\xBD name"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_text(c.input), c.expected);
    }
}

TEST(RedactText, AddressesLoseTheirUserInformation) {
    static const struct {
        const char* name;
        const char* input;
        const char* expected;
    } cases[] = {
        {"user and password", "https://admin:hunter2@localhost:8080/x", "https://localhost:8080/x"},
        {"a password with signs", "https://jsmith:Tr0ub4dor&3@shop.example.com/", "https://shop.example.com/"},
        {"a user alone", "http://jsmith@shop.example.com/a", "http://shop.example.com/a"},
        {"an empty user", "https://@shop.example.com/a", "https://shop.example.com/a"},
        {"an at sign in the password", "https://u:p@ss@shop.example.com/", "https://shop.example.com/"},
        {"an e-mail address as the user", "https://owner@example.com:pw@shop.example.com/",
         "https://shop.example.com/"},
        {"an encoded at sign", "https://u:p%40ss@shop.example.com/", "https://shop.example.com/"},
        {"no path", "https://u:pw@shop.example.com", "https://shop.example.com"},
        {"a scheme in capitals", "HTTPS://admin:hunter2@shop.example.com/x?k=1", "HTTPS://shop.example.com/x"},
        {"a scheme in mixed case", "Http://u:pw@proxy.local:3128", "Http://proxy.local:3128"},
        {"a path on the server of a scheme in capitals keeps its name", "HTTPS://u:pw@cdn.example.com/img/a.png",
         "HTTPS://cdn.example.com/img/a.png"},
        {"and a query", "https://u:pw@shop.example.com/a?token=1", "https://shop.example.com/a"},
        {"in a sentence", "proxy http://bob:s3cret@proxy.local:3128 refused", "proxy http://proxy.local:3128 refused"},
        {"two addresses", "https://a:b@one.example/x and https://c:d@two.example/y",
         "https://one.example/x and https://two.example/y"},
        {"a path on the server keeps its name", "https://u:pw@cdn.example.com/img/a.png",
         "https://cdn.example.com/img/a.png"},
        {"an at sign in the path is no user", "https://medium.example/@shop/post", "https://medium.example/@shop/post"},
        {"an at sign in the query is no user", "https://shop.example?mail=a@b.example", "https://shop.example"},
        {"an at sign in the fragment is no user", "https://shop.example#a@b", "https://shop.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_text(c.input), c.expected);
    }
}

TEST(RedactText, HomeAndMountPathsAreCutWholeWithBlanksInFolderNames) {
    static const struct {
        const char* name;
        const char* input;
        const char* expected;
    } cases[] = {
        {"a home folder with a blank", "/home/John Smith/Pictures/x.pdf", "<redacted-path>"},
        {"in a sentence", "open /home/John Smith/Pictures/x.pdf failed", "open <redacted-path> failed"},
        {"before the system's reason", "cannot open /home/John Smith/My Docs/x.pdf: No such file or directory",
         "cannot open <redacted-path>: No such file or directory"},
        {"a colon inside a name", "/home/ann/a:b/c.pdf", "<redacted-path>"},
        {"removable media with a blank in its label", "/media/alice/USB STICK/a.pdf", "<redacted-path>"},
        {"a folder named with its slash", "cd /home/John Smith/ now", "cd <redacted-path> now"},
        {"per-user mount with blanks", "/run/user/1000/gvfs/smb-share:server=nas,share=my photos/a.pdf",
         "<redacted-path>"},
        {"quoted", "copy '/mnt/My Backup/shop' failed", "copy '<redacted-path>' failed"},
        {"double-quoted", "\"/home/Ann Lee/a b/c.tiff\" missing", "\"<redacted-path>\" missing"},
        {"in brackets", "error [/home/Ann Lee/out] here", "error [<redacted-path> here"},
        {"a line break ends it", "/home/Ann Lee/a.pdf\nnext line", "<redacted-path>\nnext line"},
        {"a tab ends it", "/home/ann\tnext", "<redacted-path>\tnext"},
        {"two on a line become one", "/home/Ann Lee/a.pdf to /home/Ann Lee/b.pdf", "<redacted-path>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_text(c.input), c.expected);
    }
}

TEST(RedactText, AnExpressionLimitRedactsTheWholeText) {
    // Many folders and no listed extension make the path expression retry
    // from every slash; the engine stops at its limit instead of running on.
    std::string text = "owner@example.com ";
    for (int i = 0; i < 20'000; ++i) text += "/ab";
    text += ".pdf";
    EXPECT_EQ(redact_text(text), "<redacted>");
}

}  // namespace
}  // namespace prv::diagnostics
