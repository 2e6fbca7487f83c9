/*
 * Checks the path helpers: splitting and cleaning file names, telling media kinds by extension,
 * deciding whether a path lies inside a show folder, choosing a free name under "media" and
 * reading a file whole. The name checks are tables of plain texts, while the folder, naming and
 * reading checks work on real files and links in a temporary folder, because their answers depend
 * on what is on disk. Refusal shows as an empty path or false, depending on the helper.
 */
#include "app/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "temp_dir.h"

namespace vh {
namespace {
namespace fs = std::filesystem;

// Makes the missing parent folders first, since ofstream does not create them and would fail
// without a word. An existing file is emptied and rewritten.
void touch(const fs::path& p, const std::string& bytes = {}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(FileNamePart, AfterTheLastSlashOfEitherKind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"media/clip.mov", "clip.mov"}, {"C:\\Shows\\a b.wav", "a b.wav"}, {"mixed\\dir/x.png", "x.png"},
        {"plain.mov", "plain.mov"},     {"", ""},                           {"ends/", ""},
        {"/", ""},                      {"\\", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(file_name_part(path), name) << path;
}

TEST(SafeFileName, ReplacesTrimsAndFallsBack) {
    // In "  My: Show?. . " the colon and question mark become dashes and the outer spaces and
    // trailing dots go, leaving "My- Show-". When trimming leaves nothing, the name is "Show". The
    // control character case passes its length, 20, and splits the literal after \x7f, because the
    // following "f" would otherwise be read as another hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My: Show?. . ", "My- Show-"},
        {" . .. ", "Show"},
        {"", "Show"},
        {".hidden", ".hidden"},
        {std::string("a\tb/c\\d|e\x7f" "f\"g*h<i>j\x01", 20), "a-b-c-d-e-f-g-h-i-j-"},
        {"Caf\xc3\xa9 \xe2\x80\x94 Act 1", "Caf\xc3\xa9 \xe2\x80\x94 Act 1"},
        {"..", "Show"},
        {"../../etc", "..-..-etc"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(safe_file_name(in), want) << in;
}

TEST(MediaKind, ByExtensionAlone) {
    // The last dot decides, so "a.tar.mp3" is sound. A leading dot starts a name and not an
    // extension, which leaves ".wav" without a kind, and a dot in a folder's name does not count.
    const std::vector<std::pair<std::string, MediaKind>> cases = {
        {"/x/Clip.MOV", MediaKind::video}, {"a.Wave", MediaKind::sound},
        {"noext", MediaKind::none},         {".wav", MediaKind::none},
        {"x.tiff", MediaKind::none},        {"pic.JPEG", MediaKind::still},
        {"a.tar.mp3", MediaKind::sound},    {"folder.wav/", MediaKind::none},
        {"clip.m\xc3\xb6v", MediaKind::none}, {"sounds.d/take", MediaKind::none},
        {"x.webm", MediaKind::video},       {"x.tga", MediaKind::still},
        {"", MediaKind::none},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(static_cast<int>(media_kind_of(in)), static_cast<int>(want)) << in;
}

TEST(FileNameOf, LastComponent) {
    EXPECT_EQ(file_name_of("/shows/a/b.wav"), "b.wav");
    EXPECT_EQ(file_name_of("b.wav"), "b.wav");
    EXPECT_EQ(file_name_of("a/b/"), "");
    EXPECT_EQ(file_name_of(""), "");
    // The explicit length keeps the NUL and the "c" in the string; without it the constructor
    // would stop at the NUL and the case would test nothing new.
    EXPECT_EQ(file_name_of(std::string("a/b.wav\0c", 9)), "b.wav") << "a text ends at NUL";
}

TEST(RelativeInside, ResolvesLinksAndRefusesWhatIsOutside) {
    test::TempDir tmp("vh-paths");
    const fs::path show = tmp.path / "show";
    touch(show / "media" / "a.wav");
    touch(tmp.path / "other" / "a.wav");
    // The two links point opposite ways: "link" leads into the show from outside, and "out" leads
    // from inside the show to a folder beside it. Comparing the path texts alone would get both
    // wrong.
    fs::create_directory_symlink(show, tmp.path / "link");
    fs::create_directory_symlink(tmp.path / "other", show / "out");

    EXPECT_EQ(relative_inside(show / "media" / "a.wav", show), fs::path("media/a.wav"));
    EXPECT_EQ(relative_inside(show / "media" / "new.wav", show), fs::path("media/new.wav"))
        << "a missing file inside still lies inside";
    EXPECT_EQ(relative_inside(tmp.path / "link" / "media" / "a.wav", show),
              fs::path("media/a.wav"));
    EXPECT_EQ(relative_inside(show / "media" / "a.wav", show.string() + "/"),
              fs::path("media/a.wav"));

    // The show folder itself counts as outside, because no relative path to a file is left for it.
    for (const fs::path& outside :
         {show, tmp.path / "other" / "a.wav", show / "media" / ".." / ".." / "other" / "a.wav",
          show / "out" / "a.wav", tmp.path}) {
        EXPECT_TRUE(relative_inside(outside, show).empty()) << outside;
    }
    EXPECT_TRUE(relative_inside(show / "media" / "a.wav", fs::path()).empty());
    EXPECT_TRUE(relative_inside(fs::path(), show).empty());
}

TEST(StoredPathText, RelativeInsideAbsoluteOutside) {
    test::TempDir tmp("vh-paths");
    const fs::path show = tmp.path / "show";
    touch(show / "media" / "a.wav");
    touch(tmp.path / "other" / "a.wav");

    EXPECT_EQ(stored_path_text(show / "media" / "a.wav", show), "media/a.wav");
    EXPECT_EQ(stored_path_text(tmp.path / "other" / "a.wav", show),
              (tmp.path / "other" / "a.wav").string());
    // "gone" does not exist, so ".." has to be folded in the text: gone/x/../b.wav is stored as
    // gone/b.wav.
    EXPECT_EQ(stored_path_text(tmp.path / "gone" / "x" / ".." / "b.wav", show),
              (tmp.path / "gone" / "b.wav").string());
    EXPECT_EQ(stored_path_text(fs::path(), show), "");
}

TEST(IsInsideFolder, RelativeTextsMustNotClimbOut) {
    test::TempDir tmp("vh-paths");
    const fs::path show = tmp.path / "show";
    touch(show / "media" / "a.wav");
    const std::string inside_abs = (show / "media" / "a.wav").string();
    const std::string outside_abs = (tmp.path / "a.wav").string();

    // Relative texts are judged by where they end up from the folder: "media/../a.wav" ends at
    // a.wav and is accepted, "media/.." ends at the folder itself and is refused, and
    // "media/../../a.wav" climbs out. The file need not exist.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"media/a.wav", true},
        {"media/missing.wav", true},
        {"./a.wav", true},
        {"media/../a.wav", true},
        {"", false},
        {"../a.wav", false},
        {"media/../../a.wav", false},
        {"../../etc/passwd", false},
        {".", false},
        {"media/..", false},
        {inside_abs, true},
        {outside_abs, false},
        {show.string() + "/media/../../a.wav", false},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(is_inside_folder(text, show), want) << text;
    EXPECT_TRUE(is_inside_folder("media/a.wav", "/any/base"));
    EXPECT_FALSE(is_inside_folder("media/a.wav", fs::path()));
}

TEST(UniqueMediaPath, NumbersPastTakenNames) {
    test::TempDir tmp("vh-paths");
    const fs::path show = tmp.path / "show";
    const fs::path media = show / "media";

    EXPECT_EQ(unique_media_path(show, "/take/clip.mov"), media / "clip.mov") << "no media folder yet";

    // Numbering starts at 2 and takes the first gap: with "clip.mov" and "clip 2.mov" present, the
    // next name is "clip 3.mov".
    touch(media / "clip.mov");
    touch(media / "clip 2.mov");
    EXPECT_EQ(unique_media_path(show, "/take/clip.mov"), media / "clip 3.mov");

    // fs::exists() follows links and reports false for this one, so a check built on it alone
    // would hand out the taken name.
    fs::create_symlink(tmp.path / "nowhere", media / "clip 3.mov");
    EXPECT_EQ(unique_media_path(show, "/take/clip.mov"), media / "clip 4.mov")
        << "a dangling link is in the way too";

    // A folder occupies a name just as a file does.
    fs::create_directory(media / ".cue");
    EXPECT_EQ(unique_media_path(show, "/take/.cue"), media / ".cue 2") << "leading dot: no extension";
    touch(media / "take.tar.gz");
    EXPECT_EQ(unique_media_path(show, "take.tar.gz"), media / "take.tar 2.gz");

    EXPECT_TRUE(unique_media_path(show, "/take/").empty());
}

TEST(UniqueMediaPath, NeverHandsOutATakenName) {
    test::TempDir tmp("vh-paths");
    const fs::path media = tmp.path / "media";
    fs::create_directories(media);
    touch(media / "x.wav");
    // Together with x.wav this takes every name up to "x 9999.wav". The helper must then give up
    // with an empty path, not go on to 10000 or return a name in use.
    for (int n = 2; n <= 9999; ++n) touch(media / ("x " + std::to_string(n) + ".wav"));
    EXPECT_TRUE(unique_media_path(tmp.path, "x.wav").empty());
}

TEST(ReadFileText, WholeFileOrUntouched) {
    test::TempDir tmp("vh-paths");
    // The length, 8, carries the bytes past the NUL. CR LF, NUL and 0xff would show text-mode
    // conversion, a cut at NUL or a character check.
    const std::string bytes("a\r\nb\0c\xff\n", 8);
    touch(tmp.path / "f.bin", bytes);
    touch(tmp.path / "empty");

    std::string out = "old";
    ASSERT_TRUE(read_file_text(tmp.path / "f.bin", out));
    EXPECT_EQ(out, bytes);
    ASSERT_TRUE(read_file_text(tmp.path / "empty", out));
    EXPECT_EQ(out, "");

    // Opening a FIFO without a writer normally blocks, and /dev/zero never ends, so a reader that
    // accepted either one would hang or fill memory instead of returning false.
    ASSERT_EQ(::mkfifo((tmp.path / "fifo").c_str(), 0600), 0);
    for (const fs::path& bad : {tmp.path / "missing", tmp.path, tmp.path / "fifo",
                                fs::path("/dev/zero")}) {
        // Reset for each path, so that a failed read that cleared or partly filled the text is
        // noticed.
        out = "old";
        EXPECT_FALSE(read_file_text(bad, out)) << bad;
        EXPECT_EQ(out, "old") << bad;
    }
}

}  // namespace
}  // namespace vh
