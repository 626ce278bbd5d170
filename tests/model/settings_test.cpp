/*
 * Pins the JSON form of the settings: the exact text written, the records read back and the exact
 * message for refused input. Writing has an indented file form and a compact form, plus a checked
 * variant that refuses a record it could not read again. Reading takes either raw bytes, where
 * errors end with a line and column, or a parsed tree, where they carry no position. Most reading
 * tests run the same input through both readers so that the two cannot drift apart. The tests
 * share no state and need no order.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "model/settings.h"
#include "support/settings_files.h"

namespace json = prv::util::json;
using prv::model::AppSettings;
using prv::model::BackupRecord;
using prv::model::CompressionMethod;
using prv::model::VerificationMethod;

namespace {

using prv::testing::k_default_settings_file;

// Every settings field differs from its default, so a field dropped by the writer or reader shows
// up as an inequality after a round trip.
AppSettings full_settings() {
    AppSettings s;
    // 61.5 is exact in binary, so it survives the trip through text without rounding.
    s.compression_quality = 61.5f;
    s.method = CompressionMethod::lossless;
    // The default is true, so an unset value can only come back if it is written as an explicit
    // null.
    s.strip_exif.reset();
    s.auto_rename = true;
    // Backslashes, quotes and a space make the writer escape the string and the reader undo it.
    s.output_folder = "C:\\Users\\me\\Pictures \"shop\"";
    s.send_diagnostics = true;
    s.vault.vault_enabled = true;
    s.vault.backup_path = "/backups/vault";
    s.vault.verification_method = VerificationMethod::full;
    s.vault.last_verified = prv::model::SystemTime{1700000000, 123456700};
    BackupRecord a;
    a.original_path = "/work/in/a.jpg";
    a.backup_path = "/backups/vault/a.jpg";
    a.verified_at = {1700000001, 0};
    a.method = VerificationMethod::size;
    a.success = true;
    // The second record is a copy that differs in its outcome fields, so the history covers both a
    // null error and one with text.
    BackupRecord b = a;
    b.success = false;
    b.error = "size mismatch";
    b.method = VerificationMethod::checksum;
    s.vault.backup_history = {a, b};
    return s;
}

// Fixes key order, number format and the writing of unset values as null rather than leaving them
// out. The vault fields stand at the top level, with no enclosing object.
TEST(SettingsWrite, DefaultFileByteForByte) {
    auto text = prv::model::write_settings_file(AppSettings{});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, k_default_settings_file);
    auto compact = prv::model::write_settings_compact(AppSettings{});
    ASSERT_TRUE(compact);
    // A whole quality keeps its decimal point, 75.0 and not 75.
    EXPECT_EQ(*compact,
              R"({"compression_quality":75.0,"method":"webp_lossy","strip_exif":true,"auto_rename":false,"output_folder":null,)"
              R"("send_diagnostics":false,"vault_enabled":false,"backup_path":null,"verification_method":"checksum",)"
              R"("last_verified":null,"backup_history":[]})");
}

// Checks the indentation of nested values, which the default file cannot show because its time is
// null and its history empty. Each level adds two spaces.
TEST(SettingsWrite, NestedFileForm) {
    AppSettings s;
    s.vault.last_verified = prv::model::SystemTime{5, 100};
    BackupRecord r;
    r.original_path = "a";
    r.backup_path = "b";
    s.vault.backup_history = {r};
    auto text = prv::model::write_settings_file(s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("  \"last_verified\": {\n    \"secs_since_epoch\": 5,\n    \"nanos_since_epoch\": 100\n  },\n"),
              std::string::npos);
    // The fragment runs to the closing brace, so it also proves that the history is the last key.
    // The fields not set above show a record's defaults: time zero, checksum, no success and a
    // null error.
    EXPECT_NE(text->find("  \"backup_history\": [\n    {\n      \"original_path\": \"a\",\n      \"backup_path\": \"b\",\n"
                         "      \"verified_at\": {\n        \"secs_since_epoch\": 0,\n        \"nanos_since_epoch\": 0\n      },\n"
                         "      \"method\": \"checksum\",\n      \"success\": false,\n      \"error\": null\n    }\n  ]\n}"),
              std::string::npos)
        << *text;
}

// The file form goes through the byte reader and the compact form through the tree reader, so each
// writer and each reader is exercised once with a full record.
TEST(SettingsRoundTrip, FileAndCompactForms) {
    AppSettings s = full_settings();
    auto file = prv::model::write_settings_file(s);
    ASSERT_TRUE(file);
    auto back = prv::model::read_settings_bytes(*file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);
    auto compact = prv::model::write_settings_compact(s);
    ASSERT_TRUE(compact);
    auto from_value = prv::model::read_settings_value(json::Tree::parse(*compact));
    ASSERT_TRUE(from_value) << from_value.error().message;
    EXPECT_EQ(*from_value, s);
    // Reads the fixed default text rather than fresh writer output, so a matching mistake in
    // writer and reader could not hide.
    auto default_back = prv::model::read_settings_bytes(k_default_settings_file);
    ASSERT_TRUE(default_back);
    EXPECT_EQ(*default_back, AppSettings{});
}

// Lists the input the reader tolerates: missing and unknown keys, surrounding white space, whole
// numbers for the quality, and an enum given as a string or as an object with one key and a null
// value.
TEST(SettingsRead, AcceptedFiles) {
    AppSettings quality90;
    quality90.compression_quality = 90.0f;
    AppSettings unset_strip;
    unset_strip.strip_exif.reset();
    AppSettings unset_rename;
    unset_rename.auto_rename.reset();
    AppSettings empty_folder;
    // An empty string is a set value and must not turn into an unset folder.
    empty_folder.output_folder = "";
    AppSettings lossless;
    lossless.method = CompressionMethod::lossless;
    AppSettings odd_quality;
    // Reading does no range check, so a negative quality comes through as it is.
    odd_quality.compression_quality = -3.0f;
    AppSettings full_method;
    full_method.vault.verification_method = VerificationMethod::full;
    AppSettings carried;
    // Both time forms below lead to this value. Nanoseconds of a second or more are carried over:
    // 1 s and 1500000000 ns become 2 s and 500000000 ns. The array form gives seconds first, then
    // nanoseconds.
    carried.vault.last_verified = prv::model::SystemTime{2, 500000000};
    const AppSettings defaults;

    const struct {
        const char* text;
        const AppSettings* expected;
    } cases[] = {
        {"{}", &defaults},
        {" \r\n\t{}\n\n ", &defaults},
        {R"({"compression_quality":90})", &quality90},
        {R"({"compression_quality":9e1})", &quality90},
        {R"({"compression_quality":-3})", &odd_quality},
        {R"({"strip_exif":null})", &unset_strip},
        {R"({"auto_rename":null})", &unset_rename},
        {R"({"output_folder":""})", &empty_folder},
        {R"({"method":"lossless"})", &lossless},
        {R"({"method":{"lossless":null}})", &lossless},
        {R"({"backup_path":null,"last_verified":null,"zzz":{"deep":[1,2,3]},"theme":"dark"})", &defaults},
        {R"({"verification_method":{"full":null}})", &full_method},
        {R"({"last_verified":{"secs_since_epoch":1,"nanos_since_epoch":1500000000}})", &carried},
        {R"({"last_verified":[2,500000000]})", &carried},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto from_bytes = prv::model::read_settings_bytes(c.text);
        ASSERT_TRUE(from_bytes) << from_bytes.error().message;
        EXPECT_EQ(*from_bytes, *c.expected);
        // The tree reader must give the same record, or the meaning of a file would depend on the
        // way it arrived.
        auto from_value = prv::model::read_settings_value(json::Tree::parse(c.text));
        ASSERT_TRUE(from_value) << from_value.error().message;
        EXPECT_EQ(*from_value, *c.expected);
    }
}

// Pairs each refused input with its full message, so any change in wording or position is noticed.
TEST(SettingsRead, RefusedFiles) {
    static const struct {
        std::string text;
        // The column counts from 1 and often marks the end of the bad value: in the quoted "80"
        // case the value fills columns 24 to 27, so 27 is reported. For a vault key it is the
        // closing brace instead, as with the null vault_enabled at column 22, because those
        // entries are read only once the object is complete.
        const char* bytes_error;
        // Usually the same message without its position, but not always: a method of 5 stops the
        // byte reader at "expected value", while the tree reader can name the type it found.
        // Duplicate keys have no entry here.
        const char* value_error;  // nullptr: not valid JSON for the tree
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0", nullptr},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1", nullptr},
        {"{} {}", "trailing characters at line 1 column 4", nullptr},
        {"{}x", "trailing characters at line 1 column 3", nullptr},
        {"[]", "invalid type: sequence, expected struct AppSettings at line 1 column 0",
         "invalid type: sequence, expected struct AppSettings"},
        {"null", "invalid type: null, expected struct AppSettings at line 1 column 4",
         "invalid type: null, expected struct AppSettings"},
        {R"({"compression_quality":"80"})", R"(invalid type: string "80", expected f32 at line 1 column 27)",
         R"(invalid type: string "80", expected f32)"},
        {R"({"compression_quality":null})", "invalid type: null, expected f32 at line 1 column 27", "invalid type: null, expected f32"},
        {R"({"method":"LOSSY"})",
         "unknown variant `LOSSY`, expected one of `lossy`, `lossless`, `webp_lossy`, `webp_lossless` at line 1 column 17",
         "unknown variant `LOSSY`, expected one of `lossy`, `lossless`, `webp_lossy`, `webp_lossless`"},
        {R"({"method":{"lossless":1}})", "invalid type: integer `1`, expected unit at line 1 column 23",
         "invalid type: integer `1`, expected unit"},
        {R"({"method":5})", "expected value at line 1 column 11", "invalid type: integer `5`, expected string or map"},
        {R"({"method":null})", "expected value at line 1 column 11", "invalid type: null, expected string or map"},
        {R"({"send_diagnostics":null})", "invalid type: null, expected a boolean at line 1 column 24",
         "invalid type: null, expected a boolean"},
        {R"({"strip_exif":"yes"})", R"(invalid type: string "yes", expected a boolean at line 1 column 19)",
         R"(invalid type: string "yes", expected a boolean)"},
        {R"({"output_folder":3})", "invalid type: integer `3`, expected a string at line 1 column 18",
         "invalid type: integer `3`, expected a string"},
        {"{\n  \"method\": \"lossy\",\n  \"method\": \"lossless\"\n}", "duplicate field `method` at line 3 column 10", nullptr},
        // The vault part is read after the whole object, as set-aside entries.
        {R"({"vault_enabled":null})", "invalid type: null, expected a boolean at line 1 column 22",
         "invalid type: null, expected a boolean"},
        {R"({"backup_history":null,"method":"lossy"})", "invalid type: null, expected a sequence at line 1 column 40",
         "invalid type: null, expected a sequence"},
        {R"({"backup_path":5})", "invalid type: integer `5`, expected path string at line 1 column 17",
         "invalid type: integer `5`, expected path string"},
        {R"({"verification_method":"Checksum"})",
         "unknown variant `Checksum`, expected one of `size`, `checksum`, `full` at line 1 column 34",
         "unknown variant `Checksum`, expected one of `size`, `checksum`, `full`"},
        {R"({"verification_method":null})", "invalid type: null, expected string or map at line 1 column 28",
         "invalid type: null, expected string or map"},
        {R"({"verification_method":{}})", "invalid value: map, expected map with a single key at line 1 column 26",
         "invalid value: map, expected map with a single key"},
        {R"({"backup_path":"a","backup_path":"b"})", "duplicate field `backup_path` at line 1 column 37", nullptr},
        {R"({"last_verified":{"secs_since_epoch":1,"nanos_since_epoch":2,"x":3}})",
         "unknown field `x`, expected `secs_since_epoch` or `nanos_since_epoch` at line 1 column 68",
         "unknown field `x`, expected `secs_since_epoch` or `nanos_since_epoch`"},
        // Direct keys are read before the set-aside vault keys.
        {R"({"vault_enabled":1,"send_diagnostics":2})", "invalid type: integer `2`, expected a boolean at line 1 column 39",
         "invalid type: integer `2`, expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto from_bytes = prv::model::read_settings_bytes(c.text);
        ASSERT_FALSE(from_bytes);
        EXPECT_EQ(from_bytes.error().message, c.bytes_error);
        // Text the tree cannot take is checked through the byte reader only.
        if (c.value_error) {
            auto from_value = prv::model::read_settings_value(json::Tree::parse(c.text));
            ASSERT_FALSE(from_value);
            EXPECT_EQ(from_value.error().message, c.value_error);
        }
    }
}

// Unknown keys do not block reading, but they are not kept either: loading and saving such a file
// removes them.
TEST(SettingsRead, UnknownKeysAreDroppedOnWrite) {
    auto s = prv::model::read_settings_bytes(R"({"theme":"dark","compression_quality":80})");
    ASSERT_TRUE(s);
    auto text = prv::model::write_settings_compact(*s);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("theme"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The 80 that was read is written as 80.0.
    EXPECT_EQ(text->rfind(R"({"compression_quality":80.0,)", 0), 0u);
}

// Null and missing mean different things here: null gives an unset value, a missing key gives the
// default true. The writer must therefore spell out the null, or an unset value would turn into
// true at the next load.
TEST(SettingsRead, NullStripExifRoundTrip) {
    auto s = prv::model::read_settings_bytes(R"({"strip_exif":null})");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->strip_exif.has_value());
    auto text = prv::model::write_settings_file(*s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"strip_exif\": null,"), std::string::npos);
    auto missing = prv::model::read_settings_bytes("{}");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->strip_exif, std::optional<bool>(true));
}

// Follows a value that reads well but cannot survive a save. 1e39 is above the largest float,
// about 3.4e38, and becomes infinity.
TEST(SettingsWrite, QualityBeyondFloatRangeIsRefusedBeforePublishing) {
    auto s = prv::model::read_settings_bytes(R"({"compression_quality":1e39})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_TRUE(std::isinf(s->compression_quality));
    auto text = prv::model::write_settings_file(*s);
    // The plain writer does not fail here. JSON has no infinity, so it puts null, and that text is
    // then refused by the reader.
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"compression_quality\": null,"), std::string::npos);
    auto reread = prv::model::read_settings_bytes(*text);
    ASSERT_FALSE(reread);
    EXPECT_EQ(reread.error().message, "invalid type: null, expected f32 at line 2 column 29");
    // The checked writer refuses the record up front, so a file that would be unreadable at the
    // next start is never produced.
    auto checked = prv::model::write_settings_file_checked(*s);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "Settings were not saved: the compression quality is not a finite number");
    AppSettings nan;
    // NaN is refused by the same check, so the rule is "finite" and not just an upper limit.
    nan.compression_quality = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(prv::model::write_settings_file_checked(nan));
    auto ok = prv::model::write_settings_file_checked(full_settings());
    ASSERT_TRUE(ok);
    // For a good record the check adds nothing to the output: both writers give the same text.
    EXPECT_EQ(*ok, *prv::model::write_settings_file(full_settings()));
}

// Paths on Linux are plain bytes, while JSON text must be valid UTF-8. A path that does not fit
// stops the write with an error, since replacing the bad bytes would store a path that points
// elsewhere.
TEST(SettingsWrite, InvalidUtf8PathStopsTheWrite) {
    AppSettings s;
    // The byte 0xFF cannot occur anywhere in UTF-8.
    s.vault.backup_path = std::filesystem::path(std::string("/backups/\xff"));
    auto text = prv::model::write_settings_file(s);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
    AppSettings h;
    BackupRecord r;
    // 0xC3 opens a two-byte sequence, but "(" is not a continuation byte, so the sequence is cut
    // short. This path sits inside a history record, which shows that nested paths are checked
    // too.
    r.original_path = std::string("\xc3(");
    h.vault.backup_history = {r};
    auto compact = prv::model::write_settings_compact(h);
    ASSERT_FALSE(compact);
    EXPECT_EQ(compact.error().message, "path contains invalid UTF-8 characters");
    // The check the writer runs first refuses the same records, and only them.
    EXPECT_FALSE(prv::model::check_vault_paths(s.vault));
    EXPECT_FALSE(prv::model::check_vault_paths(h.vault));
    // A record full of ordinary paths passes, so the check does not simply refuse everything that
    // is set.
    EXPECT_TRUE(prv::model::check_vault_paths(full_settings().vault));
}

// The report is compact JSON, and an absent file name is written as null, so both keys are there
// in either form.
TEST(SettingsRepairReportWrite, Forms) {
    // A report starts out as valid with no file name, so code that finds nothing wrong can return
    // it as it is.
    prv::model::SettingsRepairReport valid;
    EXPECT_EQ(prv::model::to_json(valid), R"({"status":"valid","backup_filename":null})");
    prv::model::SettingsRepairReport repaired{prv::model::SettingsRepairStatus::repaired, "settings.malformed.x.json"};
    EXPECT_EQ(prv::model::to_json(repaired), R"({"status":"repaired","backup_filename":"settings.malformed.x.json"})");
    EXPECT_EQ(prv::model::token(prv::model::SettingsRepairStatus::missing), "missing");
}

}  // namespace
