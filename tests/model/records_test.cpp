/*
 * Pins the JSON forms of the preset, intake, model server, saving, manifest and vault records.
 * Writers are compared as exact strings, readers through tables of accepted and refused texts with
 * their full messages. Readers that take a json::Tree report the bare error, while those that take
 * bytes parse the text themselves and add the line and column. Where a record is both written and
 * read, a round trip checks that the two sides agree.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/intake.h"
#include "model/saving.h"
#include "model/vault.h"

namespace json = prv::util::json;
namespace model = prv::model;

namespace {

TEST(PresetWrite, DefaultPreset) {
    // A preset built without arguments is not all empty: the format is jpeg, the quality 82 and
    // the sizing mode fit.
    EXPECT_EQ(model::to_json(model::Preset{}),
              R"({"id":"","label":"","maxWidth":0,"maxHeight":0,"format":"jpeg","quality":82,"targetKb":0,"renameSuffix":"",)"
              R"("sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":[],"notes":[]})");
    model::Preset p;
    p.id = "etsy";
    p.allowedFormats = {"jpeg", "png"};
    p.notes = {"a \"note\""};
    std::vector<model::Preset> list{p};
    // The element keeps the defaults for whatever was not set, and the quotes inside the note come
    // out escaped.
    EXPECT_EQ(model::to_json(std::span<const model::Preset>(list)),
              R"([{"id":"etsy","label":"","maxWidth":0,"maxHeight":0,"format":"jpeg","quality":82,"targetKb":0,"renameSuffix":"",)"
              R"("sizingMode":"fit","recommendedMinWidth":0,"recommendedMinHeight":0,"allowedFormats":["jpeg","png"],)"
              R"("notes":["a \"note\""]}])");
}

TEST(PreflightWrite, Answers) {
    std::vector<model::PreflightItem> none;
    EXPECT_EQ(model::to_json(std::span<const model::PreflightItem>(none)), "[]");
    // The first item has no issues and must still show an empty list; the second shows the
    // severity written as its token.
    std::vector<model::PreflightItem> two{
        {"/a.jpg", "a.jpg", {}},
        {"key-2", "b.png", {{model::IssueSeverity::warning, "Small photo"}}},
    };
    EXPECT_EQ(model::to_json(std::span<const model::PreflightItem>(two)),
              R"([{"path":"/a.jpg","fileName":"a.jpg","issues":[]},)"
              R"({"path":"key-2","fileName":"b.png","issues":[{"severity":"warning","message":"Small photo"}]}])");
    EXPECT_EQ(model::token(model::IssueSeverity::cannot_process), "cannot_process");
}

TEST(ImageDataRead, FormsAndRefusals) {
    // Keys may come in any order and unknown ones are skipped. The expected value is built in
    // field order, data, filename, path, which is also the order of the array form below.
    auto object = model::read_image_data(json::Tree::parse(R"({"path":"","data":"data:image/png;base64,AA","filename":"a.png","x":1})"));
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (model::ImageData{"data:image/png;base64,AA", "a.png", ""}));
    auto array = model::read_image_data(json::Tree::parse(R"(["d","f","p"])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (model::ImageData{"d", "f", "p"}));
    // Same shape as ImageData, but the third field is read from the key sourceKey.
    auto preflight = model::read_preflight_image_data(json::Tree::parse(R"({"sourceKey":"k","filename":"f","data":"d"})"));
    ASSERT_TRUE(preflight);
    EXPECT_EQ(*preflight, (model::PreflightImageData{"d", "f", "k"}));

    // None of the three fields is optional: path may be an empty string, as above, but not
    // missing. When something is missing, the first absent field in the order data, filename, path
    // is named.
    static const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"filename":"f"})", "missing field `data`"},
        {R"({"data":"d","path":"p"})", "missing field `filename`"},
        {R"({"data":"d","filename":"f"})", "missing field `path`"},
        {R"({"data":null,"filename":"f","path":""})", "invalid type: null, expected a string"},
        {R"(["d","f"])", "invalid length 2, expected struct ImageData with 3 elements"},
        {"5", "invalid type: integer `5`, expected struct ImageData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = model::read_image_data(json::Tree::parse(c.json));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
    // The list reader wants an array at the top; an object is refused whatever it holds.
    auto list = model::read_image_data_list(json::Tree::parse(R"({"a":1})"));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, "invalid type: map, expected a sequence");
    auto pre = model::read_preflight_image_data(json::Tree::parse("[]"));
    ASSERT_FALSE(pre);
    EXPECT_EQ(pre.error().message, "invalid length 0, expected struct PreflightImageData with 3 elements");
}

TEST(ModelServerRead, Responses) {
    // Unknown keys are skipped both beside the list and inside each entry, so extra details in a
    // server's answer do no harm.
    auto models = model::read_models_response_bytes(R"({"models":[{"name":"moondream","size":1},{"name":"x"}],"other":true})");
    ASSERT_TRUE(models) << models.error().message;
    ASSERT_EQ(models->models.size(), 2u);
    EXPECT_EQ(models->models[0].name, "moondream");
    // The bytes reader adds the position where the object ended: the closing brace of {} is column
    // 2. The tree reader called next gives its message without one.
    auto missing = model::read_models_response_bytes("{}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `models` at line 1 column 2");
    auto info = model::read_model_info(json::Tree::parse("[]"));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message, "invalid length 0, expected struct ModelInfo with 1 element");
    auto answer = model::read_ollama_response_bytes(R"({"response":"Use WebP","done":true})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response, "Use WebP");
    auto wrong = model::read_ollama_response(json::Tree::parse("[]"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "invalid length 0, expected struct OllamaResponse with 1 element");
}

TEST(InspectResultWrite, ElevenKeys) {
    // All eleven keys are written in every case. The bare record below shows null for the format,
    // extension, width and height that were not set, and empty strings for the texts, so whoever
    // reads the output can count on each key being there.
    model::InspectResult r;
    r.path = "/p/a.JPG";
    r.originalFilename = "a.JPG";
    r.status = model::InspectStatus::ready;
    r.detectedSupportedFormat = model::SupportedFormat::jpeg;
    r.canonicalExtension = "jpg";
    r.correctedWorkingFilename = "a.JPG";
    r.width = 10;
    r.height = 20;
    r.category = "ready";
    r.reason = "Ready";
    EXPECT_EQ(model::to_json(r),
              R"({"path":"/p/a.JPG","originalFilename":"a.JPG","status":"ready","detectedSupportedFormat":"jpeg",)"
              R"("canonicalExtension":"jpg","correctedWorkingFilename":"a.JPG","extensionMismatch":false,"width":10,"height":20,)"
              R"("category":"ready","reason":"Ready"})");
    model::InspectResult bare;
    bare.status = model::InspectStatus::unreadable;
    EXPECT_EQ(model::to_json(bare),
              R"({"path":"","originalFilename":"","status":"unreadable","detectedSupportedFormat":null,"canonicalExtension":null,)"
              R"("correctedWorkingFilename":"","extensionMismatch":false,"width":null,"height":null,"category":"","reason":""})");
    model::FolderScanResult scan;
    scan.files = {bare};
    // The counters are plain fields: three entries visited, no files visited and one listed file
    // is written as it stands, with no cross-check.
    scan.entriesVisited = 3;
    scan.category = "complete";
    EXPECT_EQ(model::to_json(scan),
              R"({"files":[)" + model::to_json(bare) +
                  R"(],"truncated":false,"entriesVisited":3,"filesVisited":0,"category":"complete","reason":"","skippedPriorExports":0})");
    EXPECT_EQ(model::canonical_extension(model::SupportedFormat::tiff), "tiff");
    EXPECT_EQ(model::token(model::SupportedFormat::avif), "avif");
}

TEST(SavingWrite, Records) {
    model::SaveResult plain{"/d/a.webp", "/d/a (1).webp", true, std::nullopt};
    // An absent verificationWarning leaves its key out instead of writing null; the next case
    // shows it appended after renamed.
    EXPECT_EQ(model::to_json(plain), R"({"requestedPath":"/d/a.webp","finalPath":"/d/a (1).webp","renamed":true})");
    model::SaveResult warned = plain;
    warned.verificationWarning = "read-back failed";
    EXPECT_EQ(model::to_json(warned),
              R"({"requestedPath":"/d/a.webp","finalPath":"/d/a (1).webp","renamed":true,"verificationWarning":"read-back failed"})");
    model::SaveError error{model::SaveErrorKind::disk_full, "write: No space left on device (os error 28)"};
    // The raw string needs its own delimiter x, because the message ends in a parenthesis followed
    // by a quote, which would close a plain raw string too early.
    EXPECT_EQ(model::to_json(error), R"x({"kind":"disk_full","message":"write: No space left on device (os error 28)"})x");
    model::ExportReport report;
    // Each outcome writes a key for the side that is set, saveResult or saveError, and leaves the
    // other out. The expected text reuses the single-record writers, so the nested form must match
    // the standalone one.
    report.outcomes.push_back({"/w/a.webp", plain, std::nullopt});
    report.outcomes.push_back({"/w/b.webp", std::nullopt, error});
    EXPECT_EQ(model::to_json(report), R"({"outcomes":[{"compressedPath":"/w/a.webp","saveResult":)" + model::to_json(plain) +
                                          R"(},{"compressedPath":"/w/b.webp","saveError":)" + model::to_json(error) +
                                          R"(}],"cleanupWarning":false})");
    EXPECT_EQ(model::to_json(model::ExportReport{}), R"({"outcomes":[],"cleanupWarning":false})");

    // The token is the text written as kind in a save error, so renaming an enumerator must not
    // change it.
    static const struct {
        model::SaveErrorKind kind;
        const char* token;
    } kinds[] = {
        {model::SaveErrorKind::permission_denied, "permission_denied"}, {model::SaveErrorKind::folder_missing, "folder_missing"},
        {model::SaveErrorKind::path_too_long, "path_too_long"},         {model::SaveErrorKind::source_missing, "source_missing"},
        {model::SaveErrorKind::integrity_failed, "integrity_failed"},   {model::SaveErrorKind::unsupported_format, "unsupported_format"},
        {model::SaveErrorKind::symlink_refused, "symlink_refused"},     {model::SaveErrorKind::staging_refused, "staging_refused"},
        {model::SaveErrorKind::cloud_placeholder, "cloud_placeholder"}, {model::SaveErrorKind::unknown, "unknown"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.token);
        EXPECT_EQ(model::token(k.kind), k.token);
    }

    std::vector<model::SaveLocation> locations{{"Downloads", "/home/u/Downloads", true, true}};
    EXPECT_EQ(model::to_json(std::span<const model::SaveLocation>(locations)),
              R"([{"label":"Downloads","path":"/home/u/Downloads","writable":true,"recommended":true}])");
    EXPECT_EQ(model::to_json(model::WriteProbeResult{true, model::ProbeCategory::writable}), R"({"writable":true,"category":"writable"})");
    EXPECT_EQ(model::to_json(model::WriteProbeResult{false, model::ProbeCategory::delete_failed}),
              R"({"writable":false,"category":"delete_failed"})");
}

TEST(ManifestWrite, Forms) {
    model::BatchManifest m;
    m.session_id = "0b8e2a4c-1d2e-4f3a-9b8c-7d6e5f4a3b2c";
    m.created_at = "2024-01-02T03:04:05.120+00:00";
    m.app_version = "1.0.15";
    // The values are set by hand: 250 of 1000 bytes gives 0.25, so the ratio is output over
    // original and smaller means better compressed. The failed entry keeps all its keys, with an
    // empty output path and hash and a ratio written as 0.0.
    model::ManifestEntry ok{"/src/a.jpg", "aa", 1000, "/w/a_compressed.webp", "bb", 250, 0.25, true, "success"};
    model::ManifestEntry failed{"/src/b.jpg", "unspecified", 10, "", "", 0, 0.0, false, "failed"};
    m.files = {ok, failed};
    EXPECT_EQ(model::to_json(m),
              R"({"session_id":"0b8e2a4c-1d2e-4f3a-9b8c-7d6e5f4a3b2c","created_at":"2024-01-02T03:04:05.120+00:00","app_version":"1.0.15",)"
              R"("files":[{"original_path":"/src/a.jpg","original_sha256":"aa","original_size_bytes":1000,"output_path":"/w/a_compressed.webp",)"
              R"("output_sha256":"bb","output_size_bytes":250,"compression_ratio":0.25,"exif_stripped":true,"status":"success"},)"
              R"({"original_path":"/src/b.jpg","original_sha256":"unspecified","original_size_bytes":10,"output_path":"",)"
              R"("output_sha256":"","output_size_bytes":0,"compression_ratio":0.0,"exif_stripped":false,"status":"failed"}]})");
    model::BatchManifest empty;
    // Pretty style indents by two blanks and puts one after the colon, yet keeps an empty list as
    // [] on the same line.
    EXPECT_EQ(model::to_json(empty, json::Style::pretty),
              "{\n  \"session_id\": \"\",\n  \"created_at\": \"\",\n  \"app_version\": \"\",\n  \"files\": []\n}");
    model::ManifestEntry widened = ok;
    // The ratio is written with the precision of a double: 7.9f has no exact binary form, and
    // widening it exposes the difference as 7.900000095367432 instead of rounding it back to 7.9.
    widened.compression_ratio = static_cast<double>(7.9f);
    json::Writer w;
    model::write_json(w, widened);
    EXPECT_NE(w.text().find(R"("compression_ratio":7.900000095367432,)"), std::string::npos);
}

TEST(ExportedPathsRead, JournalFiles) {
    // Both keys may be missing, giving version 1 and no paths, and version 2 is read without
    // complaint. A repeated key is refused. The column points at the last character read: in
    // {"version":"1"} the value ends at column 14. Text after the end of the value is refused
    // unless it is blank, and a skipped key must still hold valid JSON, as the row with the broken
    // note shows.
    static const struct {
        std::string text;
        std::uint32_t version;
        std::vector<std::string> paths;
        const char* error;  // empty: accepted
    } cases[] = {
        {"{}", 1, {}, ""},
        {"[]", 1, {}, ""},
        {R"({"version":1,"paths":["a","b"]})", 1, {"a", "b"}, ""},
        {"\n {\"paths\":[\"a\"],\"note\":{\"x\":[null]}} \n", 1, {"a"}, ""},
        {R"({"version":2})", 2, {}, ""},
        {R"([1,["x"]])", 1, {"x"}, ""},
        {R"({"paths":[],"paths":[]})", 0, {}, "duplicate field `paths` at line 1 column 19"},
        {"", 0, {}, "EOF while parsing a value at line 1 column 0"},
        {"  \n ", 0, {}, "EOF while parsing a value at line 2 column 1"},
        {"{} {}", 0, {}, "trailing characters at line 1 column 4"},
        {R"([1,[],3])", 0, {}, "trailing characters at line 1 column 7"},
        {R"({"paths":null})", 0, {}, "invalid type: null, expected a sequence at line 1 column 13"},
        {R"({"paths":["a",1]})", 0, {}, "invalid type: integer `1`, expected a string at line 1 column 15"},
        {R"({"version":null})", 0, {}, "invalid type: null, expected u32 at line 1 column 15"},
        {R"({"version":"1"})", 0, {}, R"(invalid type: string "1", expected u32 at line 1 column 14)"},
        {R"({"version":-1})", 0, {}, "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"("paths")", 0, {}, R"(invalid type: string "paths", expected struct ExportedPathsFile at line 1 column 7)"},
        {R"({"note":[1,}, "paths":[]})", 0, {}, "expected value at line 1 column 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = model::read_exported_paths_bytes(c.text);
        // Refused rows compare just the message; their version and paths are fillers.
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->version, c.version);
            EXPECT_EQ(r->paths, c.paths);
        }
    }
}

TEST(ExportedPathsWrite, RoundTrip) {
    // The second path holds a backslash and quotes, so the round trip also proves that escaping
    // and unescaping match, in compact and in pretty style.
    model::ExportedPathsFile f{1, {"/a/b.webp", "C:\\x\\\"y\".png"}};
    for (auto style : {json::Style::compact, json::Style::pretty}) {
        auto back = model::read_exported_paths_bytes(model::to_json(f, style));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, f);
    }
    EXPECT_EQ(model::to_json(model::ExportedPathsFile{}), R"({"version":1,"paths":[]})");
}

TEST(TimeRead, FormsAndRefusals) {
    // Nanoseconds beyond one second carry over: 1 s and 1500000000 ns become 2 s and 500000000 ns.
    // With the seconds at the u64 maximum, a carry overflows and gives the epoch offset message;
    // the same seconds without a carry fit the integer but are still refused, with the shorter
    // message. Unlike the records above, an unknown key is an error here, and both keys are
    // required.
    static const struct {
        const char* json;
        std::uint64_t secs;
        std::uint32_t nanos;
        const char* error;
    } cases[] = {
        {R"({"secs_since_epoch":5,"nanos_since_epoch":100})", 5, 100, ""},
        {R"({"nanos_since_epoch":100,"secs_since_epoch":5})", 5, 100, ""},
        {R"({"secs_since_epoch":1,"nanos_since_epoch":1500000000})", 2, 500000000, ""},
        {"[7,9]", 7, 9, ""},
        {R"({"secs_since_epoch":1,"nanos_since_epoch":2,"x":3})", 0, 0,
         "unknown field `x`, expected `secs_since_epoch` or `nanos_since_epoch`"},
        {R"({"secs_since_epoch":1})", 0, 0, "missing field `nanos_since_epoch`"},
        {R"({"nanos_since_epoch":1})", 0, 0, "missing field `secs_since_epoch`"},
        {"[7]", 0, 0, "invalid length 1, expected struct SystemTime"},
        {"[]", 0, 0, "invalid length 0, expected struct SystemTime"},
        {"[1,2,3]", 0, 0, "invalid length 3, expected fewer elements in array"},
        {R"("2024-01-01")", 0, 0, R"(invalid type: string "2024-01-01", expected struct SystemTime)"},
        {R"({"secs_since_epoch":-1,"nanos_since_epoch":0})", 0, 0, "invalid value: integer `-1`, expected u64"},
        {R"({"secs_since_epoch":1,"nanos_since_epoch":4294967296})", 0, 0, "invalid value: integer `4294967296`, expected u32"},
        {R"({"secs_since_epoch":18446744073709551615,"nanos_since_epoch":1000000000})", 0, 0,
         "overflow deserializing SystemTime epoch offset"},
        {R"({"secs_since_epoch":18446744073709551615,"nanos_since_epoch":0})", 0, 0, "overflow deserializing SystemTime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = model::read_time(json::Tree::parse(c.json));
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->secs_since_epoch, c.secs);
            EXPECT_EQ(r->nanos_since_epoch, c.nanos);
        }
    }
}

TEST(BackupRecordRead, FormsAndRefusals) {
    auto object = model::read_backup_record(json::Tree::parse(
        R"({"original_path":"/in/a.jpg","backup_path":"/v/a.jpg","verified_at":{"secs_since_epoch":3,"nanos_since_epoch":0},)"
        R"("method":"size","success":true})"));
    ASSERT_TRUE(object) << object.error().message;
    // In the object form the error key may be left out, which reads as no error.
    EXPECT_FALSE(object->error.has_value());
    EXPECT_EQ(object->method, model::VerificationMethod::size);
    // The array form needs all six elements, the optional error included. The method may also be
    // written as an object with one key and a null value.
    auto six = model::read_backup_record(json::Tree::parse(R"(["a","b",[1,2],{"full":null},false,"bad"])"));
    ASSERT_TRUE(six) << six.error().message;
    EXPECT_EQ(six->error, std::optional<std::string>("bad"));
    EXPECT_EQ(six->method, model::VerificationMethod::full);

    // Five elements are refused although just the optional error is lacking. A bad value is
    // reported before missing fields, so the row with the method Full names the variant, which is
    // also case-sensitive, and not the absent paths.
    static const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"(["a","b",[1,2],"size",false])", "invalid length 5, expected struct BackupRecord with 6 elements"},
        {R"({"original_path":null})", "invalid type: null, expected path string"},
        {R"({"backup_path":"b"})", "missing field `original_path`"},
        {R"({"original_path":"a","backup_path":"b","verified_at":[1,2],"method":"size"})", "missing field `success`"},
        {R"({"original_path":"a","backup_path":"b","verified_at":[1,2],"method":"size","success":true,"error":5})",
         "invalid type: integer `5`, expected a string"},
        {R"({"method":"Full"})", "unknown variant `Full`, expected one of `size`, `checksum`, `full`"},
        {"7", "invalid type: integer `7`, expected struct BackupRecord"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = model::read_backup_record(json::Tree::parse(c.json));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST(VaultConfigRead, SetAsideRules) {
    // An unknown key is skipped and each missing key takes its default, so this object equals a
    // fresh VaultConfig, whose method is checksum.
    auto defaults = model::read_vault_config(json::Tree::parse(R"({"theme":"x"})"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, model::VaultConfig{});
    EXPECT_EQ(defaults->verification_method, model::VerificationMethod::checksum);
    // Set-aside entries refuse an over-long array form with the sequence text.
    auto long_record = model::read_vault_config(json::Tree::parse(R"({"backup_history":[["a","b",[1,2],"size",false,null,1]]})"));
    ASSERT_FALSE(long_record);
    EXPECT_EQ(long_record.error().message, "invalid length 7, expected 6 elements in sequence");
    // The same three-element time, read directly by read_time, is refused with "expected fewer
    // elements in array"; inside the config the wording differs, and both wordings are pinned.
    auto long_time = model::read_vault_config(json::Tree::parse(R"({"last_verified":[1,2,3]})"));
    ASSERT_FALSE(long_time);
    EXPECT_EQ(long_time.error().message, "invalid length 3, expected 2 elements in sequence");
}

TEST(VaultConfigWrite, RoundTrip) {
    model::VaultConfig c;
    c.vault_enabled = true;
    c.backup_path = "/v";
    c.verification_method = model::VerificationMethod::size;
    c.last_verified = model::SystemTime{10, 200};
    model::BackupRecord r;
    r.original_path = "/in/a b.jpg";
    r.backup_path = "/v/a b (1).jpg";
    r.verified_at = {11, 300};
    r.method = model::VerificationMethod::full;
    r.error = "x";
    // The record appears twice so that the list needs a separator and the reader has to handle
    // more than one entry.
    c.backup_history = {r, r};
    json::Writer w;
    // write_vault_keys writes just the keys, so the caller must open the object before it and
    // close it afterwards; without that the text would not parse below.
    w.begin_object();
    ASSERT_TRUE(model::write_vault_keys(w, c));
    w.end_object();
    // Searching backwards from position 0 can match nowhere but at the very start, so this is a
    // test for a prefix: it fixes the order of the first keys and leaves the history entries to
    // the read-back.
    EXPECT_EQ(w.text().rfind(R"({"vault_enabled":true,"backup_path":"/v","verification_method":"size",)"
                             R"("last_verified":{"secs_since_epoch":10,"nanos_since_epoch":200},"backup_history":[{)",
                             0),
              0u);
    auto back = model::read_vault_config(json::Tree::parse(w.text()));
    ASSERT_TRUE(back) << back.error().message;
    // Covers what the prefix test leaves open: both history records, with their times, method and
    // error, must come back equal.
    EXPECT_EQ(*back, c);
}

}  // namespace
