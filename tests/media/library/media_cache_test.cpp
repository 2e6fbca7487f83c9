// The media cache: entry files, lookups, recording and the clean-up with its 6-hour rule.
#include "media/library/media_cache.h"
#include "tests/media/video_corpus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace vh::media {
namespace {
namespace fs = std::filesystem;

// Runs the media cache on a temporary folder, from the text of a single entry up to the sweep of a
// whole cache. Each fingerprint has its own folder, holding copies and, beside them, one
// .entry.json file per recipe. add_copy writes a dummy copy and records it through
// check_cached_copy, and the lookup, touch, sweep and removal functions then work on what is on
// disk. Because the sweep goes by last-write times, age and age_tree set these back after a
// folder's content is complete.
void cache_put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string cache_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hashes of single letters give fixed, distinct keys. Their order as fingerprints need not follow
// the letters, so tests must not expect a's copies to be listed before b's.
const ContentHash key_a = content_hash("a", 1);
const ContentHash key_b = content_hash("b", 1);

// Records a copy of `bytes` bytes under a recipe, as a finished conversion would.
CacheEntry add_copy(const fs::path& cache, const ContentHash& key, const std::string& recipe, std::size_t bytes,
                    int width = 0, int height = 0, const std::string& used = "") {
    CacheEntry e;
    e.key = key;
    e.recipe = recipe;
    // The copy has to lie in the folder of its own fingerprint, or check_cached_copy refuses it.
    e.path = cached_copy_path(cache, key) / (recipe + ".mov");
    e.width = width;
    e.height = height;
    e.used = used;
    // Both dates start out equal; touching an entry later moves used and leaves made alone.
    e.made = used;
    // The copy must be on disk before the check below, which refuses a missing one. No size is set
    // in the entry, yet the sweep test counts the real bytes of these files.
    cache_put(e.path, std::string(bytes, 'x'));
    std::string message;
    // Despite its name this call also records: it writes the recipe's .entry.json, which later
    // lookups read.
    EXPECT_TRUE(check_cached_copy(cache, e, message)) << message;
    return e;
}

// Sets an item's last-write time (not following a link) to `seconds_ago` before now.
void age(const fs::path& path, std::int64_t seconds_ago) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The first element is the access time, the second the last-write time. Dropping the
    // nanoseconds makes an item look up to a second older than asked, so tests near a limit need a
    // margin of more than that.
    const timespec times[2] = {{now.tv_sec - seconds_ago, 0}, {now.tv_sec - seconds_ago, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Goes one level deep, which is enough for these flat folders. Call it after the last file is
// added or removed, since either gives the folder a fresh last-write time.
void age_tree(const fs::path& folder, std::int64_t seconds_ago) {
    for (const auto& item : fs::directory_iterator(folder)) age(item.path(), seconds_ago);
    age(folder, seconds_ago);
}

TEST(CacheEntryFile, WrittenByteForByteAndReadBack) {
    CacheEntry e;
    e.key = key_a;
    e.recipe = "hapq-1@1280x720";
    e.path = "/c/" + key_a.hex() + "/clip-hapq-1280x720.mov";
    e.bytes = 1234;
    e.codec = "HAP Q";
    e.width = 1280;
    e.height = 720;
    e.fps = 25;
    e.duration = 2.5;
    e.audio_channels = 2;
    e.source_name = "clïp.mp4";
    e.source_codec = "h264 (High)";
    e.source_bytes = 99;
    e.made = "2026-01-02 03:04";
    e.used = "2026-01-03 03:04";
    // Keys come out in alphabetical order with two spaces of indent and no final line feed. Only
    // the file name of path is written, not its folder, and a whole fps still shows as 25.0.
    const std::string text = write_cache_entry(e);
    EXPECT_EQ(text, "{\n"
                    "  \"audio_channels\": 2,\n"
                    "  \"bytes\": 1234,\n"
                    "  \"codec\": \"HAP Q\",\n"
                    "  \"duration\": 2.5,\n"
                    "  \"file\": \"clip-hapq-1280x720.mov\",\n"
                    "  \"format\": 1,\n"
                    "  \"fps\": 25.0,\n"
                    "  \"height\": 720,\n"
                    "  \"key\": \"" + key_a.hex() + "\",\n"
                    "  \"made\": \"2026-01-02 03:04\",\n"
                    "  \"recipe\": \"hapq-1@1280x720\",\n"
                    "  \"source_bytes\": 99,\n"
                    "  \"source_codec\": \"h264 (High)\",\n"
                    "  \"source_name\": \"clïp.mp4\",\n"
                    "  \"used\": \"2026-01-03 03:04\",\n"
                    "  \"width\": 1280\n"
                    "}");
    // The folder comes from the caller and not from the text, so entries stay valid when the cache
    // is moved.
    CacheEntry back;
    std::string message;
    ASSERT_TRUE(read_cache_entry(text, "/elsewhere", back, message)) << message;
    EXPECT_EQ(back.path, fs::path("/elsewhere/clip-hapq-1280x720.mov"));
    // Comparing the two written texts covers all the written fields at once, without an equality
    // operator for CacheEntry.
    EXPECT_EQ(write_cache_entry(back), write_cache_entry([&] {
                  CacheEntry moved = e;
                  moved.path = back.path;
                  return moved;
              }()));
}

TEST(CacheEntryFile, Refusals) {
    // A valid key, reused by the cases in which something else is wrong.
    const std::string key = "\"key\":\"" + key_a.hex() + "\"";
    struct Case {
        std::string text;
        std::string reason;  // empty: accepted
    };
    // A fingerprint needs exactly 32 hex digits, in either case: 31 digits are refused, and so are
    // 31 and a g. A file must be a plain name, since it is joined to the entry's folder: slashes
    // of both kinds, a colon, a dot, two dots and an empty name are refused. An empty recipe gives
    // the same "no file" message.
    const Case cases[] = {
        {"{\"format\":2," + key + ",\"recipe\":\"hap-1\",\"file\":\"x.mov\"}", "an entry of an unknown format"},
        {"{" + key + ",\"recipe\":\"hap-1\",\"file\":\"x.mov\"}", "an entry of an unknown format"},
        {"{\"format\":1,\"key\":\"" + key_a.hex().substr(1) + "\",\"recipe\":\"hap-1\",\"file\":\"x.mov\"}",
         "no fingerprint"},
        {"{\"format\":1,\"key\":\"" + key_a.hex().substr(1) + "g\",\"recipe\":\"hap-1\",\"file\":\"x.mov\"}",
         "no fingerprint"},
        {"{\"format\":1,\"key\":\"" + key_b.hex().substr(0, 16) + "ABCDEF0123456789\",\"recipe\":\"hap-1\",\"file\":"
         "\"x.mov\"}",
         ""},
        {"{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\"../x.mov\"}", "no file"},
        {"{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\"sub\\\\x.mov\"}", "no file"},
        {"{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\"D:x.mov\"}", "no file"},
        {"{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\".\"}", "no file"},
        {"{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\"..\"}", "no file"},
        {"{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\"\"}", "no file"},
        {"{\"format\":1," + key + ",\"recipe\":\"\",\"file\":\"x.mov\"}", "no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CacheEntry e;
        std::string message;
        EXPECT_EQ(read_cache_entry(c.text, "/c", e, message), c.reason.empty());
        if (!c.reason.empty()) {
            EXPECT_EQ(message, c.reason);
        }
    }
    CacheEntry e;
    std::string message;
    // A wrong JSON type in a field fails the whole entry, and the message carries the JSON
    // library's own error text.
    EXPECT_FALSE(read_cache_entry("{\"format\":1," + key + ",\"recipe\":\"hap-1\",\"file\":\"x.mov\",\"width\":\"9\"}",
                                  "/c", e, message));
    EXPECT_NE(message.find("type_error"), std::string::npos) << message;
    // A number out of a field's range reads as unknown rather than as whatever a cast makes of it.
    ASSERT_TRUE(read_cache_entry("{\"format\":1," + key +
                                     ",\"recipe\":\"hap-1\",\"file\":\"x.mov\",\"width\":1e40,\"height\":-7,"
                                     "\"audio_channels\":4294967296,\"bytes\":-1,\"source_bytes\":12.0}",
                                 "/c", e, message))
        << message;
    // 1e40 and 4294967296 (2 to the 32nd) do not fit an int and -1 does not fit an unsigned size,
    // so these become 0. -7 does fit an int and is kept, so a reader of height can meet negative
    // values. 12.0 is a whole number and reads as 12.
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, -7);
    EXPECT_EQ(e.audio_channels, 0);
    EXPECT_EQ(e.bytes, 0u);
    EXPECT_EQ(e.source_bytes, 12u);
    // The format number is not rounded down: 1.5 is not taken for 1.
    EXPECT_FALSE(read_cache_entry("{\"format\":1.5}", "/c", e, message));
    EXPECT_EQ(message, "an entry of an unknown format");
    EXPECT_FALSE(read_cache_entry("[1,", "/c", e, message));
    EXPECT_NE(message.find("parse_error"), std::string::npos) << message;
    // The suffix alone is not enough; a recipe must stand before it.
    EXPECT_FALSE(is_cache_entry_file("/c/.entry.json"));
    EXPECT_TRUE(is_cache_entry_file("/c/a.entry.json"));
}

TEST(CacheLookups, FindsCopiesByKindAndSize) {
    test::TempDir dir;
    const fs::path cache = dir / "cache";
    // A recipe with @ names a scaled copy of that size, one without it a full-size copy.
    add_copy(cache, key_a, "hapq-1@1280x720", 10, 1280, 720);
    add_copy(cache, key_a, "hap-1@1920x1080", 10, 1920, 1080);
    auto best = find_cached_copy(cache, key_a);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->recipe, "hap-1@1920x1080");
    // The full-size copy wins over both scaled ones, even though its entry records no width or
    // height.
    add_copy(cache, key_a, "hap-1", 10);
    EXPECT_EQ(find_cached_copy(cache, key_a)->recipe, "hap-1");
    // The flag picks the kind: false answers from the hapq copies, true from the hap ones. For
    // true and 1920 the full-size hap-1 comes back although hap-1@1920x1080 exists. For false the
    // one hapq copy is 1280 wide, so asking for 1920 finds nothing.
    EXPECT_EQ(find_sized_copy(cache, key_a, false, 1280, 720)->recipe, "hapq-1@1280x720");
    EXPECT_EQ(find_sized_copy(cache, key_a, true, 1920, 0)->recipe, "hap-1");
    EXPECT_FALSE(find_sized_copy(cache, key_a, false, 1920, 0));

    // "bytes" 0 takes a copy of any size and reports its real one; another size is not found.
    const fs::path folder = cached_copy_path(cache, key_b);
    // Written by hand and not through add_copy, because the test needs to choose the "bytes" value
    // of the entry itself.
    cache_put(folder / "x.mov", "12345");
    cache_put(folder / "hapq-1.entry.json",
              "{\"format\":1,\"key\":\"" + key_b.hex() + "\",\"recipe\":\"hapq-1\",\"file\":\"x.mov\",\"bytes\":0}");
    ASSERT_TRUE(load_cache_entry(cache, key_b, "hapq-1"));
    EXPECT_EQ(load_cache_entry(cache, key_b, "hapq-1")->bytes, 5u);
    cache_put(folder / "hapq-1.entry.json",
              "{\"format\":1,\"key\":\"" + key_b.hex() + "\",\"recipe\":\"hapq-1\",\"file\":\"x.mov\",\"bytes\":6}");
    // The entry says 6 and the file has 5 bytes, so a copy that was cut short or replaced is not
    // handed out.
    EXPECT_FALSE(load_cache_entry(cache, key_b, "hapq-1"));
    // A zero fingerprint has no folder.
    EXPECT_TRUE(cached_copy_path(cache, ContentHash{}).empty());
    CacheEntry zero;
    std::string message;
    // The zero key is refused for its missing folder before the entry's other empty fields matter.
    EXPECT_FALSE(check_cached_copy(cache, zero, message));
    EXPECT_EQ(message, "no media cache folder");
}

TEST(CacheLookups, RecordingTouchingAndTheReadme) {
    test::TempDir dir;
    const fs::path cache = dir / "cache";
    std::string message;
    ASSERT_TRUE(ensure_cache_folder(cache, key_a, message)) << message;
    const std::string readme = cache_read(cache / "README.txt");
    // 34 is the length of the first line, 32 characters, with the two line feeds after it.
    EXPECT_EQ(readme.substr(0, 34), "Playback copies made by Cuevane.\n\n");
    EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 6);
    // An existing readme is left as it is, so a user's own edits survive.
    cache_put(cache / "README.txt", "edited by hand");
    write_cache_readme(cache);
    EXPECT_EQ(cache_read(cache / "README.txt"), "edited by hand");

    CacheEntry outside;
    outside.key = key_a;
    outside.recipe = "hapq-1";
    // This file exists, so its place is the only thing wrong with it. The next case is the
    // reverse: the right folder, but no file.
    outside.path = dir / "copy.mov";
    cache_put(outside.path, "x");
    EXPECT_FALSE(check_cached_copy(cache, outside, message));
    EXPECT_EQ(message, "the copy is not in its cache folder");
    outside.path = cached_copy_path(cache, key_a) / "missing.mov";
    EXPECT_FALSE(check_cached_copy(cache, outside, message));
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(message.rfind("the copy is not there: ", 0), 0u);

    // The old date makes sure that the touch falls on a later day and has something to write.
    add_copy(cache, key_a, "hapq-1", 3, 0, 0, "2020-01-01 10:00");
    const fs::path entry = cached_copy_path(cache, key_a) / "hapq-1.entry.json";
    touch_cache_entry(cache, key_a, "hapq-1");
    const std::string today = local_time_text();
    const auto touched = load_cache_entry(cache, key_a, "hapq-1");
    ASSERT_TRUE(touched);
    // Only the first ten characters, the date, are compared, since the minute may change between
    // the two calls.
    EXPECT_EQ(touched->used.substr(0, 10), today.substr(0, 10));
    EXPECT_EQ(touched->made, "2020-01-01 10:00");
    // Setting the file back a minute makes a second write visible: a rewrite would give it the
    // current time.
    age(entry, 60);
    const auto before = fs::last_write_time(entry);
    touch_cache_entry(cache, key_a, "hapq-1");  // the same day: not written again
    EXPECT_EQ(fs::last_write_time(entry), before);

    // The missing parent folder is reported and not created, which the last line confirms.
    EXPECT_FALSE(write_text_atomically(dir / "no-folder" / "a.txt", "x", message));
    EXPECT_EQ(message, "could not write " + (dir / "no-folder" / "a.txt").string() + ": its folder is not there");
    EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

TEST(CacheSweep, SixHourRuleDebrisAndLinks) {
    test::TempDir dir;
    const fs::path cache = dir / "cache";
    const fs::path outside = dir / "outside";
    cache_put(outside / "precious.mov", "keep me");
    // The limit under test. Folders are set a little to each side of it: 2 seconds over, or 60
    // seconds under.
    constexpr std::int64_t six_hours = 6 * 3600;

    // Old, with a usable copy, a stray file and a link to a file elsewhere.
    add_copy(cache, key_a, "hapq-1", 4);
    const fs::path a = cached_copy_path(cache, key_a);
    cache_put(a / "clip-hapq.mov.part", "half");
    fs::create_symlink(outside / "precious.mov", a / "link.mov");
    // Ages the copy, its entry, the partial file and the link themselves, then the folder. Done
    // earlier, the files added afterwards would have made the folder recent again and kept it from
    // being cleaned.
    age_tree(a, six_hours + 2);
    // Old, whose only entry names a missing copy: removed whole.
    const ContentHash key_c = content_hash("c", 1);
    add_copy(cache, key_c, "hap-1", 2);
    // Leaves an entry that names no copy. Removing the file also renews the folder's time, so the
    // ageing has to follow.
    fs::remove(cached_copy_path(cache, key_c) / "hap-1.mov");
    age_tree(cached_copy_path(cache, key_c), six_hours + 2);
    // Changed 5 h 59 min ago: left whole.
    const ContentHash key_d = content_hash("d", 1);
    cache_put(cached_copy_path(cache, key_d) / "junk", "j");
    age_tree(cached_copy_path(cache, key_d), six_hours - 60);
    // Old but in use: left whole.
    cache_put(cached_copy_path(cache, key_b) / "junk", "j");
    age_tree(cached_copy_path(cache, key_b), six_hours + 2);
    // A link named like a fingerprint folder, to an old folder elsewhere: never entered.
    const ContentHash key_e = content_hash("e", 1);
    // The target is made 24 hours old below, so a sweep that followed the link would find an old
    // folder and delete precious.mov.
    fs::create_symlink(outside, cache / key_e.hex());
    age(outside / "precious.mov", six_hours * 4);
    age(outside, six_hours * 4);
    // Things that are not fingerprint folders.
    cache_put(cache / "thumbs" / "t.png", "t");
    // One digit short of a fingerprint, so the name does not count as one.
    cache_put(cache / key_a.hex().substr(1) / "x", "x");
    cache_put(cache / "loose.txt", "l");

    const ContentHashSet in_use = {key_b};
    // One entry is listed, that of key_a: b and d hold only junk, and c's entry has lost its copy.
    const auto listed_only = sweep_cache(cache, false, &in_use);
    ASSERT_EQ(listed_only.size(), 1u);
    EXPECT_TRUE(fs::exists(a / "clip-hapq.mov.part"));  // no removal without the flag

    // Works on the same tree as the listing pass, so it also depends on that pass having changed
    // nothing.
    const auto listed = sweep_cache(cache, true, &in_use);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].recipe, "hapq-1");
    EXPECT_TRUE(fs::exists(a / "hapq-1.mov"));
    EXPECT_TRUE(fs::exists(a / "hapq-1.entry.json"));
    EXPECT_FALSE(fs::exists(a / "clip-hapq.mov.part"));
    // symlink_status looks at the link itself, where exists would follow it. The next check shows
    // that removing the link spared the file it points to.
    EXPECT_FALSE(fs::symlink_status(a / "link.mov").type() == fs::file_type::symlink);
    EXPECT_EQ(cache_read(outside / "precious.mov"), "keep me");
    EXPECT_FALSE(fs::exists(cached_copy_path(cache, key_c)));
    EXPECT_TRUE(fs::exists(cached_copy_path(cache, key_d) / "junk"));
    EXPECT_TRUE(fs::exists(cached_copy_path(cache, key_b) / "junk"));
    EXPECT_TRUE(fs::is_symlink(cache / key_e.hex()));
    EXPECT_TRUE(fs::exists(cache / "thumbs" / "t.png"));
    EXPECT_TRUE(fs::exists(cache / key_a.hex().substr(1) / "x"));
    EXPECT_TRUE(fs::exists(cache / "loose.txt"));
}

TEST(CacheSweep, RemovalsOldestUseFirstWithinABudget) {
    test::TempDir dir;
    const fs::path cache = dir / "cache";
    const ContentHash key_c = content_hash("c", 1);
    // By last use the order is b, c's hap-1, a, then c's small copy. The sizes add up to 3 * 100 +
    // 50 = 350.
    add_copy(cache, key_a, "hapq-1", 100, 0, 0, "2026-01-03 00:00");
    add_copy(cache, key_b, "hapq-1", 100, 0, 0, "2026-01-01 00:00");
    add_copy(cache, key_c, "hap-1", 100, 0, 0, "2026-01-02 00:00");
    add_copy(cache, key_c, "hap-1@640x360", 50, 640, 360, "2026-01-04 00:00");
    const auto listed = sweep_cache(cache, false);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(total_cache_bytes(listed), 350u);
    // Sorted by fingerprint, then recipe.
    for (std::size_t i = 1; i < listed.size(); ++i)
        EXPECT_LE(listed[i - 1].key.hex() + listed[i - 1].recipe, listed[i].key.hex() + listed[i].recipe);

    int count = 0;
    const ContentHashSet in_use = {key_a};
    // b gives 100 bytes and c's hap-1 another 100, which reaches the 200 asked for, so the small
    // copy stays. a is passed over as in use.
    EXPECT_EQ(remove_unused_cached_copies(cache, in_use, 200, count), 200u);  // b, then c's hap-1
    EXPECT_EQ(count, 2);
    // b's folder goes with its last entry, while c's stays because one entry is left in it.
    EXPECT_FALSE(fs::exists(cached_copy_path(cache, key_b)));
    EXPECT_FALSE(load_cache_entry(cache, key_c, "hap-1"));
    EXPECT_TRUE(load_cache_entry(cache, key_c, "hap-1@640x360"));
    // 0 means no limit, not nothing to remove. count is set afresh by each call: it reads 1 here,
    // not 3.
    EXPECT_EQ(remove_unused_cached_copies(cache, in_use, 0, count), 50u);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(load_cache_entry(cache, key_a, "hapq-1"));

    // Removing the last entry of a folder removes it with a stray file in it.
    cache_put(cached_copy_path(cache, key_a) / "stray", "s");
    EXPECT_TRUE(remove_cached_copy(cache, key_a, "hapq-1"));
    EXPECT_FALSE(fs::exists(cached_copy_path(cache, key_a)));
    EXPECT_TRUE(remove_cached_copy(cache, key_a, "hapq-1"));  // an entry that is not there counts as gone
}

}  // namespace
}  // namespace vh::media
