// The fixture library service: its three sources and their precedence, search, modes, the
// user file, and the official list read on a loader thread.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/log.h"
#include "tracking/service/fixture_library.h"

namespace vh {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Owns one directory under the system temp path for the life of the object. Tests declare it
// before any library that uses paths inside it, so it is destroyed after that library.
struct Folder {
    fs::path path;
    Folder() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("vh-fixture-library-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~Folder() {
        // The error_code overloads report failure without throwing, which matters in a destructor:
        // a cleanup problem must not end the test program.
        std::error_code ec;
        // Owner rights on the folder come back first, since without them its entries could not be
        // listed or removed. Only the folder itself is changed, not what lies in it.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

// Replaces the whole file. A stream does not create directories, so the parent must already exist.
// Binary mode keeps the bytes as given, which lets tests compare file contents exactly.
void write(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, not an
// error.
std::string read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An empty maker leaves the "manufacturer" key out altogether, so tests can cover definitions that
// have none. "modes" is always written, as an empty list by default, and therefore shows up in the
// exact JSON texts expected further down.
json definition(const std::string& name, const std::string& maker = "", json modes = json::array()) {
    json d = {{"name", name}, {"modes", modes}};
    if (!maker.empty()) d["manufacturer"] = maker;
    return d;
}

// Wraps the definitions in the file format that the official list, the user file and the show's
// text share in these tests. Entries are not checked, so a test can pass a bare number or an empty
// object to see it dropped.
std::string library_text(std::initializer_list<json> definitions) {
    return json({{"schema", 1}, {"fixtures", json(definitions)}}).dump();
}

// Returns the log lines after a sequence mark as "LEVEL message", keeping one category so that
// other parts' logging cannot disturb exact comparisons. Take the mark before the action under
// test.
std::vector<std::string> log_since(std::uint64_t after) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(after, entries);
    std::vector<std::string> out;
    for (const LogEntry& e : entries)
        if (e.category == "Tindrel") out.push_back(std::string(log_level_word(e.level)) + " " + e.message);
    return out;
}

// Polls every 5 ms for up to 3000 rounds, so about 15 seconds, before failing. The ASSERT returns
// from this helper only; the calling test is marked failed but runs on.
void wait_loaded(FixtureLibrary& library) {
    for (int i = 0; i < 3000 && library.loading(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(library.loading());
}

TEST(FixtureLibraryLoad, OfficialListMessages) {
    Folder folder;
    const fs::path official = folder.path / "tindrel-fixtures.json";
    // Each case must give exactly one log line and the stated number of search hits. In "read",
    // five entries yield 2: A and B count, the second A is a duplicate, and the number 5 and the
    // empty name are dropped.
    const struct {
        const char* what;
        std::string text;  // empty: no file
        std::string message;
        std::size_t found;
    } cases[] = {
        {"missing", "", "WARN  Tindrel's fixture library was not found beside the program (" + official.string() +
                            "); only imported fixtures and the show's own are available.", 0},
        {"not JSON", "{oops", "WARN  Tindrel's fixture library could not be read: ", 0},
        {"no list", "{\"schema\": 1}", "WARN  Tindrel's fixture library could not be read: no \"fixtures\" list", 0},
        {"read", library_text({definition("A"), definition("B"), definition("A"), json(5), definition("")}),
         "info  Fixture library: 2 fixtures.", 2},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(official, ec);
        if (!c.text.empty()) write(official, c.text);
        FixtureLibrary library;
        // Taken before load_user, because the loader thread may log at any moment after that call.
        const std::uint64_t mark = latest_log_sequence();
        library.load_user(official, {});
        wait_loaded(library);
        const auto lines = log_since(mark);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        // rfind with position 0 can match only at the start, so this is a prefix test. It leaves
        // the JSON parser's own wording, which follows the colon, unpinned.
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << c.what << ": " << lines[0];
        EXPECT_EQ(library.search("", 100).size(), c.found) << c.what;
    }
}

// The shipped list beside the program: every definition is usable for aiming.
TEST(FixtureLibraryLoad, TheShippedListIsBesideTheProgram) {
    const fs::path shipped = fs::path(VH_BINARY_DIR) / "assets" / "tindrel-fixtures.json";
    ASSERT_TRUE(fs::exists(shipped)) << "the build puts assets/ beside vanehost";
    FixtureLibrary library;
    const std::uint64_t mark = latest_log_sequence();
    library.load_user(shipped, {});
    wait_loaded(library);
    // The limit has to stay at or above the number of shipped fixtures: the count in the log line
    // is compared with the number of hits, and a cut-off search would make them differ.
    const auto hits = library.search("", 1000);
    ASSERT_GE(hits.size(), 3u);
    EXPECT_EQ(log_since(mark), std::vector<std::string>{"info  Fixture library: " + std::to_string(hits.size()) + " fixtures."});
    for (const LibraryHit& hit : hits) {
        EXPECT_EQ(hit.source, "official");
        const auto modes = library.modes(hit.name);
        EXPECT_FALSE(modes.empty()) << hit.name;
        for (const LibraryMode& m : modes) {
            EXPECT_TRUE(m.has_pan && m.has_tilt && m.has_dimmer) << hit.name << " " << m.name;
            EXPECT_GT(m.channel_span, 0) << hit.name << " " << m.name;
        }
    }
}

TEST(FixtureLibraryLoad, UserFileReadAtOnceAndBadOnesWarned) {
    Folder folder;
    const fs::path user = folder.path / "tindrel-fixtures-user.json";
    {
        write(user, library_text({definition("Mine [User]")}));
        FixtureLibrary library;
        // There is deliberately no wait_loaded before the next check: the user file is read inside
        // load_user itself, and only the official list is left to the loader thread.
        library.load_user(folder.path / "none.json", user);
        EXPECT_FALSE(library.definition_json("Mine [User]").empty()) << "read before load_user returns";
    }
    write(user, "[1, 2");
    FixtureLibrary library;
    const std::uint64_t mark = latest_log_sequence();
    library.load_user(folder.path / "none.json", user);
    wait_loaded(library);
    const auto lines = log_since(mark);
    // One warning is for the broken user file and one for the missing official list. The user
    // file's comes first because it is read before load_user returns.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("WARN  This computer's imported fixtures (" + user.string() + ") could not be read: ", 0), 0u)
        << lines[0];
    EXPECT_TRUE(library.search("", 10).empty());
    // A second start-up waits for the first loader and reads again.
    write(folder.path / "official.json", library_text({definition("Late")}));
    library.load_user(folder.path / "official.json", user);
    wait_loaded(library);
    EXPECT_EQ(library.search("late", 10).size(), 1u);
}

// Gives each test a library with three official definitions already loaded and a user file path
// whose "settings" folder does not exist yet, so the first save_user has to create it.
class Library : public ::testing::Test {
protected:
    // MAC Aura carries the mode cases: "Std" has a span and all three attributes, "Slow" has an
    // attribute that merely mentions pan and tilt, and "Bare" has neither span nor functions.
    // Waiting for the loader here also keeps its log line out of marks the tests take later.
    void SetUp() override {
        write(folder.path / "official.json",
              library_text({definition("MAC Aura", "Maker One",
                                       {{{"name", "Std"},
                                         {"channel_span", 14},
                                         {"functions",
                                          {{{"attribute", "Pan"}}, {{"attribute", "Tilt"}}, {{"attribute", "Dimmer"}}}}},
                                        {{"name", "Slow"}, {"functions", {{{"attribute", "Pan/Tilt Speed"}}}}},
                                        {{"name", "Bare"}}}),
                            definition("Spot", "Official maker"), definition("Wash", "Acme")}));
        library.load_user(folder.path / "official.json", folder.path / "settings" / "tindrel-fixtures-user.json");
        wait_loaded(library);
    }

    // Flattens each hit to "name/source/manufacturer" so that order, source and maker are checked
    // in one comparison. A hit without a maker ends in a slash, as in "Odd/show/".
    std::vector<std::string> names(const std::vector<LibraryHit>& hits) {
        std::vector<std::string> out;
        for (const LibraryHit& h : hits) out.push_back(h.name + "/" + h.source + "/" + h.manufacturer);
        return out;
    }

    // Members are destroyed in reverse order, so keeping the folder above the library means the
    // library is gone before its files are removed.
    Folder folder;
    FixtureLibrary library;
};

// A definition from a higher source hides the one of the same name as a whole: the search gives
// one hit, not two, and modes come from the winner. The official Spot has no modes, so finding
// "Only" proves the show's was used.
TEST_F(Library, TheShowWinsThenThisComputerThenTheOfficialList) {
    library.set_show_definitions(library_text({definition("Spot", "Show maker", {{{"name", "Only"}}})}));
    EXPECT_EQ(json::parse(library.definition_json("Spot"))["manufacturer"], "Show maker");
    ASSERT_EQ(library.modes("Spot").size(), 1u);
    EXPECT_EQ(library.modes("Spot")[0].name, "Only");
    EXPECT_EQ(names(library.search("spot", 10)), std::vector<std::string>{"Spot/show/Show maker"});
    std::string error;
    // save_user returns how many definitions this import brought in, or -1 on failure with the
    // reason in error.
    ASSERT_EQ(library.save_user(library_text({definition("Wash", "Imported")}), error), 1) << error;
    EXPECT_EQ(names(library.search("wash", 10)), std::vector<std::string>{"Wash/user/Imported"});
    EXPECT_EQ(library.definition_json("Nothing"), "");
    EXPECT_EQ(library.definition_json("spot"), "") << "names are case-sensitive";
    EXPECT_EQ(library.definition_json("Wash"),
              "{\"manufacturer\":\"Imported\",\"modes\":[],\"name\":\"Wash\",\"source\":\"user\"}")
        << "compact, keys sorted";
}

// Words are split at any whitespace, tabs included, and every word must be found in the name or
// maker: "aura zzz" finds nothing although "aura" alone would. A blank query matches everything,
// in name order.
TEST_F(Library, SearchWordsInAnyOrderAndCase) {
    EXPECT_EQ(names(library.search("aura mac", 10)), std::vector<std::string>{"MAC Aura/official/Maker One"});
    EXPECT_EQ(names(library.search("  AURA\tMaC ", 10)), std::vector<std::string>{"MAC Aura/official/Maker One"});
    EXPECT_EQ(names(library.search("acme", 10)), std::vector<std::string>{"Wash/official/Acme"}) << "the maker matches";
    EXPECT_EQ(names(library.search("   ", 10)), (std::vector<std::string>{"MAC Aura/official/Maker One",
                                                                         "Spot/official/Official maker", "Wash/official/Acme"}));
    EXPECT_EQ(library.search("", 2).size(), 2u);
    EXPECT_TRUE(library.search("aura zzz", 10).empty());
    EXPECT_EQ(library.search("spot", 10)[0].manufacturer, "Official maker");
}

// Checks that hits are sorted before the limit cuts them: with 250 matches and a limit of 200, the
// result must be Beam 000 to Beam 199, whatever order they were given in.
TEST_F(Library, TwoHundredOfTwoHundredAndFiftyInByteOrder) {
    json fixtures = json::array();
    std::vector<std::string> expected;
    for (int i = 0; i < 250; ++i) {
        char name[32];
        // 7 and 250 share no factor, so i * 7 % 250 gives each number from 0 to 249 once: 0, 7,
        // 14, and at i = 36, 252 % 250 = 2. The zero padding makes byte order equal to number
        // order.
        std::snprintf(name, sizeof name, "Beam %03d", (i * 7) % 250);  // given out of order
        fixtures.push_back(definition(name));
    }
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Beam %03d", i);
        expected.push_back(name);
    }
    library.set_show_definitions(json({{"fixtures", fixtures}}).dump());
    const auto hits = library.search("beam", 200);
    ASSERT_EQ(hits.size(), 200u);
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].name, expected[i]);
}

TEST_F(Library, ModesAndTheirFlags) {
    const auto modes = library.modes("MAC Aura");
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].name, "Std");
    EXPECT_EQ(modes[0].channel_span, 14);
    EXPECT_TRUE(modes[0].has_pan && modes[0].has_tilt && modes[0].has_dimmer);
    EXPECT_FALSE(modes[1].has_pan || modes[1].has_tilt || modes[1].has_dimmer) << "Pan/Tilt Speed sets none";
    // "Bare" has no "channel_span", which reads as 0.
    EXPECT_EQ(modes[2].channel_span, 0);
    EXPECT_TRUE(library.modes("Spot").empty());
    EXPECT_TRUE(library.modes("Unknown").empty());

    bool pan = false, tilt = false, dimmer = false;
    classify_attribute("PanTilt", pan, tilt, dimmer);
    EXPECT_TRUE(pan && !tilt && !dimmer) << "PanTilt counts as pan only";
    // The flags are passed by reference, so the true left by the first call is cleared here;
    // otherwise it could fail the next check.
    pan = false;
    classify_attribute("PanSpeed", pan, tilt, dimmer);
    EXPECT_FALSE(pan || tilt || dimmer);
}

// A show's definitions come from outside: values of the wrong type are skipped, never thrown.
TEST_F(Library, WrongTypesInAShowAreSkipped) {
    // In Odd, the maker 5 reads as empty and the mode 7 is skipped. The next mode gets an empty
    // name and span 0, yet keeps its one valid function, Tilt. In "F" the span 2.7 is cut to 2 and
    // the text in place of a function list sets no flags. The bad entries after Odd do not stop it
    // from loading.
    library.set_show_definitions(
        R"({"fixtures": [{"name": "Odd", "manufacturer": 5, "modes": [7, {"name": 3, "channel_span": "x",
            "functions": [{"attribute": 2}, 5, {"attribute": "Tilt"}]}, {"name": "F", "channel_span": 2.7,
            "functions": "none"}]}, {"name": 4}, "x"]})");
    EXPECT_EQ(names(library.search("odd", 10)), std::vector<std::string>{"Odd/show/"});
    const auto modes = library.modes("Odd");
    ASSERT_EQ(modes.size(), 2u) << "the mode that is not an object is skipped";
    EXPECT_EQ(modes[0].name, "");
    EXPECT_EQ(modes[0].channel_span, 0);
    EXPECT_TRUE(modes[0].has_tilt);
    EXPECT_EQ(modes[1].channel_span, 2);
    EXPECT_FALSE(modes[1].has_pan);
}

TEST_F(Library, ShowTextsAndGatheredDefinitions) {
    const std::uint64_t mark = latest_log_sequence();
    library.set_show_definitions(library_text({definition("Own")}));
    EXPECT_EQ(library.search("own", 10).size(), 1u);
    library.set_show_definitions("");
    EXPECT_TRUE(library.search("own", 10).empty());
    EXPECT_TRUE(log_since(mark).empty()) << "an empty text empties the show's definitions without a word";
    library.set_show_definitions(library_text({definition("Own")}));
    // Unreadable text also replaces what was there: "Own" is gone afterwards, and the difference
    // from an empty text is the warning.
    library.set_show_definitions("{\"fixtures\": 3}");
    EXPECT_TRUE(library.search("own", 10).empty());
    EXPECT_EQ(log_since(mark),
              std::vector<std::string>{"WARN  The show's fixture definitions could not be read: no \"fixtures\" list"});

    // Gathers the named definitions into one text: the unknown "Nope" is left out, the repeated
    // "Wash" appears once, and the result is sorted by name, not in the order asked. The show's
    // own set is empty by now, so both come from the official list.
    EXPECT_EQ(library.show_definitions_json({"Wash", "Nope", "Spot", "Wash"}),
              "{\"fixtures\":[{\"manufacturer\":\"Official maker\",\"modes\":[],\"name\":\"Spot\"},"
              "{\"manufacturer\":\"Acme\",\"modes\":[],\"name\":\"Wash\"}]}");
    EXPECT_EQ(library.show_definitions_json({}), "{\"fixtures\":[]}");
}

// Each import is merged by name into what the user file already holds, and the file is rewritten
// as the full, sorted set. The return value counts only the current import, so the second call
// gives 1 although the file then holds two.
TEST_F(Library, ImportsAreKeptInTheUserFile) {
    const fs::path user = folder.path / "settings" / "tindrel-fixtures-user.json";
    std::string error;
    ASSERT_EQ(library.save_user(library_text({definition("Zed [User]", "1"), definition("Alpha [User]", "1")}), error), 2);
    ASSERT_EQ(library.save_user(library_text({definition("Zed [User]", "2"), json::object(), definition("")}), error), 1)
        << "definitions without a name are dropped";
    const std::string text = read(user);
    EXPECT_EQ(text,
              "{\"fixtures\":[{\"manufacturer\":\"1\",\"modes\":[],\"name\":\"Alpha [User]\",\"source\":\"user\"},"
              "{\"manufacturer\":\"2\",\"modes\":[],\"name\":\"Zed [User]\",\"source\":\"user\"}]}");
    // The import replaced Zed's definition and marked every one as the user's own.
    ASSERT_EQ(library.save_user(library_text({{{"name", "Alpha [User]"}, {"source", "official"}}}), error), 1);
    // The import claimed "official" as its source, and the saved copy says "user" all the same.
    // Alpha is at index 0 because the file is sorted by name.
    EXPECT_EQ(json::parse(read(user))["fixtures"][0]["source"], "user");

    const std::string before = read(user);
    EXPECT_EQ(library.save_user("{\"schema\": 1}", error), -1);
    EXPECT_EQ(error, "no \"fixtures\" list");
    EXPECT_EQ(library.save_user("not json", error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read(user), before) << "nothing changed";

    // A new library reads them back.
    FixtureLibrary again;
    again.load_user(folder.path / "official.json", user);
    // No wait is needed, as user definitions are ready when load_user returns and no official name
    // contains "[user]". Alpha's maker is empty because its last import had none: an import
    // replaces the earlier definition and does not merge its fields.
    EXPECT_EQ(names(again.search("[user]", 10)), (std::vector<std::string>{"Alpha [User]/user/", "Zed [User]/user/2"}));
}

// Item 1: a failed write is told to the caller (which then warns instead of counting an
// import) and changes nothing; the file is never left half-written.
TEST_F(Library, AFailedWriteIsReportedAndChangesNothing) {
    const fs::path user = folder.path / "settings" / "tindrel-fixtures-user.json";
    std::string error;
    ASSERT_EQ(library.save_user(library_text({definition("Kept [User]")}), error), 1);
    const std::string before = read(user);
    // Takes away every write permission on the existing file, so the next save fails while the old
    // contents stay readable for comparison.
    fs::permissions(user, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::uint64_t mark = latest_log_sequence();
    EXPECT_EQ(library.save_user(library_text({definition("New [User]")}), error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(log_since(mark), std::vector<std::string>{"WARN  Could not save imported fixtures to " + user.string() + "."});
    EXPECT_EQ(read(user), before);
    // The definition must be absent from memory as well as from the file, so that the two never
    // disagree after a failed save.
    EXPECT_EQ(library.definition_json("New [User]"), "") << "not imported";
    EXPECT_FALSE(library.definition_json("Kept [User]").empty());

    // A settings folder that cannot be made.
    write(folder.path / "file", "x");
    // "file" is a regular file, so no directory can be made at that path. The error has to name
    // the path, and the import must not stay in memory either.
    FixtureLibrary blocked;
    blocked.load_user({}, folder.path / "file" / "tindrel-fixtures-user.json");
    EXPECT_EQ(blocked.save_user(library_text({definition("B")}), error), -1);
    EXPECT_NE(error.find(folder.path.string()), std::string::npos) << error;
    EXPECT_EQ(blocked.definition_json("B"), "");
}

TEST(FixtureLibraryNoSettings, ImportsLiveInMemoryOnly) {
    Folder folder;
    const fs::path cwd = fs::current_path();
    fs::current_path(folder.path);  // a stray relative write would land here
    {
        // The library lives in an inner block so that it is destroyed while the temporary folder
        // is still the working directory; a write made on destruction would be noticed too. The
        // checks are EXPECT, since an ASSERT would return before the working directory is
        // restored.
        FixtureLibrary library;
        library.load_user(folder.path / "official.json", {});
        std::string error;
        EXPECT_EQ(library.save_user(library_text({definition("Mem [User]")}), error), 1);
        EXPECT_FALSE(library.definition_json("Mem [User]").empty());
    }
    // Restored before Folder removes the directory, so later tests do not run in one that no
    // longer exists.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(folder.path)) << "nothing written";
}

// The loader swaps the whole official list in at once: a search meanwhile sees it empty or
// complete, never in part.
TEST(FixtureLibraryLoad, SearchWhileASlowOfficialFileLoads) {
    Folder folder;
    json fixtures = json::array();
    const int count = 4000;
    for (int i = 0; i < count; ++i)
        fixtures.push_back(definition("Fixture " + std::to_string(i), "Maker",
                                      {{{"name", "M"}, {"channel_span", 2}, {"functions", {{{"attribute", "Pan"}, {"channel", 1}}}}}}));
    // Indented output makes the file larger and so slower to parse, which gives the searches more
    // time to overlap with the load.
    write(folder.path / "big.json", json({{"fixtures", fixtures}}).dump(2));
    FixtureLibrary library;
    // This one show definition matches the query throughout, so a search finds 1 before the
    // official list arrives and 4001 after. Any other number would be a partly loaded list.
    library.set_show_definitions(library_text({definition("Fixture show")}));
    library.load_user(folder.path / "big.json", {});
    std::size_t searches = 0;
    bool saw_empty = false;
    // The body runs before the condition is tested, so at least one search happens even if the
    // loader has already finished.
    do {
        const std::size_t n = library.search("fixture", 100000).size();
        ASSERT_TRUE(n == 1 || n == static_cast<std::size_t>(count) + 1) << n;
        saw_empty = saw_empty || n == 1;
        ++searches;
    } while (library.loading());
    // Once loading() is false the full list must be visible, so the loader has to put the list in
    // place before it reports that it is done.
    EXPECT_EQ(library.search("fixture", 100000).size(), static_cast<std::size_t>(count) + 1);
    EXPECT_GT(searches, 0u);
    (void)saw_empty;  // depends on how fast the machine reads; either state is right
}

}  // namespace
}  // namespace vh
