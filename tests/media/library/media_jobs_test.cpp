// The media jobs' file work on real small files: the checked copy, the import with its proofs,
// the package's contents and the package worker.
#include "media/library/media_jobs.h"

#include "app/folders.h"
#include "library_test_util.h"
#include "show/show.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <csignal>
#include <sched.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vh::test {
namespace media_jobs_test {

namespace fs = std::filesystem;

// A scratch folder that lives as long as one test. Because the destructor does the cleaning, it
// also happens when an ASSERT returns early or a test is skipped.
struct Folder {
    fs::path root;
    Folder() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vh_jobs_XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
        // Hooks set by a test are global and may hold references to that test's locals. Resetting
        // them here keeps the next test in the same process from calling into a dead stack frame.
        media_job_seams() = {};
    }
};

// Makes the parent folders first, so a test can name a deep path in one call. Tests also call it
// again on an existing path to change that file's content.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    put_text(path, text);
}

// Every file below a folder, relative, sorted.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The first error ends the walk without a throw, so a folder that does not exist yet gives an
    // empty list. The killed-job test relies on this while it polls a folder another process is
    // still creating. Folders themselves are not listed, so an empty one leaves no trace here.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory()) names.push_back(path_to_utf8(it->path().lexically_relative(folder)));
    // Directory order is unspecified; sorting lets the tests compare with a written-out list.
    std::sort(names.begin(), names.end());
    return names;
}

// A successful copy_file_checked leaves its bytes under "<name>.part" and hands them to a
// PendingCopy. settle() then gives the file its real name, and destroying the PendingCopy
// unsettled removes the part.
TEST(CopyChecked, WritesAPartThatHasItsNameOnlyOnceSettledAndCleansUpAfterFailures) {
    Folder f;
    // One full chunk and 1000 bytes more, so the copy takes two rounds and a cancel can fall
    // between them.
    const std::string big(media_copy_chunk + 1000, 'x');
    put(f.root / "src" / "clip.mov", big);
    // A start value other than zero shows that the copy adds to a running count shared by several
    // files and does not reset it.
    std::uint64_t done = 5;
    int calls = 0;
    std::string error;
    PendingCopy pending;
    ASSERT_TRUE(copy_file_checked(f.root / "src" / "clip.mov", f.root / "clip.mov", nullptr, done, 99,
                                  [&](std::uint64_t, std::uint64_t total) {
                                      ++calls;
                                      // The total is the caller's figure for the whole job and is
                                      // passed through as given; 99 has nothing to do with this
                                      // file's size.
                                      EXPECT_EQ(total, 99u);
                                  },
                                  pending, error))
        << error;
    EXPECT_EQ(done, 5 + big.size());
    EXPECT_EQ(calls, 2) << "one call per chunk";
    EXPECT_FALSE(fs::exists(f.root / "clip.mov")) << "no name before it is settled";
    EXPECT_EQ(text_of(f.root / "clip.mov.part"), big);
    ASSERT_TRUE(pending.settle(error)) << error;
    // A settled PendingCopy is empty again, which is why the same object can serve the copies
    // further down.
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(text_of(f.root / "clip.mov"), big);
    EXPECT_FALSE(fs::exists(f.root / "clip.mov.part"));

    // From another file system (tmpfs) when there is one.
    if (fs::is_directory("/dev/shm")) {
        // The random name of the test's own folder is reused here so that runs side by side do not
        // meet. This folder lies outside f.root, so the Folder destructor does not reach it and it
        // is removed by hand below.
        const fs::path shm = fs::path("/dev/shm") / f.root.filename();
        put(shm / "a.wav", "RIFFdata");
        ASSERT_TRUE(copy_file_checked(shm / "a.wav", f.root / "a.wav", nullptr, done, 0, {}, pending, error)) << error;
        ASSERT_TRUE(pending.settle(error)) << error;
        EXPECT_EQ(text_of(f.root / "a.wav"), "RIFFdata");
        fs::remove_all(shm);
    }

    // A vanished source: no part is made.
    EXPECT_FALSE(copy_file_checked(f.root / "gone.mov", f.root / "gone.mov", nullptr, done, 0, {}, pending, error));
    // The message names the source, not the target, in full.
    EXPECT_EQ(error, "could not open " + path_to_utf8(f.root / "gone.mov"));
    EXPECT_FALSE(fs::exists(f.root / "gone.mov.part"));

    // Cancelled after the first chunk: the part written so far is removed.
    std::atomic<bool> cancel{false};
    // The flag is raised in the progress call after the first of two chunks, so the copy has to
    // look at it again before going on. With a file of one chunk there might be nothing left to
    // cancel.
    EXPECT_FALSE(copy_file_checked(f.root / "src" / "clip.mov", f.root / "again.mov", &cancel, done, 0,
                                   [&](std::uint64_t, std::uint64_t) { cancel.store(true); }, pending, error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(fs::exists(f.root / "again.mov.part"));
    EXPECT_FALSE(fs::exists(f.root / "again.mov"));

    // Written but never settled: dropping it removes its part.
    {
        // The inner scope matters: the destructor at its closing brace is what removes the part,
        // so the checks after it have to stand outside.
        PendingCopy dropped;
        ASSERT_TRUE(copy_file_checked(f.root / "src" / "clip.mov", f.root / "left.mov", nullptr, done, 0, {}, dropped,
                                      error));
        EXPECT_TRUE(fs::exists(f.root / "left.mov.part"));
    }
    EXPECT_FALSE(fs::exists(f.root / "left.mov.part"));
    EXPECT_FALSE(fs::exists(f.root / "left.mov"));
}

// The pipeline of one: a copy gets its name once the next one is written, every copy is heard of
// once and in order, a cancel keeps the copy already whole, and nothing leaves a ".part".
TEST(CheckedCopies, EachNameComesAfterTheNextCopyIsWrittenAndNothingIsLeftHalfDone) {
    Folder f;
    // Two chunks again, so that a cancel raised in the progress call stops this file before it is
    // whole.
    const std::string big(media_copy_chunk + 10, 'b');
    put(f.root / "src" / "a.wav", "a");
    put(f.root / "src" / "b.mov", big);
    put(f.root / "src" / "c.wav", "c");
    fs::create_directories(f.root / "out");
    std::vector<std::pair<std::string, std::string>> heard;
    std::atomic<bool> cancel{false};
    std::uint64_t done = 0;
    // Kept outside the copier so that a scope can change what happens on progress after the copier
    // has been made; the lambda below looks it up at the time of the call.
    std::function<void(std::uint64_t, std::uint64_t)> progress;
    // Clears what was heard, so each scope counts from zero. The copier refers to cancel, done and
    // heard out here, so these have to outlive it.
    auto make = [&] {
        heard.clear();
        return CheckedCopies(&cancel, done, 0, [&](std::uint64_t d, std::uint64_t t) { if (progress) progress(d, t); },
                             [&](const fs::path& to, const std::string& why) {
                                 heard.emplace_back(path_to_utf8(to.filename()), why);
                             });
    };
    const fs::path in = f.root / "src", out = f.root / "out";
    using Heard = std::vector<std::pair<std::string, std::string>>;
    {
        CheckedCopies copies = make();
        // A true result says the run may go on, not that this file is in place. The outcome of a
        // file comes through the callback, with an empty text for success.
        ASSERT_TRUE(copies.copy(in / "a.wav", out / "a.wav"));
        EXPECT_TRUE(heard.empty());
        EXPECT_FALSE(fs::exists(out / "a.wav"));
        EXPECT_TRUE(fs::exists(out / "a.wav.part"));
        // A vanished source is heard of after the copy before it, which then has its name.
        ASSERT_TRUE(copies.copy(in / "gone.wav", out / "gone.wav"));
        // Opening the missing source fails at once, but a.wav is settled and reported before it,
        // so the reports keep the order of the calls. copy() still returned true: one bad file
        // does not stop the run.
        EXPECT_EQ(heard, (Heard{{"a.wav", ""}, {"gone.wav", "could not open " + path_to_utf8(in / "gone.wav")}}));
        EXPECT_EQ(text_of(out / "a.wav"), "a");
        ASSERT_TRUE(copies.copy(in / "c.wav", out / "c.wav"));
        // Nothing was copied after c.wav yet, so it still waits under its part name.
        EXPECT_FALSE(fs::exists(out / "c.wav"));
        // A rename that cannot be made (a folder holding a file stands at the name).
        put(out / "b.mov" / "theirs.txt", "x");
        // Writing b.mov.part works, since only the final name is blocked. The call therefore
        // succeeds and settles c.wav, and the failed rename of b.mov shows up in finish().
        ASSERT_TRUE(copies.copy(in / "b.mov", out / "b.mov"));
        copies.finish();
        // In order: a.wav, gone.wav, c.wav, b.mov.
        ASSERT_EQ(heard.size(), 4u);
        EXPECT_EQ(heard[2], (std::pair<std::string, std::string>{"c.wav", ""}));
        EXPECT_EQ(heard[3].first, "b.mov");
        // rfind with position 0 tests for a prefix. What follows the colon is left out of the
        // comparison and only shown on failure.
        EXPECT_EQ(heard[3].second.rfind("could not finish " + path_to_utf8(out / "b.mov") + ": ", 0), 0u) << heard[3].second;
        EXPECT_EQ(text_of(out / "c.wav"), "c");
        // No b.mov.part in the list: a copy whose rename fails loses its part too, and the folder
        // standing in its way is left as it was.
        EXPECT_EQ(files_below(out), (std::vector<std::string>{"a.wav", "b.mov/theirs.txt", "c.wav"}));
        // Emptied so that the scopes below, and the last check of the test, see only what they
        // left themselves.
        fs::remove_all(out);
        fs::create_directories(out);
    }
    {
        // Cancelled part way through the second copy: the first, whole before it, is kept.
        CheckedCopies copies = make();
        ASSERT_TRUE(copies.copy(in / "a.wav", out / "a.wav"));
        // Set after the first copy on purpose; earlier it would have cancelled a.wav instead.
        progress = [&](std::uint64_t, std::uint64_t) { cancel.store(true); };
        EXPECT_FALSE(copies.copy(in / "b.mov", out / "b.mov"));
        // copy() returns false for a cancel, unlike for a missing source, and the cancelled file
        // is still reported, after the one before it.
        EXPECT_EQ(heard, (Heard{{"a.wav", ""}, {"b.mov", "cancelled"}}));
        copies.finish();
        // finish() after a cancel finds nothing pending, so no file is reported twice.
        EXPECT_EQ(heard.size(), 2u);
        EXPECT_EQ(files_below(out), std::vector<std::string>{"a.wav"});
        progress = {};
        cancel.store(false);
        fs::remove(out / "a.wav");
    }
    {
        // Dropped unfinished, as a job stopping on a failure does: neither the file nor its part.
        CheckedCopies unfinished = make();
        ASSERT_TRUE(unfinished.copy(in / "c.wav", out / "c.wav"));
        // discard() drops the pending part without a report, and the finish() after it has nothing
        // left to settle.
        unfinished.discard();
        unfinished.finish();
        EXPECT_TRUE(heard.empty());
    }
    EXPECT_TRUE(files_below(out).empty());
}

// list_playback_files pairs each source with its place under the target folder. put_json_last then
// moves the entries behind the movies, so an entry is not copied ahead of the movie it names.
TEST(PlaybackFiles, PartsAndTemporariesLeftOutJsonLastLinksNotEntered) {
    Folder f;
    const fs::path from = f.root / "playback";
    put(from / "aa" / "hapq-1.entry.json", "{}");
    put(from / "aa" / "clip-hapq.mov", "m");
    put(from / "aa" / "other.mov.part", "p");
    put(from / "bb" / "x.tmp", "t");
    fs::create_directory_symlink(from, from / "loop");  // a looping link
    std::vector<FilePair> files = list_playback_files(from, f.root / "to");
    put_json_last(files);
    // Five things lie under the folder. The ".part" file, the ".tmp" file and the link drop out,
    // which leaves the movie and its entry.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].first.filename(), "clip-hapq.mov");
    EXPECT_EQ(files[1].first.filename(), "hapq-1.entry.json");
    // The subfolder "aa" is kept on the target side.
    EXPECT_EQ(files[1].second, f.root / "to" / "aa" / "hapq-1.entry.json");
}

TEST(MediaNames, FourLevelsDeepExactNamesAndDuplicates) {
    Folder f;
    put(f.root / "a/b/c/d/hit.wav", "1");        // four levels: found
    put(f.root / "a/b/c/d/e/deep.wav", "1");     // five: not
    put(f.root / "one/twice.wav", "1");
    put(f.root / "two/twice.wav", "1");
    put(f.root / "Case.WAV", "1");
    put(f.root / "notes.txt", "1");
    // A link back to the top. Were it followed, a/loop/one/twice.wav and a/loop/two/twice.wav
    // would lie within the depth limit and twice.wav would be listed more than twice.
    fs::create_directory_symlink(f.root, f.root / "a" / "loop");
    // The arguments after the folder are the depth limit and the limit on files. The index maps a
    // bare file name to the paths that carry it.
    const auto index = media_name_index(f.root, 4, 20000);
    EXPECT_EQ(index.count("hit.wav"), 1u);
    EXPECT_EQ(index.count("deep.wav"), 0u);
    // Files of the same name share one key and keep both paths, so a caller can tell that the name
    // is ambiguous.
    EXPECT_EQ(index.at("twice.wav").size(), 2u);
    EXPECT_EQ(index.count("case.wav"), 0u) << "names are exact bytes";
    EXPECT_EQ(index.count("Case.WAV"), 1u);
    EXPECT_EQ(index.count("notes.txt"), 0u);
    // Paths are counted rather than keys, because the two files let in may both be called
    // twice.wav and then share a single key.
    std::size_t listed = 0;
    for (const auto& [name, paths] : media_name_index(f.root, 4, 2)) listed += paths.size();
    EXPECT_EQ(listed, 2u) << "the file limit";
}

// Folders that deny access are passed over and the walk goes on with the rest. Root reads any
// folder, so the walk runs in a child in a user namespace of its own: there it is nobody, and
// folders owned by the real root with no access bits stay closed to it.
TEST(FolderWalk, DeniedFoldersArePassedOverAndTheWalkGoesOn) {
    Folder f;
    const fs::path drive = f.root / "Drive";
    std::vector<std::string> open_names;
    // Open and shut folders are mixed, six of each, because directory order is unspecified. With
    // this many it is very likely that some open folder comes after a shut one, where a walk that
    // gave up at the first denial would miss it.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "open" + std::to_string(i) + ".wav";
        put(drive / ("f" + std::to_string(i)) / "sub" / name, "1");
        open_names.push_back(name);
        put(drive / ("shut" + std::to_string(i)) / ("hidden" + std::to_string(i) + ".wav"), "1");
        fs::permissions(drive / ("shut" + std::to_string(i)), fs::perms::none);
    }
    // mkdtemp makes a folder that its owner alone may enter, so without this the child could not
    // even reach the drive.
    fs::permissions(f.root, fs::perms::all);  // nobody may pass through the test's own folder
    // The child sends its findings through a pipe, since test expectations that fail in a forked
    // process do not reach the parent's results.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors. A normal return would run the
    // child's copy of ~Folder and delete the files while the parent still needs them.
    if (child == 0) {
        ::close(out[0]);
        std::string answer;
        // After unshare the process holds no privileges over files whose owner is not mapped into
        // its new namespace. The access call confirms this on a real shut folder: if shut0 can
        // still be read, the test would prove nothing and asks to be skipped.
        if (::unshare(CLONE_NEWUSER) != 0 || ::access((drive / "shut0").c_str(), R_OK) == 0) {
            answer = "skip";
        } else {
            for (const auto& [name, paths] : media_name_index(drive, 4, 20000)) answer += name + "\n";
            // A separator between the two lists; the file names all end in ".wav", so none can be
            // mistaken for it.
            answer += "--\n";
            // The target folder only serves to form the pairs; nothing is written there.
            for (const FilePair& pair : list_playback_files(drive, f.root / "to"))
                answer += path_to_utf8(pair.first.filename()) + "\n";
        }
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[4096];
    // read returns 0 only once all write ends are closed, so the parent has to close its own copy
    // first or this loop would never end. Reading comes before waitpid so that a child with a long
    // answer cannot block on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Given back before the skip and the checks, which may leave the test early; otherwise ~Folder
    // might be unable to clear out the shut folders.
    for (int i = 0; i < 6; ++i) fs::permissions(drive / ("shut" + std::to_string(i)), fs::perms::owner_all);
    if (answer == "skip") GTEST_SKIP() << "no user namespace here in which the folders stay shut";
    std::vector<std::string> names, listed;
    std::vector<std::string>* into = &names;
    // Splits the answer at line ends. Names go to the first list until the separator switches to
    // the second.
    for (std::size_t at = 0, end; (end = answer.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = answer.substr(at, end - at);
        if (line == "--")
            into = &listed;
        else
            into->push_back(line);
    }
    // Only the listing is sorted here. The names are compared as they arrived, so the check also
    // expects the index to hand out its keys in order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(names, open_names) << "the name index: every open folder, no shut one";
    EXPECT_EQ(listed, open_names) << "the playback listing";
}

// The target is the media folder plus the last real part of the chosen path. Where no such part is
// left, as with "/" or "/..", the name is "Imported", so the result is neither the media folder
// itself nor a place above it.
TEST(ImportFolder, DestinationNamesNeverLeaveTheMediaFolder) {
    const fs::path media = "/show/media";
    EXPECT_EQ(import_destination("/drive/Show A", media), media / "Show A");
    EXPECT_EQ(import_destination("/drive/Show A/", media), media / "Show A");
    EXPECT_EQ(import_destination("/", media), media / "Imported");
    // ".." is resolved before the last part is taken: "/drive/Show A/.." is "/drive", hence
    // "drive".
    EXPECT_EQ(import_destination("/drive/Show A/..", media), media / "drive");
    EXPECT_EQ(import_destination("/drive/Show A/.", media), media / "Show A");
    EXPECT_EQ(import_destination("/..", media), media / "Imported");
}

// A designer's drive: files down to five levels, dot files, a ".cache" folder, other files.
void make_drive(const fs::path& drive) {
    put(drive / "intro.mov", "intro movie");
    // Has a media extension but begins with "._", so the import has to leave it out by its name.
    put(drive / "._intro.mov", "resource fork");
    // A folder beginning with a dot is entered all the same; only the file above is left out for
    // its name.
    put(drive / ".cache" / "look.png", "png in a dot folder");
    put(drive / "notes.pdf", "not media");
    put(drive / "s1/s2/s3/s4/deep.wav", "four levels");
    put(drive / "s1/s2/s3/s4/s5/deeper.wav", "five levels");
}

// Three imports of the same drive into the same media folder, each building on what the one before
// left, so their order matters.
TEST(ImportFolder, ProvesCopiesSkipsWhatIsThereAndNumbersChangedFiles) {
    Folder f;
    const fs::path drive = f.root / "Drive";
    const fs::path media = f.root / "show" / "media";
    make_drive(drive);
    ImportResult first = import_folder_worker(drive, media, nullptr, {}, nullptr);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.destination, media / "Drive");
    // Of the six files, the "._" file, the PDF and the one five folders down are missing, and
    // subfolders are kept.
    EXPECT_EQ(files_below(media / "Drive"),
              (std::vector<std::string>{".cache/look.png", "intro.mov", "s1/s2/s3/s4/deep.wav"}));
    EXPECT_EQ(first.copied_bytes, std::string("intro movie").size() + std::string("png in a dot folder").size() +
                                      std::string("four levels").size());
    for (const ImportedFile& file : first.files) {
        EXPECT_FALSE(file.already_there);
        ContentHash h;
        std::string why;
        // Fingerprints the file anew under its final name and compares that with the hash the
        // import reported, so both the content and the result are checked.
        ASSERT_TRUE(fingerprint_file(file.destination, h, why));
        EXPECT_EQ(h, file.hash);
    }

    // Again: nothing copied, every file there already.
    ImportResult second = import_folder_worker(drive, media, nullptr, {}, nullptr);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.copied_bytes, 0u);
    // Files already there are still in the result, so a caller gets the whole folder with its
    // destinations even when no byte was copied.
    EXPECT_EQ(second.files.size(), 3u);
    for (const ImportedFile& file : second.files) EXPECT_TRUE(file.already_there);

    // A changed file of the same name comes in as " 2"; the first copy stays.
    put(drive / "intro.mov", "a new cut of the intro");
    ImportResult third = import_folder_worker(drive, media, nullptr, {}, nullptr);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(text_of(media / "Drive" / "intro 2.mov"), "a new cut of the intro");
    EXPECT_EQ(text_of(media / "Drive" / "intro.mov"), "intro movie");
    // Taking a numbered name is an ordinary outcome and is not reported as a problem.
    EXPECT_TRUE(third.problems.empty());
}

// A copy is read back while the next is written: until then its name is taken all the same, so a
// file named like the numbered name of another never lands on it, whichever comes first.
TEST(ImportFolder, ACopyStillBeingCheckedKeepsItsNameFromTheNextFile) {
    Folder f;
    const fs::path drive = f.root / "Drive";
    const fs::path into = f.root / "media" / "Drive";
    // The old clip.mov differs from the drive's, so the new one has to take a numbered name. Its
    // first choice, "clip 2.mov", is also the name of another file on the drive.
    put(into / "clip.mov", "old cut");
    put(drive / "clip.mov", "new cut");
    put(drive / "clip 2.mov", "another clip");
    // Each check waits, so the next file is copied while the one before is still being checked.
    media_job_seams().before_check = [](const fs::path&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    const ImportResult r = import_folder_worker(drive, f.root / "media", nullptr, {}, nullptr);
    ASSERT_TRUE(r.ok) << r.message;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    ASSERT_EQ(r.files.size(), 2u);
    // The order of the two files does not matter here. If clip.mov comes first, it holds "clip
    // 2.mov" while only its part exists, and the second file must see that name as taken.
    EXPECT_NE(r.files[0].destination, r.files[1].destination);
    for (const ImportedFile& file : r.files) EXPECT_EQ(text_of(file.destination), text_of(file.source));
    EXPECT_EQ(text_of(into / "clip.mov"), "old cut");
    // The old cut and the two new files; a part left behind would make it more.
    EXPECT_EQ(files_below(into).size(), 3u);
}

TEST(ImportFolder, ASpoiledReadBackLeavesNeitherPartNorTarget) {
    Folder f;
    const fs::path drive = f.root / "Drive";
    put(drive / "a.wav", "aaaa");
    put(drive / "b.wav", "bbbb");
    // The hook gets the path of the part just before it is read back. Changing the bytes there
    // plays a drive that did not keep what was written.
    media_job_seams().before_check = [](const fs::path& part) {
        if (part.filename() == "a.wav.part") put_text(part, "spoiled");
    };
    ImportResult r = import_folder_worker(drive, f.root / "media", nullptr, {}, nullptr);
    // A file that fails its check goes into problems and the job as a whole still succeeds, so a
    // caller has to look at both.
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], "a.wav: the copy did not match the original");
    EXPECT_FALSE(fs::exists(f.root / "media" / "Drive" / "a.wav"));
    EXPECT_FALSE(fs::exists(f.root / "media" / "Drive" / "a.wav.part"));
    EXPECT_EQ(text_of(f.root / "media" / "Drive" / "b.wav"), "bbbb");
}

TEST(ImportFolder, RefusalsFreeSpaceMarginAndCancelWhilePaused) {
    Folder f;
    const fs::path drive = f.root / "Drive";
    put(drive / "a.wav", "12345");
    put(f.root / "Papers" / "a.txt", "x");
    EXPECT_EQ(import_folder_worker(f.root / "nowhere", f.root / "media", nullptr, {}, nullptr).message,
              "no folder to import");
    EXPECT_EQ(import_folder_worker(drive, {}, nullptr, {}, nullptr).message,
              "save the show first: files are imported into its media folder");
    EXPECT_EQ(import_folder_worker(f.root / "Papers", f.root / "media", nullptr, {}, nullptr).message,
              "no media files in " + path_to_utf8(f.root / "Papers"));

    // The file has 5 bytes, so the import needs 5 plus the margin; this is one byte short.
    std::uint64_t free_bytes = 5 + media_space_margin - 1;
    // The hook reads free_bytes by reference, so raising the number further down changes its
    // answer without setting it again.
    media_job_seams().free_space = [&](const fs::path&) { return std::optional<std::uint64_t>(free_bytes); };
    ImportResult tight = import_folder_worker(drive, f.root / "media", nullptr, {}, nullptr);
    EXPECT_FALSE(tight.ok);
    // Both sizes are rounded in the text: 5 bytes read as 0 MB, and the free space shown is nearly
    // all margin.
    EXPECT_EQ(tight.message, "this computer's drive has 67 MB free and the folder holds 0 MB");
    free_bytes += 1;
    EXPECT_TRUE(import_folder_worker(drive, f.root / "media", nullptr, {}, nullptr).ok) << "exactly enough";

    // Paused, then cancelled: nothing more is copied.
    media_job_seams().free_space = {};
    put(drive / "b.wav", "b");
    // Paused before the worker starts, so it gets no chance to copy a file first.
    std::atomic<bool> paused{true}, cancel{false};
    // Nothing ever clears paused, so the worker has to keep looking at cancel while it waits;
    // otherwise this test would hang.
    std::thread stopper([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        cancel.store(true);
    });
    ImportResult stopped = import_folder_worker(drive, f.root / "other", &cancel, {}, &paused);
    stopper.join();
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.message, "cancelled");
    EXPECT_TRUE(stopped.files.empty());
    EXPECT_TRUE(files_below(f.root / "other").empty());
}

// A show of layers and mesh screens, for the package tests.
Show show_with(const std::vector<std::string>& sounds, const std::vector<std::string>& videos,
               const std::vector<std::string>& meshes = {}) {
    Show show;
    Cue cue;
    cue.id = "c1";
    // One counter runs through sounds, videos and meshes, so the ids depend on all the lists. With
    // two sounds and three videos the first mesh is "m6".
    int n = 0;
    for (const std::string& file : sounds) {
        Sound s;
        s.id = "s" + std::to_string(++n);
        s.file = file;
        cue.sounds.push_back(s);
    }
    for (const std::string& file : videos) {
        Video v;
        v.id = "v" + std::to_string(++n);
        v.file = file;
        cue.videos.push_back(v);
    }
    show.ensure_main_list().cues.push_back(cue);
    for (const std::string& mesh : meshes) {
        Screen screen(ScreenShape::mesh, "Mesh " + std::to_string(++n));
        // The name above already raised the counter, so the id uses the same number without
        // raising it again.
        screen.id = "m" + std::to_string(n);
        screen.mesh_path = mesh;
        show.stage.screens.push_back(screen);
    }
    return show;
}

TEST(PackageContents, UniqueNamesGltfBuffersMissingFilesAndPlaybackFolders) {
    Folder f;
    const fs::path show_folder = f.root / "Show";
    put(show_folder / "media" / "intro.mov", "1");
    put(f.root / "elsewhere" / "Intro.mov", "2");
    put(f.root / "third" / "intro.mov", "3");
    // Buffers beside, below and outside a mesh; a second scene.gltf from another folder.
    const std::string scene = R"({"buffers":[{"uri":"scene.bin"},{"uri":"textures/a%20b.bin"},{"uri":"data:,x"}]})";
    const std::string outside = R"({"buffers":[{"uri":"../shared.bin"}]})";
    put(f.root / "mesh" / "scene.gltf", scene);
    put(f.root / "mesh" / "scene.bin", "bin");
    put(f.root / "mesh" / "textures" / "a b.bin", "tex");
    put(f.root / "other" / "scene.gltf", outside);
    put(f.root / "copies" / "0123" / "clip-hapq.mov", "copy");
    put(f.root / "copies" / "0123" / "hapq-1.entry.json", "{}");
    put(f.root / "copies" / "0123" / "x.mov.part", "part");
    put(f.root / "runs" / "run1.mov", "run");

    Show show = show_with({"media/intro.mov", path_to_utf8(f.root / "gone.wav")},
                          {path_to_utf8(f.root / "elsewhere" / "Intro.mov"), path_to_utf8(f.root / "third/intro.mov"),
                           "media/intro.mov"},
                          {path_to_utf8(f.root / "mesh" / "scene.gltf"), path_to_utf8(f.root / "other" / "scene.gltf"),
                           path_to_utf8(f.root / "mesh" / "scene.gltf")});
    // The source text of a video ends up in originals; it is not looked up as a file and does not
    // count as missing.
    show.ensure_main_list().cues[0].videos[0].source = "old/original.mov";
    const fs::path pkg = f.root / "Pkg";
    const PackageContents c = collect_package_contents(show, show_folder, pkg, {f.root / "copies" / "0123"},
                                                       {f.root / "runs" / "run1.mov", f.root / "runs" / "none.mov"});
    EXPECT_EQ(c.copy_map.at(show_folder / "media" / "intro.mov"), pkg / "media" / "intro.mov");
    // Compared without regard to case, "Intro.mov" clashes with "intro.mov" and is numbered, but
    // it keeps its own spelling. This way the package also holds up on drives that do not tell
    // case apart.
    EXPECT_EQ(c.copy_map.at(f.root / "elsewhere" / "Intro.mov"), pkg / "media" / "Intro 2.mov") << "ASCII folded";
    EXPECT_EQ(c.copy_map.at(f.root / "third" / "intro.mov"), pkg / "media" / "intro 3.mov");
    // A mesh with buffers to bring along gets a folder named after it, and the buffers keep their
    // place relative to the mesh, so the URIs inside the file stay true without rewriting it.
    EXPECT_EQ(c.copy_map.at(f.root / "mesh" / "scene.gltf"), pkg / "media" / "scene" / "scene.gltf");
    EXPECT_EQ(c.copy_map.at(f.root / "mesh" / "scene.bin"), pkg / "media" / "scene" / "scene.bin");
    EXPECT_EQ(c.copy_map.at(f.root / "mesh" / "textures" / "a b.bin"), pkg / "media" / "scene" / "textures" / "a b.bin");
    // Its one buffer lies outside its folder and is not brought along, so it needs no folder of
    // its own and goes straight into media.
    EXPECT_EQ(c.copy_map.at(f.root / "other" / "scene.gltf"), pkg / "media" / "scene.gltf") << "taken alone";
    // Three media files, two meshes and two buffers. The clip and the mesh that the show uses
    // twice count once.
    EXPECT_EQ(c.copy_map.size(), 7u);
    // Two sounds and three videos took the numbers 1 to 5, so the meshes are m6, m7 and m8.
    EXPECT_EQ(c.screen_map.at("m6"), pkg / "media" / "scene" / "scene.gltf");
    EXPECT_EQ(c.screen_map.at("m8"), pkg / "media" / "scene" / "scene.gltf") << "the same mesh twice";
    EXPECT_EQ(c.missing, (std::vector<std::string>{path_to_utf8(f.root / "gone.wav"),
                                                   path_to_utf8(f.root / "shared.bin") + " (named by scene.gltf)"}))
        << "paths as they resolve";
    EXPECT_EQ(c.originals, std::vector<std::string>{"old/original.mov"});
    ASSERT_EQ(c.playback.size(), 2u) << "the part is left out";
    EXPECT_EQ(c.playback[0].second.parent_path(), pkg / "playback" / "0123");
    // A flattened run that does not exist is passed over and, unlike a media file, not listed as
    // missing.
    ASSERT_EQ(c.runs.size(), 1u);
    EXPECT_EQ(c.runs[0].second, pkg / "playback" / "flatten" / "runs" / "run1.mov");
    // Three one-byte media files, the two meshes, two buffers, the copy, its entry and the run.
    EXPECT_EQ(c.needed_bytes, 3 + scene.size() + outside.size() + 3 + 3 + 4 + 2 + 3);
}

TEST(PackageWorker, WritesAPlayableFolderWithCopiesAndRunsAndRepointsTheShow) {
    Folder f;
    const fs::path show_folder = f.root / "Show";
    put(show_folder / "media" / "clip.mp4", "h264 clip");
    put(f.root / "far" / "hit.wav", "RIFF");
    put(f.root / "copies" / "abcd" / "clip-hapq.mov", "hap q copy");
    put(f.root / "copies" / "abcd" / "hapq-1.entry.json", "{\"file\":\"clip-hapq.mov\"}");
    put(f.root / "runs" / "run1.mov", "run");
    Show show = show_with({path_to_utf8(f.root / "far" / "hit.wav"), path_to_utf8(f.root / "far" / "gone.wav")},
                          {"media/clip.mp4"});
    const fs::path pkg = f.root / "Pkg";
    // The last progress call is kept, to check that the bytes copied end exactly on the announced
    // total.
    std::uint64_t last_done = 0, last_total = 0;
    const PackageResult r = package_worker(
        show, show_folder, pkg, nullptr,
        [&](std::uint64_t d, std::uint64_t t) {
            last_done = d;
            last_total = t;
        },
        {f.root / "copies" / "abcd"}, {f.root / "runs" / "run1.mov"});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.files, 2);
    // The folder holds a movie and its entry, but the count is of movies, so the entry adds
    // nothing.
    EXPECT_EQ(r.playback_copies, 1);
    EXPECT_EQ(r.flattened_runs, 1);
    EXPECT_EQ(last_done, last_total);
    // The README comes with the playback folder; a package without copies or runs, as in the next
    // test, has neither.
    EXPECT_EQ(files_below(pkg), (std::vector<std::string>{"media/clip.mp4", "media/hit.wav", "playback/README.txt",
                                                          "playback/abcd/clip-hapq.mov", "playback/abcd/hapq-1.entry.json",
                                                          "playback/flatten/runs/run1.mov", "show.json"}));
    EXPECT_EQ(text_of(pkg / "media" / "clip.mp4"), "h264 clip");
    EXPECT_EQ(text_of(pkg / "playback" / "abcd" / "clip-hapq.mov"), "hap q copy");
    // Opens the package as a show, which proves that the written show.json can be read and names
    // the packaged files.
    const OpenShowResult load = load_show_folder(pkg);
    ASSERT_TRUE(load.ok) << load.error;
    const Cue& cue = load.show.main_list().cues.front();
    // The absolute path became one relative to the package, so the folder can be moved to another
    // computer.
    EXPECT_EQ(cue.sounds[0].file, "media/hit.wav");
    EXPECT_EQ(cue.sounds[1].file, path_to_utf8(f.root / "far" / "gone.wav")) << "a missing file keeps its text";
    EXPECT_EQ(cue.videos[0].file, "media/clip.mp4");
    EXPECT_EQ(package_log_line(r), "Show packaged: 2 files and 1 playback copy and 1 flattened run, 0 KB in " +
                                       path_to_utf8(pkg) + ". 1 not found (listed in the Media panel).");
}

// Two ".gltf" meshes of one folder naming one buffer file: each packaged mesh finds it in its own
// folder.
TEST(PackageWorker, TwoGltfMeshesSharingABufferEachFindItBesideThem) {
    Folder f;
    const fs::path show_folder = f.root / "Show";
    const std::string gltf = R"({"buffers":[{"uri":"shared.bin"}]})";
    put(f.root / "mesh" / "a.gltf", gltf);
    put(f.root / "mesh" / "b.gltf", gltf);
    put(f.root / "mesh" / "shared.bin", "bin");
    const Show show = show_with({}, {}, {path_to_utf8(f.root / "mesh" / "a.gltf"), path_to_utf8(f.root / "mesh" / "b.gltf")});
    const fs::path pkg = f.root / "Pkg";
    const PackageResult r = package_worker(show, show_folder, pkg, nullptr, {}, {}, {});
    ASSERT_TRUE(r.ok) << r.message;
    // Two meshes and the one buffer twice, since each mesh needs it under its own folder.
    EXPECT_EQ(r.files, 4);
    EXPECT_EQ(files_below(pkg), (std::vector<std::string>{"media/a/a.gltf", "media/a/shared.bin", "media/b/b.gltf",
                                                          "media/b/shared.bin", "show.json"}));
    const OpenShowResult load = load_show_folder(pkg);
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_EQ(load.show.stage.screens.size(), 2u);
    for (const Screen& screen : load.show.stage.screens) {
        // A loaded mesh path may be relative to the package or absolute; both are turned into a
        // full path before looking beside the mesh.
        const fs::path mesh = path_from_utf8(screen.mesh_path).is_relative() ? pkg / path_from_utf8(screen.mesh_path)
                                                                             : path_from_utf8(screen.mesh_path);
        EXPECT_EQ(text_of(mesh.parent_path() / "shared.bin"), "bin") << screen.mesh_path;
    }
}

// A buffer a ".gltf" names outside its own folder is there, but left out for that reason: the
// outcome says so apart from the files not found, and `missing` still lists both.
TEST(PackageWorker, ABufferNamedOutsideItsFolderIsToldApartFromOneNotFound) {
    Folder f;
    const fs::path show_folder = f.root / "Show";
    put(f.root / "up" / "mesh" / "up.gltf", R"({"buffers":[{"uri":"../shared.bin"}]})");
    put(f.root / "up" / "shared.bin", "bin");
    put(f.root / "lost" / "lost.gltf", R"({"buffers":[{"uri":"lost.bin"}]})");
    struct Case {
        const char* what;
        std::vector<std::string> meshes;
        std::vector<std::string> missing;
        std::string tail;  // the log line after "in <package>."
    };
    // Paths as they resolve: "up/mesh/../shared.bin" reads as "up/shared.bin", and a package
    // folder asked for through ".." as the folder it is.
    const std::string outside = path_to_utf8(f.root / "up" / "shared.bin") + " (named by up.gltf)";
    const std::string lost = path_to_utf8(f.root / "lost" / "lost.bin") + " (named by lost.gltf)";
    // In all three cases the worker succeeds; what differs is the list of missing buffers and the
    // end of the log line.
    const Case cases[] = {
        {"outside only", {"up/mesh/up.gltf"}, {outside},
         " 1 left out as named outside their .gltf's folder (listed in the Media panel)."},
        {"missing only", {"lost/lost.gltf"}, {lost}, " 1 not found (listed in the Media panel)."},
        {"both", {"up/mesh/up.gltf", "lost/lost.gltf"}, {outside, lost},
         " 1 not found and 1 left out as named outside their .gltf's folder (listed in the Media panel)."},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> meshes;
        for (const std::string& mesh : k.meshes) meshes.push_back(path_to_utf8(f.root / mesh));
        // A new folder for each case, because the worker refuses one that is not empty.
        const fs::path pkg = f.root / ("Pkg " + std::to_string(++n));
        // The target is spelled with a ".." in it, while the log line is expected to show the
        // plain path.
        const PackageResult r =
            package_worker(show_with({}, {}, meshes), show_folder, f.root / "up" / ".." / pkg.filename(), nullptr, {},
                           {}, {});
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.missing, k.missing) << "the list as it was";
        // Only the meshes are counted, since none of their buffers gets into the package.
        const std::size_t files = k.meshes.size();
        EXPECT_EQ(package_log_line(r), "Show packaged: " + std::to_string(files) + (files == 1 ? " file" : " files") +
                                           ", 0 KB in " +
                                           path_to_utf8(pkg) + "." + k.tail);
        EXPECT_TRUE(fs::is_regular_file(pkg / "show.json"));
    }
}

TEST(PackageWorker, RefusalsAndACancelTakeAwayOnlyWhatItMade) {
    Folder f;
    const fs::path show_folder = f.root / "Show";
    put(show_folder / "media" / "a.wav", std::string(media_copy_chunk + 10, 'a'));
    put(show_folder / "media" / "b.wav", "b");
    const Show show = show_with({"media/a.wav", "media/b.wav"}, {});
    auto run = [&](const fs::path& pkg, const std::atomic<bool>* cancel = nullptr,
                   std::function<void(std::uint64_t, std::uint64_t)> progress = {}) {
        return package_worker(show, show_folder, pkg, cancel, progress, {}, {});
    };
    // Empty braces give an empty path here, which is refused before anything is made.
    EXPECT_EQ(run({}).message, "no folder chosen");
    EXPECT_EQ(run("relative/pkg").message, "relative/pkg is not a full path; type the whole path of the new folder, from /");
    EXPECT_EQ(run(show_folder / "pkg").message, "the package cannot go inside the show's own folder");
    EXPECT_EQ(run(show_folder).message, "the package cannot go inside the show's own folder");
    put(f.root / "Full" / "x.txt", "x");
    EXPECT_EQ(run(f.root / "Full").message, path_to_utf8(f.root / "Full") + " is not empty; choose a new or empty folder");

    // Free space: exactly the need plus the margin starts; one byte less refuses.
    const std::uint64_t need = media_copy_chunk + 11;
    std::uint64_t free_bytes = need + media_space_margin - 1;
    media_job_seams().free_space = [&](const fs::path&) { return std::optional<std::uint64_t>(free_bytes); };
    const PackageResult tight = run(f.root / "Tight");
    EXPECT_FALSE(tight.ok);
    EXPECT_EQ(tight.message, "the drive has 71 MB free and the package needs about 4 MB");
    // The refusal comes from the free space check, and a folder that was not there before must not
    // stay behind after it.
    EXPECT_FALSE(fs::exists(f.root / "Tight")) << "the folder it made is removed";
    free_bytes += 1;
    EXPECT_TRUE(run(f.root / "Tight").ok);
    // Clears the hook, so the cancel below is not affected by the invented free space.
    media_job_seams().free_space = {};

    // A cancel during the first copy, into a folder that existed (empty) before and that another
    // program fills meanwhile: what the worker made goes, the rest stays.
    const fs::path kept = f.root / "Existing";
    fs::create_directories(kept);
    std::atomic<bool> cancel{false};
    const PackageResult cancelled = run(kept, &cancel, [&](std::uint64_t done, std::uint64_t) {
        // A call that reports no bytes yet is passed over, so the cancel falls while the first
        // copy is under way.
        if (done == 0) return;
        put(kept / "theirs.txt", "not ours");
        cancel.store(true);
    });
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.message, "cancelled");
    EXPECT_EQ(package_log_line(cancelled), "Package Show stopped: cancelled.");
    EXPECT_EQ(files_below(kept), std::vector<std::string>{"theirs.txt"});
    EXPECT_FALSE(fs::exists(kept / "media")) << "the media folder it made is gone";
    // It stood there before the job, so the worker may not remove it.
    EXPECT_TRUE(fs::is_directory(kept));
}


// An imported copy reaches the disk and leaves the page cache before it is read back, so the
// check proves what the drive holds.
TEST(ImportFolder, ACopyIsOnTheDiskAndOutOfTheCacheBeforeItsCheck) {
    Folder f;
    struct statfs fs_info {};
    if (::statfs(f.root.c_str(), &fs_info) != 0 || fs_info.f_type == 0x01021994 /* tmpfs */)
        GTEST_SKIP() << "the temporary folder is in memory: there is no disk to read back from";
    // Slightly more than a chunk, so that the last, short chunk has to leave the cache as well.
    put(f.root / "src.mov", std::string(media_copy_chunk + 4096, 'q'));
    ContentHash hash;
    std::uint64_t done = 0;
    std::string why;
    ASSERT_TRUE(copy_and_fingerprint(f.root / "src.mov", f.root / "copy.mov.part", hash, nullptr, done, 0, {}, why))
        << why;
    const int fd = ::open((f.root / "copy.mov.part").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::size_t size = media_copy_chunk + 4096;
    // Mapping the file does not read it in. As long as no byte of the map is touched, mincore
    // reports what the copy itself left in the cache.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    // mincore fills one byte for each page, so the size is rounded up to whole pages of 4096
    // bytes.
    std::vector<unsigned char> resident((size + 4095) / 4096);
    ASSERT_EQ(::mincore(map, size, resident.data()), 0);
    std::size_t in_memory = 0;
    // Only the lowest bit of each byte has a defined meaning.
    for (unsigned char page : resident) in_memory += page & 1;
    ::munmap(map, size);
    ::close(fd);
    // Allows for some pages that stay in memory; a copy that was never dropped would show nearly
    // all of them.
    EXPECT_LT(in_memory, resident.size() / 4) << "the copy's pages were dropped after it was synced";
    EXPECT_EQ(hash, content_hash(std::string(size, 'q').data(), size));
}

// A job killed outright part way: every file under a final name is whole; only ".part" files
// may be cut short.
TEST(MediaJobsKilled, NoHalfWrittenFileUnderAFinalName) {
    Folder f;
    const fs::path drive = f.root / "Drive";
    std::vector<std::string> files;
    // Eight files of more than a chunk each, so that there is still work left when the kill comes,
    // and each has its own letter so that mixed-up content would show.
    for (int i = 0; i < 8; ++i) {
        std::string bytes(media_copy_chunk + 77, static_cast<char>('a' + i));
        bytes[5] = 'x';
        const std::string name = "clip" + std::to_string(i) + ".mov";
        put(drive / name, bytes);
        files.push_back(name);
    }
    std::vector<std::string> sounds;
    for (const std::string& name : files) sounds.push_back(path_to_utf8(drive / name));
    const Show show = show_with(sounds, {});
    // The import runs first, then the package, both from the same drive files.
    for (int job = 0; job < 2; ++job) {
        const fs::path out = f.root / (job == 0 ? "media" : "Pkg");
        const fs::path watched = job == 0 ? out / "Drive" : out / "media";
        // The job runs in a process of its own, since SIGKILL gives it no chance to clean up, as a
        // power cut or a crash would not.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (job == 0)
                import_folder_worker(drive, out, nullptr, {}, nullptr);
            else
                package_worker(show, f.root / "Show", out, nullptr, {}, {}, {});
            ::_exit(0);
        }
        // Killed once a few files are in.
        wait_until([&] { return files_below(watched).size() >= 3; }, 60);
        ::kill(child, SIGKILL);
        // The wait also makes sure that the child is gone before its files are read.
        int status = 0;
        ::waitpid(child, &status, 0);
        int whole = 0;
        for (const std::string& name : files_below(watched)) {
            // The count that triggers the kill includes parts, so of the three files seen some may
            // still be unfinished.
            if (fs::path(name).extension() == ".part") continue;
            // The names on the drive are all different, so none gets a number and a copy can be
            // compared with the original of the same name. This also holds if the job finished
            // before the kill.
            EXPECT_EQ(text_of(watched / name), text_of(drive / name)) << name << " is cut short";
            ++whole;
        }
        EXPECT_GE(whole, 1) << "killed before any file was in";
    }
}

}  // namespace media_jobs_test
}  // namespace vh::test
