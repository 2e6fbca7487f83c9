// The library's listing of a folder, its order, filter and size texts, and the table's
// selection gestures and drag contents.
#include "media/library/library_listing.h"
#include "tests/media/library/library_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vh::listing_test {
namespace {
namespace fs = std::filesystem;

// Builds small real folders under the temp directory and checks what list_library_folder returns
// for them, then checks the filter, size and click functions on values in memory. ListingFolder
// names its folder after the process and the running test, so tests running side by side do not
// share one, and deletes it when the test ends. relative_paths flattens entries to strings, so
// that one comparison covers both content and order. The selection test is one running sequence:
// sel and anchor carry over from click to click, so its steps cannot be reordered.
struct ListingFolder {
    fs::path root;
    ListingFolder() {
        root = fs::temp_directory_path() / ("vh-listing-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~ListingFolder() {
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void file(const std::string& relative, const std::string& bytes = "x") const {
        fs::create_directories((root / relative).parent_path());
        test::put_text(root / relative, bytes);
    }
};

std::vector<std::string> relative_paths(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> out;
    for (const LibraryEntry& e : entries) out.push_back(e.folder.empty() ? e.name : e.folder + "/" + e.name);
    return out;
}

TEST(LibraryListing, EntryOrderAndWhatIsPassedOver) {
    ListingFolder dir;
    // Thirteen files go in and eight come out. notes.txt is no media file, two paths have a part
    // starting with a dot, the lower-case playback folder is skipped while Playback is not, and
    // A/B/C/D lies one folder deeper than the deepest one listed.
    for (const char* f : {"apple.mov", "Zoo.mov", "sub/b.mov", "B.wav", "a.wav", "notes.txt", ".notes.wav",
                          ".cache/x.mov", "playback/0123/x.mov", "Playback/y.mov", "A/B/C/x.mov", "A/B/C/D/x.mov",
                          "pic.PNG"})
        dir.file(f, "12345");
    const auto entries = list_library_folder(dir.root.string());
    // Files of the top folder come before those of subfolders, and names sort by byte, so capitals
    // lead: B, Zoo, a, apple, pic.
    EXPECT_EQ(relative_paths(entries), (std::vector<std::string>{"B.wav", "Zoo.mov", "a.wav", "apple.mov", "pic.PNG",
                                                                 "A/B/C/x.mov", "Playback/y.mov", "sub/b.mov"}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].path, (dir.root / "B.wav").string());
    EXPECT_EQ(entries[0].kind, 1);
    EXPECT_EQ(entries[1].kind, 2);
    EXPECT_EQ(entries[4].kind, 3);
    EXPECT_EQ(entries[0].size, 5u);
    // A folder that is not there lists as nothing.
    EXPECT_TRUE(list_library_folder((dir.root / "gone").string()).empty());
}

TEST(LibraryListing, AtMostFiveThousandAndAStopEndsTheWalk) {
    ListingFolder dir;
    for (int i = 0; i < 7000; ++i) {
        // Empty files: the listing only needs their names.
        std::FILE* f = std::fopen((dir.root / ("clip" + std::to_string(i) + ".mov")).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const auto entries = list_library_folder(dir.root.string());
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), library_entry_before));
    // The flag is already set when the walk starts, so nothing is gathered.
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(list_library_folder(dir.root.string(), &stop).empty());
}

TEST(LibraryListing, FilterAndSizes) {
    // An empty filter matches any text, and a filter longer than its text matches none.
    const struct {
        const char* text;
        const char* filter;
        bool found;
    } filters[] = {{"intro_clip.mov", "CLIP", true}, {"Clips/a", "CLIP", true},   {"intro.mov", "CLIP", false},
                   {"anything", "", true},           {"end.MOV", "mov", true},    {"mo", "mov", false},
                   {"", "a", false},                 {"\xc3\x89t\xc3\xa9.wav", "\xc3\x89T", true},
                   {"\xc3\x89t\xc3\xa9.wav", "\xc3\xa9t\xc3\xa9", false}};  // only ASCII letters fold
    for (const auto& f : filters) EXPECT_EQ(contains_ignoring_case(f.text, f.filter), f.found) << f.text << " / " << f.filter;
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Units are powers of 1024 with rounding: 500 / 1024 is 0.49, shown as 0, and 1000000 / 1024
    // is 976.56, shown as 977. GB has one decimal, the smaller units none.
    for (const Case c : {Case{0, "0 KB"}, Case{500, "0 KB"}, Case{1000000, "977 KB"}, Case{1048576, "1 MB"},
                         Case{1073741824, "1.0 GB"}})
        EXPECT_EQ(binary_size_text(c.bytes), c.text) << c.bytes;
}

TEST(LibraryListing, SelectionGesturesAndDrags) {
    std::vector<std::string> rows;
    for (int i = 0; i < 10; ++i) rows.push_back("r" + std::to_string(i));
    std::set<std::string> sel;
    std::string anchor;
    // A Shift-click before any plain click acts as one.
    library_click(rows, sel, anchor, "r5", false, true);
    EXPECT_EQ(sel, (std::set<std::string>{"r5"}));
    EXPECT_EQ(anchor, "r5");
    library_click(rows, sel, anchor, "r3", false, false);
    // The range replaces the selection but leaves the anchor on r3, which is why the next
    // Shift-click, on r1, selects r1 to r3.
    library_click(rows, sel, anchor, "r7", false, true);
    EXPECT_EQ(sel, (std::set<std::string>{"r3", "r4", "r5", "r6", "r7"}));
    EXPECT_EQ(anchor, "r3");
    library_click(rows, sel, anchor, "r1", false, true);
    EXPECT_EQ(sel, (std::set<std::string>{"r1", "r2", "r3"})) << "backwards from the anchor";
    // Ctrl on a selected row deselects it and anchors there.
    library_click(rows, sel, anchor, "r2", true, false);
    EXPECT_EQ(sel, (std::set<std::string>{"r1", "r3"}));
    EXPECT_EQ(anchor, "r2");
    library_click(rows, sel, anchor, "r9", true, false);
    EXPECT_EQ(sel, (std::set<std::string>{"r1", "r3", "r9"}));
    // Drags: a selected row carries the selection in table order, the others only themselves.
    EXPECT_EQ(library_dragged(rows, sel, "r9"), (std::vector<std::string>{"r1", "r3", "r9"}));
    EXPECT_EQ(library_dragged(rows, sel, "r4"), (std::vector<std::string>{"r4"}));
    // r1 is still selected but hidden by the filter, so the drag leaves it out.
    const std::vector<std::string> filtered{"r3", "r9"};
    EXPECT_EQ(library_dragged(filtered, sel, "r3"), (std::vector<std::string>{"r3", "r9"})) << "only rows shown";
    // An anchor the filter hides: just this row.
    anchor = "r1";
    library_click(filtered, sel, anchor, "r9", false, true);
    EXPECT_EQ(sel, (std::set<std::string>{"r9"}));
}

}  // namespace
}  // namespace vh::listing_test
