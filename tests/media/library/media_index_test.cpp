// Fingerprints of files and the media index with its thread and its file.
#include "app/log.h"
#include "app/paths.h"
#include "media/library/media_index.h"
#include "tests/media/library/library_test_util.h"
#include "tests/media/video_corpus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vh::media {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks fingerprints against fixed values, then the index that reads files on its own thread and
// remembers the results in media-hashes.json. A request answers at once with a state and leaves
// the reading to the thread, so the tests poll with wait_until where they need an outcome. Giving
// a second MediaIndex the same settings folder shows what was saved. An entry is good as long as
// the file's last-write time matches, which is why tests read or set that time directly.
std::int64_t ticks_of(const fs::path& path) {
    std::int64_t t = 0;
    EXPECT_TRUE(file_time_ticks(path, t, true));
    return t;
}

// Take the sequence number before the action under test. Filtering by category keeps lines from
// other parts of the program out of the count.
std::vector<std::string> media_log_after(std::uint64_t sequence) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(sequence, entries);
    std::vector<std::string> out;
    for (const LogEntry& e : entries)
        if (e.category == "Media") out.push_back(e.message);
    return out;
}

TEST(Fingerprint, VectorsAndSplitFeeds) {
    // These values are also what media-hashes.json stores, so a change in the hash would make the
    // remembered fingerprints wrong.
    EXPECT_EQ(content_hash("", 0).hex(), "0e17d8311c18f271e389853f9f9c6227");
    EXPECT_EQ(content_hash("abc", 3).hex(), "057b31c36cb92114553fbda9392e6e18");
    // The extra 77 bytes leave a remainder for the larger piece sizes below, so the handling of a
    // partial end is tested too.
    std::string data(9 * 1024 * 1024 + 77, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    const ContentHash whole = content_hash(data.data(), data.size());
    // Pieces just under, at and just over 32 bytes, single bytes and large blocks: how the data is
    // split must not change the result.
    for (std::size_t piece : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                              std::size_t{4 * 1024 * 1024}}) {
        ContentHasher h;
        const std::size_t limit = piece == 1 ? 100000 : data.size();  // 1-byte feeds over a prefix only
        for (std::size_t at = 0; at < limit; at += piece) h.update(data.data() + at, std::min(piece, limit - at));
        EXPECT_EQ(h.finish(), content_hash(data.data(), limit)) << piece;
    }
    test::TempDir dir;
    test::put_text(dir / "empty", "");
    test::put_text(dir / "abc", "abc");
    test::put_text(dir / "big", data);
    ContentHash hash;
    std::string message;
    int calls = 0;
    ASSERT_TRUE(fingerprint_file(dir / "empty", hash, message, nullptr, [&](double) { ++calls; }));
    EXPECT_EQ(hash.hex(), "0e17d8311c18f271e389853f9f9c6227");
    // An empty file succeeds without a single progress call, so callers cannot wait for a final
    // 1.0.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(fingerprint_file(dir / "abc", hash, message));
    EXPECT_EQ(hash.hex(), "057b31c36cb92114553fbda9392e6e18");
    std::vector<double> fractions;
    ASSERT_TRUE(fingerprint_file(dir / "big", hash, message, nullptr, [&](double f) { fractions.push_back(f); }));
    EXPECT_EQ(hash, whole);
    // Three reports for 9 MiB and 77 bytes fit pieces of 4 MiB: after 4, after 8 and at the end.
    ASSERT_EQ(fractions.size(), 3u);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    std::atomic<bool> cancel{false};
    // The first progress report sets the flag, so the reading stops part of the way through the
    // file.
    EXPECT_FALSE(fingerprint_file(dir / "big", hash, message, &cancel, [&](double) { cancel = true; }));
    EXPECT_EQ(message, "cancelled");
    bool grown = false;
    // Appends 4 bytes during the first report; the exchange keeps later reports from adding more.
    // The file no longer matches whole after this, so checks of its content have to come earlier.
    EXPECT_FALSE(fingerprint_file(dir / "big", hash, message, nullptr, [&](double) {
        if (!std::exchange(grown, true)) std::ofstream(dir / "big", std::ios::app) << "more";
    }));
    EXPECT_EQ(message, "the file changed while it was read");
    EXPECT_FALSE(fingerprint_file(dir / "gone", hash, message));
    EXPECT_EQ(message, "No such file or directory");
}

TEST(Fingerprint, PathKeysAndMediaNames) {
    // The path is tidied as text, and none of these files has to exist. Letter case is kept, and a
    // relative path is completed from the current folder.
    EXPECT_EQ(path_key("/show/media/../media//a.mov"), "/show/media/a.mov");
    EXPECT_EQ(path_key("/show/Media/A.MOV"), "/show/Media/A.MOV");
    EXPECT_EQ(path_key("a.mov"), (fs::current_path() / "a.mov").string());
    for (const char* yes : {"a.MOV", "b.Mp4", "c.tiff", "d.exr", "e.flac", "/x/y.mpeg"}) EXPECT_TRUE(is_media_file(yes)) << yes;
    // The last extension decides, so clip.mov.bak fails, and .mov is a hidden name without any
    // extension.
    for (const char* no : {"a.gif", ".mov", "clip.mov.bak", "noext", "a.m4a"}) EXPECT_FALSE(is_media_file(no)) << no;
}

TEST(MediaIndexThread, FindsRemembersWritesAndRereadsChangedFiles) {
    test::TempDir settings, media;
    const fs::path clip = media / "clip.mov";
    test::put_text(clip, "abc");
    {
        // The block ends this index, and with it its thread, before a second one opens the same
        // settings folder.
        MediaIndex index(settings.path());
        MediaIndex::Lookup a = index.request(clip);
        // The first answer is queued however fast the reader is; the size is already there, before
        // any content has been read.
        EXPECT_EQ(a.state, MediaIndex::State::queued);
        EXPECT_EQ(a.bytes, 3u);
        // Another spelling of the same path is the same key: one reading between them, which the
        // reader may have taken, or even finished, by now (the count of changes below says one).
        const MediaIndex::State again =
            index.request(media.path() / "." / ".." / media.path().filename() / "clip.mov").state;
        EXPECT_TRUE(again == MediaIndex::State::queued || again == MediaIndex::State::reading ||
                    again == MediaIndex::State::known)
            << static_cast<int>(again);
        ASSERT_TRUE(test::wait_until([&] { return index.request(clip).state == MediaIndex::State::known; }));
        EXPECT_EQ(index.request(clip).hash.hex(), "057b31c36cb92114553fbda9392e6e18");
        // One reading accounts for two changes. Reading the file a second time for the other
        // spelling would raise the count.
        EXPECT_EQ(index.changes(), 2);
        // Looks the size up by fingerprint, not by path.
        EXPECT_EQ(index.bytes_of(content_hash("abc", 3)), 3u);
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(settings / "media-hashes.json"); }));
        // The file: one line, sorted keys, no spaces, no final line feed. "used" is the use clock,
        // which requests move on meanwhile.
        const std::string head = "{\"files\":[{\"bytes\":3,\"hash\":\"057b31c36cb92114553fbda9392e6e18\",\"mtime\":" +
                                 std::to_string(ticks_of(clip)) + ",\"path\":\"" + path_key(clip) + "\",\"used\":";
        const std::string tail = "}],\"format\":1}";
        std::string written;
        // The file is read anew each time until there is something between head and tail, as the
        // first sight of it may not show the full text.
        ASSERT_TRUE(test::wait_until([&] {
            written = test::text_of(settings / "media-hashes.json");
            return written.size() > head.size() + tail.size();
        }));
        EXPECT_EQ(written.substr(0, head.size()), head);
        EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
        const std::string used = written.substr(head.size(), written.size() - head.size() - tail.size());
        EXPECT_EQ(used.find_first_not_of("0123456789"), std::string::npos) << used;

        // A new last-write time makes the entry stale: the file is read again.
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        // UTIME_OMIT leaves the access time alone. Content and size stay the same, so the new
        // last-write time is the one thing that makes the entry stale.
        ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
        EXPECT_EQ(index.request(clip).state, MediaIndex::State::queued);
        ASSERT_TRUE(test::wait_until([&] { return index.request(clip).state == MediaIndex::State::known; }));
        EXPECT_FALSE(index.busy());
    }
    // A new index finds it in the file without reading.
    MediaIndex again(settings.path());
    ContentHash stored;
    ASSERT_TRUE(again.stored(clip, stored));
    EXPECT_EQ(stored.hex(), "057b31c36cb92114553fbda9392e6e18");
    // Known at the first request means that the saved entry has the changed last-write time, so
    // the second reading was saved as well.
    EXPECT_EQ(again.request(clip).state, MediaIndex::State::known);
}

TEST(MediaIndexThread, FailuresAreKeptUntilTheFileChanges) {
    // /proc files say they are empty and are not: reading one "changes" it.
    MediaIndex index({});
    const fs::path odd = "/proc/self/stat";
    ASSERT_TRUE(test::wait_until([&] { return index.request(odd).state == MediaIndex::State::failed; }));
    // Asking again returns the kept failure with its message; the file is not queued for another
    // try.
    const MediaIndex::Lookup failed = index.request(odd);
    EXPECT_EQ(failed.message, "the file changed while it was read");
    // An empty path and a missing file give none, not failed, as there is nothing to read.
    EXPECT_EQ(index.request("").state, MediaIndex::State::none);
    EXPECT_EQ(index.request("/no/such/file.mov").state, MediaIndex::State::none);
}

TEST(MediaIndexThread, HoldsStillWhilePausedAndStopsAtOnce) {
    test::TempDir settings, media;
    const fs::path small = media / "small.wav";
    test::put_text(small, "abc");
    {
        MediaIndex index(settings.path());
        // Passing true pauses the thread. It comes before the request, so the reader cannot take
        // the file first.
        index.wake(true);
        EXPECT_EQ(index.request(small).state, MediaIndex::State::queued);
        // Gives the thread time to take the file by mistake; the state is checked again
        // afterwards.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(index.request(small).state, MediaIndex::State::queued);
        index.wake(false);
        ASSERT_TRUE(test::wait_until([&] { return index.request(small).state == MediaIndex::State::known; }));
    }
    // Paused inside a large file: no progress while paused, and destruction does not wait.
    const fs::path big = media / "big.mov";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);  // sparse: reads fast, holds no room
        ::close(fd);
    }
    // Held by pointer so that its destruction can be started and timed on its own below.
    auto index = std::make_unique<MediaIndex>(settings.path());
    index->request(big);
    ASSERT_TRUE(test::wait_until([&] {
        const auto answer = index->request(big);
        // Progress above 0 makes sure that the pause falls inside the file and not before its
        // first piece.
        return answer.state == MediaIndex::State::reading && answer.progress > 0;
    }));
    // The reading holds at the end of the piece it was reading when paused, and says so.
    index->wake(true);
    // Progress may still move until the current piece is done, so the value to compare is taken
    // after held is reported.
    ASSERT_TRUE(test::wait_until([&] { return index->request(big).held; }));
    const double held = index->request(big).progress;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(index->request(big).progress, held);
    EXPECT_TRUE(index->request(big).held);
    // A held reading still counts as work, so waiting for busy to turn false while paused would
    // not end.
    EXPECT_TRUE(index->busy());
    const auto start = std::chrono::steady_clock::now();
    index.reset();
    // Most of the 4 GiB may still be unread, so a short time shows that the destructor drops the
    // rest.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    std::string written;
    // Read after the index is gone, so its thread can no longer write. The file exists because of
    // small.wav.
    EXPECT_TRUE(vh::read_file_text(settings / "media-hashes.json", written));
    EXPECT_EQ(written.find("big.mov"), std::string::npos);  // a cut-short reading is not remembered
}

TEST(MediaIndexFile, ReaderTableAndPruning) {
    struct Case {
        const char* text;
        std::size_t entries;
        bool warns;
    };
    // Text that is not JSON, a wrong outer shape or a wrong type in a field loses the whole file,
    // with one warning. A missing "files" is just an empty index, and an entry with a bad hash is
    // skipped silently while its neighbours load. Unknown keys are ignored, and capital hex digits
    // are accepted.
    const Case cases[] = {
        {"[]", 0, true},
        {"{\"files\":[{\"bytes\":\"3\",\"hash\":\"057b31c36cb92114553fbda9392e6e18\",\"path\":\"/a\"}]}", 0, true},
        {"{\"format\":1}", 0, false},
        {"{\"files\":[{\"hash\":\"xyz\",\"path\":\"/a\"},{\"hash\":\"057B31C36CB92114553FBDA9392E6E18\","
         "\"path\":\"/b\",\"used\":7,\"extra\":true}]}",
         1, false},
        // Numbers no field can hold are forgotten, not cast: the entry still reads.
        {"{\"files\":[{\"hash\":\"057b31c36cb92114553fbda9392e6e18\",\"path\":\"/b\",\"mtime\":1.3442e+32,"
         "\"bytes\":-3,\"used\":2.0}]}",
         1, false},
        {"{\"files\":[1]}", 0, true},
        {"{\"files\":{}}", 0, true},
        {"not json", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::TempDir settings;
        test::put_text(settings / "media-hashes.json", c.text);
        // Taken before the index is made, since loading may log its warning as early as the
        // constructor.
        const std::uint64_t before = Log::get().latest_sequence();
        MediaIndex index(settings.path());
        ContentHash hash;
        // stored answers from the remembered entries, so /b does not have to exist on disk.
        EXPECT_EQ(index.stored("/b", hash), c.entries == 1);
        const auto lines = media_log_after(before);
        EXPECT_EQ(lines.size(), c.warns ? 1u : 0u);
        if (c.warns && !lines.empty()) {
            EXPECT_EQ(lines[0], "The remembered fingerprints could not be read; files will be read again as needed.");
        }
    }
    // Invalid UTF-8 in a key is written as U+FFFD.
    std::map<std::string, MediaIndex::Entry> odd = {{"/m/\xff.mov", {1, 2, content_hash("abc", 3), 3}}};
    // The entry's fields are size, last-write time, hash and use, here 1, 2 and 3 around the hash.
    // The byte ff cannot occur in UTF-8, but a file name may hold it, and the output must still be
    // valid JSON.
    EXPECT_EQ(MediaIndex::file_text(odd),
              "{\"files\":[{\"bytes\":1,\"hash\":\"057b31c36cb92114553fbda9392e6e18\",\"mtime\":2,\"path\":\"/m/"
              "\xef\xbf\xbd.mov\",\"used\":3}],\"format\":1}");

    // 20,000 remembered entries and one more: the least recently used one goes.
    test::TempDir settings, media;
    std::map<std::string, MediaIndex::Entry> many;
    // Entry 500 gets use 0 and the others 1 to 20000, so the oldest one is neither first nor last
    // in the table.
    for (int i = 0; i < 20000; ++i)
        many["/m/" + std::to_string(i)] = {1, 1, content_hash(&i, sizeof i), static_cast<std::uint64_t>(i == 500 ? 0 : i + 1)};
    test::put_text(settings / "media-hashes.json", MediaIndex::file_text(many));
    test::put_text(media / "new.mov", "new");
    MediaIndex index(settings.path());
    // Hands over a ready fingerprint as the 20,001st entry, which pushes the table over its limit.
    index.record(media / "new.mov", content_hash("new", 3));
    ContentHash hash;
    EXPECT_TRUE(index.stored(media / "new.mov", hash));
    EXPECT_FALSE(index.stored("/m/500", hash));
    // /m/0 has use 1, the next oldest, so its survival shows that a single entry was dropped.
    EXPECT_TRUE(index.stored("/m/0", hash));
    EXPECT_TRUE(index.stored("/m/501", hash));
    // The index's thread writes the file once the records are over, without the pruned entry.
    std::string written;
    ASSERT_TRUE(test::wait_until([&] {
        written = test::text_of(settings / "media-hashes.json");
        return written.find("new.mov") != std::string::npos;
    }));
    // The closing quote matters: without it the search would also match /m/5000.
    EXPECT_EQ(written.find("\"/m/500\""), std::string::npos);
}

TEST(MediaIndexFile, FindInFolderByFingerprint) {
    test::TempDir settings, media;
    // four.mov lies four folders down and five.mov five, one on each side of the depth limit of 4
    // used below.
    fs::create_directories(media / "a" / "b" / "c" / "d" / "e");
    test::put_text(media / "a" / "one.mov", "one");
    test::put_text(media / "a" / "b" / "c" / "d" / "four.mov", "four");
    test::put_text(media / "a" / "b" / "c" / "d" / "e" / "five.mov", "five");
    // The same bytes as one.mov but no media extension, so it must not be returned in its place.
    test::put_text(media / "a" / "note.txt", "one");
    MediaIndex index(settings.path());
    const ContentHashSet wanted = {content_hash("one", 3), content_hash("four", 4), content_hash("five", 4)};
    std::map<ContentHash, fs::path, ContentHashLess> found;
    // The first answer queues files it does not know, and says so however fast they are read.
    bool unread = false;
    found = index.find_in_folder(media.path(), wanted, 4, 5000, nullptr, &unread);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(unread);
    ASSERT_TRUE(test::wait_until([&] {
        // Cleared on each round so that a true from an earlier call cannot linger.
        unread = false;
        found = index.find_in_folder(media.path(), wanted, 4, 5000, nullptr, &unread);
        // Two of the three wanted are found, because five.mov is too deep. Waiting for busy to end
        // as well means that no reading is left over.
        return found.size() == 2 && !index.busy();
    }));
    EXPECT_FALSE(unread) << "every file there is known now";
    EXPECT_EQ(found[content_hash("one", 3)], media / "a" / "one.mov");
    EXPECT_EQ(found[content_hash("four", 4)], media / "a" / "b" / "c" / "d" / "four.mov");
    // With sizes given, one.mov is left out for its 3 bytes, though its fingerprint is wanted.
    // four.mov has 4 and is the one found.
    const std::set<std::uint64_t> sizes = {4};
    EXPECT_EQ(index.find_in_folder(media.path(), wanted, 4, 5000, &sizes).size(), 1u);
}

}  // namespace
}  // namespace vh::media
