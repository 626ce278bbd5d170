/*
 * Checks how failures during saving become a kind and a message, and how an output format is read
 * from a path. The same OS error can mean different things for the destination and for the source,
 * so there is one classifier per side and the table runs every code through both. The message is
 * the caller's step label followed by the error text.
 */
#include "saving/save_errors.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace prv::saving {
namespace {

using model::SaveErrorKind;

// The sides differ in two groups. A missing path is folder_missing at the destination but
// source_missing at the source. Codes for an absent device or an unreachable network mean
// folder_missing at the destination and stay unknown at the source. For the remaining rows, both
// sides agree, and 0 is unknown.
TEST(SaveErrors, KindsBySideAndErrno) {
    static const struct {
        int error;
        SaveErrorKind destination;
        SaveErrorKind source;
    } cases[] = {
        {ENOENT, SaveErrorKind::folder_missing, SaveErrorKind::source_missing},
        {ENOTDIR, SaveErrorKind::folder_missing, SaveErrorKind::source_missing},
        {EACCES, SaveErrorKind::permission_denied, SaveErrorKind::permission_denied},
        {EPERM, SaveErrorKind::permission_denied, SaveErrorKind::permission_denied},
        {EROFS, SaveErrorKind::permission_denied, SaveErrorKind::permission_denied},
        {ENOSPC, SaveErrorKind::disk_full, SaveErrorKind::disk_full},
        {EDQUOT, SaveErrorKind::disk_full, SaveErrorKind::disk_full},
        {ENAMETOOLONG, SaveErrorKind::path_too_long, SaveErrorKind::path_too_long},
        {ENOMEDIUM, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ENODEV, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ENXIO, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ESTALE, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ENOTCONN, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {EHOSTDOWN, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {EHOSTUNREACH, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ENETDOWN, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ENETUNREACH, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {ETIMEDOUT, SaveErrorKind::folder_missing, SaveErrorKind::unknown},
        {EIO, SaveErrorKind::unknown, SaveErrorKind::unknown},
        {EEXIST, SaveErrorKind::unknown, SaveErrorKind::unknown},
        {EISDIR, SaveErrorKind::unknown, SaveErrorKind::unknown},
        {ELOOP, SaveErrorKind::unknown, SaveErrorKind::unknown},
        {0, SaveErrorKind::unknown, SaveErrorKind::unknown},
    };
    for (const auto& c : cases) {
        // The row is traced by its errno number, since the table has no names.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(classify_destination_error("step", c.error).kind, c.destination);
        EXPECT_EQ(classify_source_error("step", c.error).kind, c.source);
    }
}

TEST(SaveErrors, MessageIsTheLabelAndTheErrorText) {
    EXPECT_EQ(classify_source_error("open staged output", ENOENT),
              (model::SaveError{SaveErrorKind::source_missing, "open staged output: No such file or directory (os error 2)"}));
    // An Error brings its own text, which is kept as it is after the label, with no second OS
    // description added. Its code EACCES serves to choose the kind.
    EXPECT_EQ(classify_destination_error("create tempfile", Error("Permission denied (os error 13) at path \"/x\"", EACCES)),
              (model::SaveError{SaveErrorKind::permission_denied,
                                "create tempfile: Permission denied (os error 13) at path \"/x\""}));
    // An error without an OS code.
    EXPECT_EQ(classify_destination_error("create tempfile", Error("too many temporary files exist at path \"/d\"")),
              (model::SaveError{SaveErrorKind::unknown, "create tempfile: too many temporary files exist at path \"/d\""}));
}

// Only the last extension counts, in any letter case, so x.tar.png is PNG. A name that merely
// starts with a dot, as .webp does, has no extension.
TEST(SaveErrors, OutputFormatFromPath) {
    static const struct {
        const char* path;
        std::optional<model::OutputFormat> format;
        // Null where a format is expected, and read only in the failure branch. The message gives
        // the extension in lower case, GIF as gif, and nothing after the colon when there is no
        // extension or it is not valid UTF-8.
        const char* message;
    } cases[] = {
        {"/o/IMG_0001.JPG", model::OutputFormat::jpeg, nullptr},
        {"/o/a.jpeg", model::OutputFormat::jpeg, nullptr},
        {"/o/photo.Webp", model::OutputFormat::webp, nullptr},
        {"/o/x.tar.png", model::OutputFormat::png, nullptr},
        {"/o/scan.tiff", std::nullopt, "Unsupported format: tiff"},
        {"/o/photo.GIF", std::nullopt, "Unsupported format: gif"},
        {"/o/noext", std::nullopt, "Unsupported format: "},
        {"/o/.webp", std::nullopt, "Unsupported format: "},
        {"/o/ends.", std::nullopt, "Unsupported format: "},
        {"/o/..", std::nullopt, "Unsupported format: "},
        {"/o/bad.\xFF", std::nullopt, "Unsupported format: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto format = output_format_from_path(c.path);
        // The optional decides which half of the row applies: the format or the error.
        if (c.format) {
            ASSERT_TRUE(format);
            EXPECT_EQ(*format, *c.format);
        } else {
            ASSERT_FALSE(format);
            EXPECT_EQ(format.error(), (model::SaveError{SaveErrorKind::unsupported_format, c.message}));
        }
    }
}

}  // namespace
}  // namespace prv::saving
