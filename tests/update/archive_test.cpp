/*
 * Unpacks gzip, tar and zip archives and compares what comes out: files, mode bits, counts and
 * error texts. The archives are bytes put together by hand, output of the real gzip, tar and zip
 * programs run through a shell, or output of small Python scripts, so those tools must be present
 * when the tests run. Most unpacking goes into a Sandbox, which lists its surroundings when made
 * and compares them after a run; clear() between cases keeps files of one case out of the next.
 * Error texts are compared whole, so rewording one in the unpacker means changing it here too.
 */
#include "update/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "update_support.h"

namespace vh::update {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::bytes_of;
using test::mode_of;
using Bytes = std::vector<std::uint8_t>;

// A folder to unpack into, inside a parent whose other contents are watched: whatever an
// archive holds, nothing may appear beside the target.
struct Sandbox {
    // Declaration order matters: `parent` is built from `base` and `target` from `parent`, and
    // members are initialised in the order they are declared.
    TempDir base{"vh-unpack"};
    fs::path parent = base.path / "parent";
    fs::path target = parent / "target";
    std::vector<std::string> before;

    // The sentinel is written before the listing is taken, so `before` holds it and a run that
    // deleted it, or added a neighbour, would show as a difference.
    Sandbox() {
        fs::create_directories(target);
        test::write_bytes(parent / "sentinel", std::string("x"));
        before = outside();
    }
    // Lists the whole temporary folder, two levels above the target, so an entry that climbs by
    // one `..` or by two is noticed. Paths under `parent/target/` are dropped, which lets the
    // target fill up or be emptied without changing the result.
    std::vector<std::string> outside() const {
        std::vector<std::string> out;
        for (const std::string& p : test::tree(base.path))
            if (p.rfind("parent/target/", 0) != 0) out.push_back(p);
        return out;
    }
    // The absolute path is asked for separately because the listing covers the temporary folder
    // alone. The name must stay the same as the absolute entry name used in the tar and zip
    // scripts below, or the check would look for a file no archive tries to make.
    void expect_nothing_outside(const std::string& what) const {
        EXPECT_EQ(outside(), before) << what;
        EXPECT_FALSE(fs::exists("/x.vh-unpack-test")) << what;
    }
    // Removes and remakes the target, so `before` stays valid and need not be taken again.
    void clear() const {
        fs::remove_all(target);
        fs::create_directories(target);
    }
};

// ---- gzip -------------------------------------------------------------------------------

Bytes raw_deflate(const Bytes& in) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream, with no header or checksum of
    // its own; gzip_by_hand adds the gzip ones around it.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case up front, so the single deflate call with Z_FINISH
    // can end the stream without a loop for more output.
    Bytes out(compressBound(static_cast<uLong>(in.size())) + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Lowest byte first, as the gzip trailer wants it: 0x12345678 is appended as 78 56 34 12.
void put_le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A gzip member put together by hand: header bytes after the fixed ten, then the payload's
// raw deflate stream, anything `between`, and the trailer.
Bytes gzip_by_hand(std::uint8_t flags, const Bytes& header_tail, const Bytes& payload, const Bytes& between = {}) {
    // The flags byte is written as given and not checked against `header_tail`. That is what lets
    // a case announce a field and then leave it broken or out.
    Bytes out = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
    out.insert(out.end(), header_tail.begin(), header_tail.end());
    const Bytes deflated = raw_deflate(payload);
    out.insert(out.end(), deflated.begin(), deflated.end());
    out.insert(out.end(), between.begin(), between.end());
    // For an empty payload data() may be null; zlib's crc32 then gives back its start value 0,
    // which is also the CRC of no bytes, so the empty member gets a right trailer.
    put_le32(out, static_cast<std::uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
    put_le32(out, static_cast<std::uint32_t>(payload.size()));
    return out;
}

// Optional fields follow the fixed header in the order extra, name, comment, header CRC, so 0x18
// (0x08 and 0x10) needs the name joined before the comment. The FHCRC bytes are not computed from
// the header; the case shows that they are stepped over. The case with junk before the trailer
// passes because CRC and length are taken from the last eight bytes of the file, not from where
// the deflate stream ended.
TEST(Gzip, ReadsHeadersOfEveryShape) {
    const Bytes payload = bytes_of(std::string(5000, 'p') + "the tar inside");
    // The NUL that ends the field is added as a character of its own; written inside the literal
    // it would be lost, since a string made from a char pointer stops at the first NUL.
    const Bytes name = bytes_of(std::string("package.tar") + '\0');
    const Bytes comment = bytes_of(std::string("made by hand") + '\0');
    // Twenty bytes long: ten of header, two of deflate stream, eight of trailer. Its first 17
    // bytes are one fewer than header and trailer need together, which gives the "too short" case.
    const Bytes empty_member = gzip_by_hand(0, {}, {});
    auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The broken cases are long enough to get past the length check and reach the one they are
    // about. "A header and no room" has 10 + 11 = 21 bytes: the name ends at 15, but the trailer
    // begins at 13, so nothing is left for the stream. With an XLEN of 65535 the reading position
    // lies past the end, so a name flagged after it is what gets reported. In "not deflate", 0xFF
    // starts a block of the reserved type 3.
    struct Case {
        const char* name;
        Bytes gz;
        std::string error;  // empty: unpacks to the payload
    } cases[] = {
        {"plain", gzip_by_hand(0, {}, payload), ""},
        {"FNAME", gzip_by_hand(0x08, name, payload), ""},
        {"FCOMMENT", gzip_by_hand(0x10, comment, payload), ""},
        {"FNAME and FCOMMENT", gzip_by_hand(0x18, joined(name, comment), payload), ""},
        {"FHCRC", gzip_by_hand(0x02, {0xAB, 0xCD}, payload), ""},
        {"FEXTRA", gzip_by_hand(0x04, {4, 0, 'A', 'P', 0, 0}, payload), ""},
        {"FTEXT and reserved bits", gzip_by_hand(0xE1, {}, payload), ""},
        {"junk after the deflate stream", gzip_by_hand(0, {}, payload, {1, 2, 3, 4, 5}), ""},
        {"FEXTRA with XLEN past the end", gzip_by_hand(0x04, {0xFF, 0xFF}, payload), "gzip: no room for deflate data"},
        {"FEXTRA past the end, then FNAME", gzip_by_hand(0x0C, {0xFF, 0xFF}, payload), "gzip: truncated FNAME"},
        {"unterminated FNAME", joined({0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3}, Bytes(20, 'n')), "gzip: truncated FNAME"},
        {"unterminated FCOMMENT", joined({0x1F, 0x8B, 8, 0x18, 0, 0, 0, 0, 0, 3, 'n', 0}, Bytes(20, 'c')),
         "gzip: truncated FCOMMENT"},
        {"a header and no room", joined({0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3}, bytes_of(std::string("name\0abcdef", 11))),
         "gzip: no room for deflate data"},
        {"17 bytes", Bytes(empty_member.begin(), empty_member.begin() + 17), "gzip: too short"},
        {"bad magic", joined({0x1F, 0x8C, 8, 0}, Bytes(30, 0)), "gzip: bad magic"},
        {"method 9", joined({0x1F, 0x8B, 9, 0}, Bytes(30, 0)), "gzip: unsupported compression method"},
        {"not deflate", joined({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF}, Bytes(8, 0)),
         "gzip: deflate stream corrupt"},
    };
    for (const Case& c : cases) {
        Bytes out;
        // A leftover text is put in on purpose: the good cases expect an empty error, so gunzip
        // has to clear it on success and not merely leave it alone.
        std::string error = "stale";
        const bool ok = gunzip(c.gz, out, error);
        EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << error;
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(out, payload) << c.name;
        }
    }

    // An empty member is a good gzip file of nothing.
    Bytes out;
    std::string error;
    EXPECT_TRUE(gunzip(gzip_by_hand(0, {}, {}), out, error)) << error;
    EXPECT_TRUE(out.empty());
}

// The trailer is four bytes of CRC and then four of length, so counted from the end the CRC lies
// at 8 to 5 and the length at 4 to 1. The cases change the first and last byte of both, which
// shows that the full 32 bits are compared.
TEST(Gzip, ChecksTheTrailerAndTheStream) {
    const Bytes payload = bytes_of(std::string(70000, 'z') + "end");
    const Bytes good = gzip_by_hand(0, {}, payload);
    struct Case {
        const char* name;
        std::size_t at;  // counted from the end
        std::string error;
    } cases[] = {
        {"CRC byte", 8, "gzip: CRC mismatch"},
        {"last CRC byte", 5, "gzip: CRC mismatch"},
        {"length byte", 4, "gzip: length mismatch"},
        {"last length byte", 1, "gzip: length mismatch"},
    };
    for (const Case& c : cases) {
        Bytes gz = good;
        // Flipping one bit is sure to change the byte, whatever the payload's CRC happens to be;
        // setting a fixed value might not.
        gz[gz.size() - c.at] ^= 0x40;
        Bytes out;
        std::string error;
        EXPECT_FALSE(gunzip(gz, out, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The stream itself unpacks without trouble in these cases, yet the output must come back
        // empty: a caller is not to find data that failed its check.
        EXPECT_TRUE(out.empty()) << c.name;
    }
    // The stream cut short in the middle, the trailer kept.
    Bytes cut(good.begin(), good.begin() + 10 + (good.size() - 18) / 2);
    // The 18 taken off above is header plus trailer, so `cut` has the header and half of the
    // stream. With the right trailer put back, the failure comes from a stream that does not end
    // properly, and not from the length check.
    cut.insert(cut.end(), good.end() - 8, good.end());
    Bytes out;
    std::string error;
    EXPECT_FALSE(gunzip(cut, out, error));
    EXPECT_EQ(error, "gzip: deflate stream corrupt");
}

// The limit is on unpacked bytes and is inclusive: 3 MiB of zeros fail at a limit of 1048576 and
// pass at exactly 3145728.
TEST(Gzip, StopsAtTheSizeLimit) {
    const Bytes payload(3 << 20, 0);  // compresses to a few kilobytes
    const Bytes gz = gzip_by_hand(0, {}, payload);
    // Makes sure that the packed size is far below the limit, so the refusal that follows can come
    // only from counting output.
    ASSERT_LT(gz.size(), 10000u);
    UnpackLimits limits;
    limits.max_bytes = 1 << 20;
    Bytes out;
    std::string error;
    EXPECT_FALSE(gunzip(gz, out, error, limits));
    EXPECT_EQ(error, "gzip: unpacks to more than 1048576 bytes");
    limits.max_bytes = 3 << 20;
    // `out` and `error` are reused from the failed call, so the size check below also shows that
    // output is replaced and not added to.
    EXPECT_TRUE(gunzip(gz, out, error, limits)) << error;
    EXPECT_EQ(out.size(), payload.size());
}

TEST(Gzip, ReadsWhatGzipWrites) {
    TempDir dir;
    std::string content;
    // Gives letters that vary but are the same on each run: i = 5 gives 25 % 23 = 2, a 'C'. From i
    // = 65536 on the square no longer fits 32 bits; it wraps, which is defined for unsigned, so
    // `i` must not become a signed int.
    for (unsigned i = 0; i < 100000; ++i) content += static_cast<char>('A' + (i * i) % 23);
    test::write_bytes(dir / "named.tar", content);
    test::write_bytes(dir / "nameless.tar", content);
    std::string out;
    // gzip replaces its input by a `.gz` file, hence the names read below. By default it stores
    // the file's name in the header and with -n it does not, so the two archives cover both header
    // shapes.
    ASSERT_EQ(test::run_shell(dir.path, "gzip -9 named.tar && gzip -n nameless.tar 2>&1", &out), 0) << out;
    for (const char* file : {"named.tar.gz", "nameless.tar.gz"}) {
        const Bytes gz = test::read_bytes(dir / file);
        ASSERT_GE(gz.size(), 10u);
        EXPECT_EQ((gz[3] & 0x08) != 0, std::string(file) == "named.tar.gz") << file << ": FNAME as gzip sets it";
        Bytes unpacked;
        std::string error;
        ASSERT_TRUE(gunzip(gz, unpacked, error)) << file << ": " << error;
        EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), content) << file;
    }
}

// ---- entry names and files ----------------------------------------------------------------

TEST(EntryPaths, RefuseEverythingThatLeavesTheTarget) {
    // With `strip` the first real component is dropped: "./top/x" gives "x", as "." does not count
    // as one. Backslashes separate like slashes. A ".." component is refused even where the path
    // would stay inside, as in "a/..", while "..." and "..x" are plain names. "top/" stripped is
    // accepted with an empty relative path, which means the target itself, so a caller must expect
    // an empty result.
    struct Case {
        const char* name;
        bool strip;
        bool safe;
        const char* relative;
    } cases[] = {
        {"../x", false, false, ""},         {"/x", false, false, ""},           {"C:x", false, false, ""},
        {"C:/x", false, false, ""},         {"a/../../x", false, false, ""},    {"a\\..\\x", false, false, ""},
        {"a/..", false, false, ""},         {"", false, false, ""},             {"\\x", false, false, ""},
        {"../x", true, false, ""},          {"top/../x", true, false, ""},
        {"a/./b", false, true, "a/b"},      {"a//b", false, true, "a/b"},       {"a/./b", true, true, "b"},
        {"a//b", true, true, "b"},          {"top/", true, true, ""},           {"top", true, true, ""},
        {"top/bin/x", true, true, "bin/x"}, {"./", true, false, ""},            {".", true, false, ""},
        {"./top/x", true, true, "x"},       {"a\\b", false, true, "a/b"},       {"...", false, true, "..."},
        {"top/..x", true, true, "..x"},     {"./", false, true, ""},
    };
    for (const Case& c : cases) {
        // The old value shows that an accepted path overwrites `relative`, even with an empty one.
        // After a refusal its content is not checked, so callers should not rely on it.
        fs::path relative = "stale";
        EXPECT_EQ(is_safe_entry_path(c.name, c.strip, relative), c.safe) << c.name << " strip " << c.strip;
        if (c.safe) {
            EXPECT_EQ(relative.string(), c.relative) << c.name << " strip " << c.strip;
        }
    }
}

TEST(FileWrites, SayWhatFailedAndNeverFollowALink) {
    TempDir dir;
    std::string error;
    const std::string data = "payload";
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    // The folders a and a/b do not exist yet; the write has to make them.
    ASSERT_TRUE(write_file_in_folder(dir / "a/b/c.bin", p, data.size(), error, 0755)) << error;
    EXPECT_EQ(test::read_text(dir / "a/b/c.bin"), data);
    EXPECT_EQ(mode_of(dir / "a/b/c.bin"), 0755u);
    // Writes 3 bytes over 7, so the old tail must go: "pay", not "payoad" or "payload". The mode
    // needs care as well, since the mode given to open() applies only when the file is created.
    ASSERT_TRUE(write_file_in_folder(dir / "a/b/c.bin", p, 3, error, 0644)) << error;
    EXPECT_EQ(test::read_text(dir / "a/b/c.bin"), "pay");
    EXPECT_EQ(mode_of(dir / "a/b/c.bin"), 0644u) << "written over: the new bits hold";
    ASSERT_TRUE(write_file_in_folder(dir / "empty", p, 0, error)) << error;
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);

    // c.bin is a file, so making the parent folder fails before anything is opened, and the error
    // names that parent. In the next case the parent is fine and the target is a folder, so the
    // failure moves on to the open.
    EXPECT_FALSE(write_file_in_folder(dir / "a/b/c.bin/d", p, 1, error));
    EXPECT_EQ(error, "mkdir " + (dir / "a/b/c.bin").string() + ": Not a directory");
    EXPECT_FALSE(write_file_in_folder(dir / "a/b", p, 1, error));
    EXPECT_EQ(error, "open " + (dir / "a/b").string() + " for write failed");

    // The link points to an existing, writable file, so a write that followed it would succeed.
    // The refusal and the untouched text together show that the link itself stopped it.
    test::write_bytes(dir / "victim", std::string("kept"));
    fs::create_symlink(dir / "victim", dir / "link");
    EXPECT_FALSE(write_file_in_folder(dir / "link", p, data.size(), error));
    EXPECT_EQ(error, "open " + (dir / "link").string() + " for write failed");
    EXPECT_EQ(test::read_text(dir / "victim"), "kept");

    std::vector<std::uint8_t> read;
    EXPECT_FALSE(read_file_bytes(dir / "missing", read));
    // On Linux a folder can be opened for reading and fails only at the read, so a check of the
    // open alone would not be enough here.
    EXPECT_FALSE(read_file_bytes(dir.path, read)) << "a folder is no file";
    // An empty file is a success with no bytes, which callers can tell from a missing one by the
    // return value alone.
    EXPECT_TRUE(read_file_bytes(dir / "empty", read));
    EXPECT_TRUE(read.empty());
    const UnpackResult missing = unpack_tar_gz(dir / "missing.tar.gz", dir / "out", true);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "could not read " + (dir / "missing.tar.gz").string());
    EXPECT_EQ(unpack_zip(dir / "missing.zip", dir / "out", true).error, "could not read " + (dir / "missing.zip").string());
}

// One execute bit, whoever it is for, gives 0755, and none gives 0644: 0001 becomes 0755, 0600
// becomes 0644. Set-user-id, set-group-id and sticky bits are dropped, so 04755 becomes 0755 and
// 01644 becomes 0644.
TEST(FileWrites, ModesComeThroughAsExecutableOrNot) {
    struct Case {
        std::uint32_t stored;
        unsigned mode;
    } cases[] = {{0755, 0755}, {0700, 0755}, {0100, 0755}, {0001, 0755}, {04755, 0755}, {02755, 0755},
                 {06777, 0755}, {0644, 0644}, {0600, 0644}, {0666, 0644}, {0, 0644}, {01644, 0644}};
    for (const Case& c : cases) EXPECT_EQ(file_mode_from_archive(c.stored), c.mode) << std::oct << c.stored;
}

// ---- tar --------------------------------------------------------------------------------

// ustar headers put together by hand, for the cases no tool writes.
struct TarBuilder {
    // The archive so far, without its end marker. Its size stays a multiple of 512 after an add(),
    // so the next header starts on a block boundary.
    Bytes out;

    // Writes width - 1 digits, padded with zeros on the left, and a NUL: 0644 in a field of 8
    // becomes "0000644" and NUL. The value has to fit in those digits. The inner min keeps the
    // unsigned subtraction from wrapping.
    static void octal(std::uint8_t* field, std::size_t width, std::uint64_t value) {
        std::string digits;
        // The loop runs at least once, so zero still gives the digit "0".
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
            value >>= 3;
        } while (value);
        std::string text = std::string(width - 1 - std::min(width - 1, digits.size()), '0') + digits;
        std::memcpy(field, text.data(), width - 1);
        field[width - 1] = 0;
    }
    // The checksum is the sum of the 512 header bytes with its own field counted as eight spaces,
    // which is why the spaces go in first. It is stored as six octal digits, NUL and space; the
    // largest sum, 512 * 255 = 130560, is 377000 in octal and fits. Call it again after changing a
    // header, or the reader stops at the checksum before reaching what the test is about.
    static void seal(std::uint8_t* h) {
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (int i = 0; i < 512; ++i) sum += h[i];
        octal(h + 148, 7, sum);
        h[155] = ' ';
    }
    // Returns the header's offset.
    std::size_t add(const std::string& name, char type, const std::string& data, std::uint32_t mode = 0644,
                    const std::string& prefix = "") {
        const std::size_t at = out.size();
        out.resize(at + 512, 0);
        // Points into `out` and is good only until `out` grows, so the header is finished and
        // sealed before the data is appended.
        std::uint8_t* h = out.data() + at;
        // The name field holds 100 bytes and the rest is cut off. Longer names have to come from a
        // preceding 'L' entry or pax record, or be split with `prefix`.
        std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
        octal(h + 100, 8, mode);
        octal(h + 108, 8, 0);
        octal(h + 116, 8, 0);
        octal(h + 124, 12, data.size());
        octal(h + 136, 12, 0);
        h[156] = static_cast<std::uint8_t>(type);
        // The literal is in two pieces because "\0" followed directly by "00" would be read as one
        // octal escape, giving one NUL instead of a NUL and two digits.
        std::memcpy(h + 257, "ustar\0" "00", 8);
        std::memcpy(h + 345, prefix.data(), std::min<std::size_t>(prefix.size(), 155));
        seal(h);
        out.insert(out.end(), data.begin(), data.end());
        // Pads the data to a whole block: 700 bytes leave 188 in the last one and get 324 zeros,
        // 1024 in all. The outer % 512 makes the padding 0, not 512, when the data already fills
        // its blocks or is empty.
        out.resize(out.size() + (512 - data.size() % 512) % 512, 0);
        return at;
    }
    // Type 'x' speaks for the next entry, 'g' for the whole archive.
    std::size_t add_pax(const std::vector<std::pair<std::string, std::string>>& records, char type = 'x') {
        std::string body;
        for (const auto& [k, v] : records) {
            const std::string tail = " " + k + "=" + v + "\n";
            // A pax record starts with its own length, and the digits of that number count too, so
            // it is searched for upwards. For " path=ab\n", 9 characters, 10 does not fit because
            // its two digits make 11, and 11 does: "11 path=ab\n".
            std::size_t n = tail.size() + 1;
            while (std::to_string(n).size() + tail.size() != n) ++n;
            body += std::to_string(n) + tail;
        }
        return add("./PaxHeaders/x", type, body);
    }
    // Works on a copy, so a builder can be finished several times, or used through `out` for an
    // archive without an end marker.
    Bytes finished(int zero_blocks = 2) const {
        Bytes b = out;
        b.resize(b.size() + 512 * static_cast<std::size_t>(zero_blocks), 0);
        return b;
    }
};

TEST(Tar, ReadsHeadersAsSpecifiedAndRefusesBrokenOnes) {
    const std::string long_name = "top/" + std::string(126, 'n');  // 130 characters
    ASSERT_EQ(long_name.size(), 130u);

    Sandbox box;
    {
        TarBuilder t;
        t.add("top/", '5', "");
        t.add("top/bin/", '5', "");
        t.add("top/bin/tool", '0', "#!/bin/sh\n", 04755);
        t.add("././@LongLink", 'L', long_name + std::string(1, '\0'));
        t.add("top/short-stand-in", '0', "long");
        // Prefix and name are joined with a slash to "top/a/b/c". No entry exists for a or a/b, so
        // the folders have to be made on the way.
        t.add("c", '0', "prefixed", 0644, "top/a/b");
        t.add("top/empty/", '5', "");
        t.add("top/link", '2', "");
        t.add("top/old-style", '\0', "old");
        // One zero block is enough to end the archive, though tools write two.
        const UnpackResult r = untar(t.finished(1), box.target, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.error.empty());
        // The four are tool, the long name, c and old-style, whose NUL type is the old mark for a
        // regular file. The symbolic link is the one skipped; folders and the 'L' entry are in
        // neither count.
        EXPECT_EQ(r.files, 4);
        EXPECT_EQ(r.skipped, 1);
        EXPECT_EQ(test::tree(box.target),
                  (std::vector<std::string>{"a/", "a/b/", "a/b/c", "bin/", "bin/tool", "empty/", std::string(126, 'n'),
                                            "old-style"}));
        EXPECT_EQ(test::read_text(box.target / std::string(126, 'n')), "long");
        EXPECT_EQ(mode_of(box.target / "bin/tool"), 0755u) << "no set-user-id";
        EXPECT_EQ(mode_of(box.target / "old-style"), 0644u);
        box.expect_nothing_outside("good archive");
    }

    TarBuilder two;
    two.add("top/first", '0', std::string(700, 'f'));  // 1024 bytes of data blocks
    // One header block and 1024 bytes of data lie before it, so it starts at 1536; the cuts in the
    // table below are worked out from that.
    const std::size_t second = two.add("top/second", '0', "s");
    ASSERT_EQ(second, 1536u);
    // 512 + 600 cuts into the 700 data bytes, while 512 + 700 keeps them all and lacks just the
    // padding; both are refused, as an entry needs its whole blocks. A header cut short is
    // reported as a missing end marker, the same as an archive that stops cleanly between entries.
    struct Case {
        const char* name;
        Bytes tar;
        std::string error;
    } cases[] = {
        {"no end marker", two.out, "tar: truncated (missing end-of-archive marker)"},
        {"shorter than a block", Bytes(511, 0), "tar: truncated (missing end-of-archive marker)"},
        {"nothing", Bytes{}, "tar: truncated (missing end-of-archive marker)"},
        {"data cut short", Bytes(two.out.begin(), two.out.begin() + 512 + 600), "tar: truncated data for entry top/first"},
        {"padding cut short", Bytes(two.out.begin(), two.out.begin() + 512 + 700), "tar: truncated data for entry top/first"},
        {"header cut short", Bytes(two.out.begin(), two.out.begin() + 1536 + 100),
         "tar: truncated (missing end-of-archive marker)"},
    };
    for (const Case& c : cases) {
        box.clear();
        const UnpackResult r = untar(c.tar, box.target, true);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        box.expect_nothing_outside(c.name);
    }

    // One changed byte in a name: the checksum names the header's offset.
    for (std::size_t at : {std::size_t{0}, second}) {
        Bytes tar = two.finished();
        // Byte 5 is inside the name: "first" becomes "fhrst" and "second" becomes "sdcond". That
        // moves the sum by one, the smallest change the checksum can show.
        tar[at + 5] ^= 0x01;
        const UnpackResult r = untar(tar, box.target, true);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "tar: header checksum failed at offset " + std::to_string(at));
        EXPECT_EQ(r.files, at == 0 ? 0 : 1) << "what came before stays";
    }

    // Everything after the first zero block is ignored.
    TarBuilder early;
    early.add("top/kept", '0', "k");
    Bytes tar = early.finished(1);
    TarBuilder after;
    after.add("top/ignored", '0', "i");
    tar.insert(tar.end(), after.out.begin(), after.out.end());
    // The second header after the marker is a sound one, so if it were read, "ignored" would be
    // unpacked and the listing below would differ.
    box.clear();
    const UnpackResult r = untar(tar, box.target, true);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::tree(box.target), std::vector<std::string>{"kept"});
}

TEST(Tar, SizesAreCheckedIn64Bits) {
    Sandbox box;
    // Base-256 sizes: one near 2^64 (its rounding must not wrap), one honest.
    for (std::uint64_t size : {~std::uint64_t{0}, ~std::uint64_t{0} - 510, std::uint64_t{1} << 40}) {
        TarBuilder t;
        t.add("top/huge", '0', "");
        std::uint8_t* h = t.out.data();
        std::memset(h + 124, 0, 12);
        // The high bit of the first byte marks the size as binary, not octal. The value then goes
        // big-endian into the last eight bytes of the field, 128 to 135. Rounding the two sizes
        // near 2^64 up to whole blocks in 64 bits would give 0 and make the entry look empty; 2^40
        // does not wrap and is simply more than the archive holds.
        h[124] = 0x80;
        for (int i = 0; i < 8; ++i) h[128 + i] = static_cast<std::uint8_t>(size >> (8 * (7 - i)));
        TarBuilder::seal(h);
        const UnpackResult r = untar(t.finished(), box.target, true);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "tar: truncated data for entry top/huge") << size;
    }
    TarBuilder t;
    t.add("top/five", '0', "12345");
    std::uint8_t* h = t.out.data();
    std::memset(h + 124, 0, 12);
    // The same binary form with a small value: only the last byte of the field is set, so the size
    // is 5 and the entry must unpack normally.
    h[124] = 0x80;
    h[135] = 5;
    // A checksum written in base-256 too.
    std::memset(h + 148, ' ', 8);
    // seal() would write octal, so the sum is taken here by the same rule, over a field of spaces.
    // It is then stored with the binary mark in the first byte and the sum in the last two, which
    // are enough for a header that is mostly zeros.
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += h[i];
    std::memset(h + 148, 0, 8);
    h[148] = 0x80;
    h[154] = static_cast<std::uint8_t>(sum >> 8);
    h[155] = static_cast<std::uint8_t>(sum);
    const UnpackResult r = untar(t.finished(), box.target, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::read_text(box.target / "five"), "12345");

    // A long name too long to be a path.
    TarBuilder l;
    // The limit of 4096 is the default one. The error gives the offset of the 'L' entry itself, so
    // the name is refused before the entry it was meant for is reached.
    l.add("././@LongLink", 'L', std::string(5000, 'n'));
    l.add("top/x", '0', "x");
    UnpackLimits limits;
    const UnpackResult long_name = untar(l.finished(), box.target, true, limits);
    EXPECT_FALSE(long_name.ok);
    EXPECT_EQ(long_name.error, "tar: long name of 5000 bytes at offset 0 is over the limit of 4096 bytes");
    box.expect_nothing_outside("sizes");
}

TEST(Tar, PaxRecordsNameTheNextEntryOrFailClearly) {
    Sandbox box;
    {
        TarBuilder t;
        // `mtime` is passed over and `path` replaces the name in the next header. The path has
        // spaces in it, so a record can be split only at its length and its first '='.
        t.add_pax({{"mtime", "1700000000.5"}, {"path", "top/a name longer than the header holds/" + std::string(120, 'p')}});
        t.add("top/stand-in", '0', "real");
        t.add_pax({{"comment", "whole archive"}}, 'g');
        t.add("top/plain", '0', "plain");
        const UnpackResult r = untar(t.finished(), box.target, true);
        ASSERT_TRUE(r.ok) << r.error;
        // The 'x' header is used up by its entry and counted nowhere, unlike the 'g' header, which
        // counts as skipped.
        EXPECT_EQ(r.files, 2);
        EXPECT_EQ(r.skipped, 1) << "the global header";
        EXPECT_EQ(test::read_text(box.target / "a name longer than the header holds" / std::string(120, 'p')), "real");
        EXPECT_FALSE(fs::exists(box.target / "stand-in"));
    }
    {
        // A long name, then a global header before its entry: the name still holds.
        box.clear();
        TarBuilder t;
        // This long name has no closing NUL, unlike the one in the header test; both forms are
        // accepted.
        t.add("././@LongLink", 'L', "top/" + std::string(110, 'q'));
        t.add_pax({{"comment", "between"}}, 'g');
        t.add("top/stand-in", '0', "q");
        const UnpackResult r = untar(t.finished(), box.target, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(test::tree(box.target), std::vector<std::string>{std::string(110, 'q')});
    }
    // The size record says 3, which is the true size of "abc", and is refused all the same: the
    // key decides, not whether the value would change anything.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> records;
        std::string error;
    } cases[] = {
        {"size", {{"size", "3"}}, "tar: pax record \"size\" at offset 0 changes how the next entry is read; not supported"},
        {"sparse", {{"GNU.sparse.map", "0,3"}},
         "tar: pax record \"GNU.sparse.map\" at offset 0 changes how the next entry is read; not supported"},
        {"path over the limit", {{"path", std::string(5000, 'p')}},
         "tar: pax path of 5000 bytes at offset 0 is over the limit of 4096 bytes"},
    };
    for (const Case& c : cases) {
        box.clear();
        TarBuilder t;
        t.add_pax(c.records);
        t.add("top/x", '0', "abc");
        const UnpackResult r = untar(t.finished(), box.target, true);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.files, 0) << c.name;
    }
    // Each body breaks one rule of a record: a length past the end of the body, a length that
    // stops in the middle of the key, no number, no '=', and a right length of 11 whose last byte
    // is not a newline.
    for (const std::string body : {"99 path=x\n", "5 path=x\n", "x path=y\n", "10 pathx\n\n", "11 path=abc"}) {
        box.clear();
        TarBuilder t;
        t.add("./PaxHeaders/x", 'x', body);
        t.add("top/x", '0', "abc");
        const UnpackResult r = untar(t.finished(), box.target, true);
        EXPECT_FALSE(r.ok) << body;
        EXPECT_EQ(r.error, "tar: malformed pax header at offset 0") << body;
    }
    box.expect_nothing_outside("pax");
}

// A tree as a package holds it: a program, a long-named asset, modes of every kind, a link.
void make_package_tree(const fs::path& dir) {
    std::string out;
    // The asset's path is 10 + 60 + 1 + 80 = 151 characters, more than the 100 of a header's name
    // field, so a tar format needs some way around that. ASSERT_EQ returns from this helper alone;
    // the calling test goes on.
    ASSERT_EQ(test::run_shell(dir,
                              "mkdir -p top/bin top/share/" + std::string(60, 'd') + " top/empty && "
                              "printf '#!/bin/sh\\necho hi\\n' > top/bin/vanehost && chmod 0755 top/bin/vanehost && "
                              "echo readme > top/readme && chmod 0644 top/readme && "
                              "echo tool > top/bin/setuid-tool && chmod 4755 top/bin/setuid-tool && "
                              "echo private > top/private && chmod 0600 top/private && "
                              "echo asset > top/share/" + std::string(60, 'd') + "/" + std::string(80, 'f') + " && "
                              "ln -s /etc/passwd top/link 2>&1",
                              &out),
              0)
        << out;
}

TEST(Tar, UnpacksWhatGnuTarWritesInEachFormat) {
    TempDir src;
    make_package_tree(src.path);
    const std::string asset = "share/" + std::string(60, 'd') + "/" + std::string(80, 'f');
    for (const char* format : {"gnu", "ustar", "pax", "v7"}) {
        SCOPED_TRACE(format);
        // The archive is written beside `top`, not inside it, so tar does not pack its own output.
        const fs::path archive = src / (std::string(format) + ".tar.gz");
        std::string out;
        const std::string cmd = std::string("tar --format=") + format + " -czf " + archive.string() + " top 2>&1";
        if (std::string(format) == "v7") {
            // v7 cannot hold the long name; it is left out of that one.
            ASSERT_EQ(test::run_shell(src.path, "tar --format=v7 -czf " + archive.string() +
                                                    " --exclude=share top 2>&1", &out), 0) << out;
        } else {
            ASSERT_EQ(test::run_shell(src.path, cmd, &out), 0) << out;
        }
        Sandbox box;
        const UnpackResult r = unpack_tar_gz(archive, box.target, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(test::read_text(box.target / "bin/vanehost"), "#!/bin/sh\necho hi\n");
        EXPECT_EQ(mode_of(box.target / "bin/vanehost"), 0755u);
        EXPECT_EQ(mode_of(box.target / "bin/setuid-tool"), 0755u);
        EXPECT_EQ(mode_of(box.target / "readme"), 0644u);
        EXPECT_EQ(mode_of(box.target / "private"), 0644u);
        // symlink_status looks at the link itself. A plain exists() would follow it, and would
        // call a link to a missing file absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(box.target / "link"))) << "links are never made";
        EXPECT_GE(r.skipped, 1);
        if (std::string(format) != "v7") {
            EXPECT_EQ(test::read_text(box.target / asset), "asset\n");
            // vanehost, setuid-tool, readme, private and the asset. The v7 archive was made
            // without the asset, so its count is left out of this check.
            EXPECT_EQ(r.files, 5);
        }
        box.expect_nothing_outside(format);
    }
}

TEST(Tar, HostileNamesFromPythonsTarfileNeverLeaveTheTarget) {
    TempDir src;
    std::string out;
    ASSERT_EQ(test::run_python(src.path, R"(
import io, tarfile
def put(name, members):
    with tarfile.open(name, "w:gz", format=tarfile.GNU_FORMAT) as t:
        for m, data, kind, link in members:
            i = tarfile.TarInfo(m)
            i.type = kind
            i.linkname = link
            i.size = len(data) if kind == tarfile.REGTYPE else 0
            i.mode = 0o644
            t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
R = tarfile.REGTYPE
for i, n in enumerate(["../x.vh", "/x.vh-unpack-test", "C:x", "top/../../x.vh", "top\\..\\..\\x.vh", "top/a/../../../x.vh"]):
    put("bad%d.tar.gz" % i, [("top/first", b"1", R, ""), (n, b"evil", R, "")])
put("links.tar.gz", [("top/link", b"", tarfile.SYMTYPE, "/etc"),
                     ("top/up", b"", tarfile.SYMTYPE, "../.."),
                     ("top/hard", b"", tarfile.LNKTYPE, "../../sentinel"),
                     ("top/link/passwd", b"through a link?", R, ""),
                     ("top/up/x.vh", b"through a link?", R, ""),
                     ("top/fifo", b"", tarfile.FIFOTYPE, "")])
)",
                                &out),
              0)
        << out;
    // The same names in the same order as in the Python list, since `i` picks both the archive and
    // the text expected in its error. Both languages turn the doubled backslashes into single
    // ones.
    const char* names[] = {"../x.vh", "/x.vh-unpack-test", "C:x", "top/../../x.vh", "top\\..\\..\\x.vh",
                           "top/a/../../../x.vh"};
    for (int i = 0; i < 6; ++i) {
        // Without stripping, "top/../../x.vh" would land one level above the target, with
        // stripping two. The names must be refused either way.
        for (bool strip : {true, false}) {
            Sandbox box;
            const UnpackResult r = unpack_tar_gz(src / ("bad" + std::to_string(i) + ".tar.gz"), box.target, strip);
            EXPECT_FALSE(r.ok) << names[i];
            EXPECT_EQ(r.error, std::string("tar entry rejected (unsafe path): ") + names[i]);
            // Entries are written as they are read, so a refused archive leaves behind what came
            // before the bad entry; here that is "first".
            EXPECT_EQ(r.files, 1) << "the entry before it stays";
            box.expect_nothing_outside(names[i]);
        }
    }
    Sandbox box;
    const UnpackResult r = unpack_tar_gz(src / "links.tar.gz", box.target, true);
    ASSERT_TRUE(r.ok) << r.error;
    // Two symbolic links, a hard link and a fifo. The archive still succeeds, because such entries
    // are passed over and not treated as errors.
    EXPECT_EQ(r.skipped, 4);
    EXPECT_EQ(r.files, 2);
    // The files meant to go through the links land in plain folders of the target.
    EXPECT_EQ(test::tree(box.target), (std::vector<std::string>{"link/", "link/passwd", "up/", "up/x.vh"}));
    box.expect_nothing_outside("links");
}

// ---- zip --------------------------------------------------------------------------------

TEST(Zip, UnpacksInDirectoryOrderWithModeBits) {
    TempDir src;
    std::string out;
    // For entries marked as made on Unix, system 3, the file mode sits in the upper 16 bits of
    // external_attr, hence the shift. "top/same" is stored twice on purpose, to settle which of
    // two equal names stays.
    ASSERT_EQ(test::run_python(src.path, R"(
import zipfile
def entry(z, name, data, mode=None, system=3):
    i = zipfile.ZipInfo(name)
    i.create_system = system
    i.compress_type = zipfile.ZIP_DEFLATED
    if mode is not None:
        i.external_attr = mode << 16
    z.writestr(i, data)
with zipfile.ZipFile("good.zip", "w") as z:
    entry(z, "top/", b"", 0o40755)
    entry(z, "top/vanehost.exe", b"program", 0o100755)
    entry(z, "top/setuid", b"s", 0o104755)
    entry(z, "top/private", b"p", 0o100600)
    entry(z, "top/dos.txt", b"d", None, 0)
    entry(z, "top/sub/deep.txt", b"deep", 0o100644)
    entry(z, "top/link", b"/etc/passwd", 0o120777)
    entry(z, "top/same", b"first", 0o100644)
    entry(z, "top/same", b"second", 0o100755)
with zipfile.ZipFile("empty.zip", "w") as z:
    pass
for i, n in enumerate(["../x.vh", "/x.vh-unpack-test", "C:x", "top/../../x.vh", "top\\..\\..\\x.vh"]):
    with zipfile.ZipFile("bad%d.zip" % i, "w") as z:
        z.writestr("top/first", b"1")
        z.writestr(n, b"evil")
with zipfile.ZipFile("big.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("top/a", b"\0" * 600000)
    z.writestr("top/b", b"\0" * 600000)
)",
                                &out),
              0)
        << out;

    Sandbox box;
    const UnpackResult r = unpack_zip(src / "good.zip", box.target, true);
    ASSERT_TRUE(r.ok) << r.error;
    // Both "same" entries count although one file remains, and so does the link; the folder entry
    // does not. Nothing is skipped, where a tar link would be.
    EXPECT_EQ(r.files, 8);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(test::read_text(box.target / "vanehost.exe"), "program");
    EXPECT_EQ(mode_of(box.target / "vanehost.exe"), 0755u);
    EXPECT_EQ(mode_of(box.target / "setuid"), 0755u);
    EXPECT_EQ(mode_of(box.target / "private"), 0644u);
    EXPECT_EQ(mode_of(box.target / "dos.txt"), 0644u);
    EXPECT_EQ(test::read_text(box.target / "sub/deep.txt"), "deep");
    EXPECT_FALSE(fs::is_symlink(box.target / "link")) << "a link entry is a plain file here";
    EXPECT_EQ(test::read_text(box.target / "same"), "second") << "directory order: the later entry wins";
    EXPECT_EQ(mode_of(box.target / "same"), 0755u);
    box.expect_nothing_outside("good zip");

    // A zip with no entries still has its end record, so it is a good archive of nothing, unlike
    // the zero bytes refused in the last test.
    box.clear();
    const UnpackResult empty = unpack_zip(src / "empty.zip", box.target, true);
    EXPECT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.files, 0);

    const char* names[] = {"../x.vh", "/x.vh-unpack-test", "C:x", "top/../../x.vh", "top\\..\\..\\x.vh"};
    for (int i = 0; i < 5; ++i) {
        box.clear();
        const UnpackResult bad = unpack_zip(src / ("bad" + std::to_string(i) + ".zip"), box.target, true);
        EXPECT_FALSE(bad.ok) << names[i];
        EXPECT_EQ(bad.error, std::string("zip entry rejected (unsafe path): ") + names[i]);
        EXPECT_EQ(bad.files, 1);
        box.expect_nothing_outside(names[i]);
    }

    // Two entries of 600000 zeros, small when packed, so both limits are about unpacked sizes. At
    // 500000 the first entry alone is too large. At 1000000 each would fit, but together they make
    // 1200000, so the first is written and the second refused.
    const Bytes big = test::read_bytes(src / "big.zip");
    UnpackLimits limits;
    limits.max_bytes = 500000;
    box.clear();
    EXPECT_EQ(unpack_zip_bytes(big, box.target, true, limits).error,
              "zip entry too large: top/a (600000 bytes; the limit is 500000)");
    limits.max_bytes = 1000000;
    box.clear();
    const UnpackResult total = unpack_zip_bytes(big, box.target, true, limits);
    EXPECT_EQ(total.error, "zip archive too large: its entries add up to more than 1000000 bytes");
    EXPECT_EQ(total.files, 1);
}

TEST(Zip, UnpacksWhatInfoZipWrites) {
    TempDir src;
    make_package_tree(src.path);
    std::string out;
    // -y stores the link as a link entry.
    ASSERT_EQ(test::run_shell(src.path, "zip -qry package.zip top 2>&1", &out), 0) << out;
    Sandbox box;
    const UnpackResult r = unpack_zip(src / "package.zip", box.target, true);
    ASSERT_TRUE(r.ok) << r.error;
    // One more than from the same tree in a tar archive: the link is counted here, as a plain file
    // whose text is the path it pointed to.
    EXPECT_EQ(r.files, 6);
    EXPECT_EQ(test::read_text(box.target / "bin/vanehost"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(mode_of(box.target / "bin/vanehost"), 0755u);
    EXPECT_EQ(mode_of(box.target / "bin/setuid-tool"), 0755u);
    EXPECT_EQ(mode_of(box.target / "private"), 0644u);
    EXPECT_EQ(test::read_text(box.target / "share" / std::string(60, 'd') / std::string(80, 'f')), "asset\n");
    EXPECT_TRUE(fs::is_directory(box.target / "empty"));
    EXPECT_FALSE(fs::is_symlink(box.target / "link"));
    EXPECT_EQ(test::read_text(box.target / "link"), "/etc/passwd") << "a link entry comes out as a plain file";
    box.expect_nothing_outside("info-zip");
}

TEST(Zip, RefusesDamagedArchives) {
    TempDir src;
    std::string out;
    // The entry is stored without compression, so its bytes can be found in the archive and
    // changed below.
    ASSERT_EQ(test::run_python(src.path, R"(
import zipfile
with zipfile.ZipFile("one.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("top/file.txt", b"A" * 1000)
)",
                                &out),
              0)
        << out;
    const Bytes good = test::read_bytes(src / "one.zip");
    Sandbox box;
    EXPECT_EQ(unpack_zip_bytes(Bytes{}, box.target, true).error, "not a readable zip archive");
    // Starts with the mark of a local file header but has no central directory, so the first bytes
    // alone do not make an archive readable.
    EXPECT_EQ(unpack_zip_bytes(bytes_of("PK\x03\x04 not really"), box.target, true).error, "not a readable zip archive");
    // Takes 10 bytes off the end record, which is 22 bytes long here. Without it whole, the
    // directory cannot be found, though the entry's data is untouched.
    EXPECT_EQ(unpack_zip_bytes(Bytes(good.begin(), good.end() - 10), box.target, true).error,
              "not a readable zip archive");

    // A changed data byte: the CRC check fails the entry.
    Bytes damaged = good;
    const std::string text(damaged.begin(), damaged.end());
    // The file name has no run of A's, so the search finds the start of the data, and 500 further
    // on is still within its 1000 bytes. No size or header changes, which leaves the CRC as the
    // one thing that can tell.
    damaged[text.find("AAAA") + 500] = 'B';
    const UnpackResult r = unpack_zip_bytes(damaged, box.target, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "zip extract failed: top/file.txt");
    box.expect_nothing_outside("damaged zip");
}

}  // namespace
}  // namespace vh::update
