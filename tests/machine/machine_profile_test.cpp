/*
 * Pins how a MachineProfile is stored as JSON: the writer against exact text, the reader against
 * malformed, misplaced and out-of-range input, and both together over random profiles. The reader
 * tests go by one contract: read_machine_profile returns true and replaces the whole profile, or
 * returns false, sets an error text and leaves the caller's profile as it was. The tests share no
 * state; each starts from sample() or a default profile. The last one needs no JSON and checks
 * which entry of the GPU list costing_gpu picks.
 */
#include "machine/machine_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace vh {
namespace {

// Fills nearly every part with a value other than its default, so a reader that changes or keeps a
// field by mistake shows up in a comparison. The expected text of the first writer test repeats
// these values, so the two change together.
MachineProfile sample() {
    MachineProfile p;
    p.name = "stage-left";
    p.made = "2024-05-01 19:30";
    p.os = "Linux";
    p.cpu_name = "AMD Ryzen 9 7950X";
    p.cpu_cores = 32;
    // 64 GiB, which like the 12 GiB of the first GPU does not fit in 32 bits, so a narrowed
    // integer would show in the text.
    p.memory_bytes = 68719476736ull;
    p.gpus = {{"RTX 4070", "NVIDIA", "discrete", 12884901888ull, true},
              {"llvmpipe", "Mesa", "software (CPU)", 0, false}};
    p.displays = {{"DP-1", 1920, 1080, 60}};
    p.unpack_bytes_per_s_core = 2500000000.0;
    // Zero stands for not measured. As a floating-point field it is written as 0.0, while the
    // integer below it is written as 0.
    p.drive_bytes_per_s = 0;
    p.drive_measured_bytes = 0;
    return p;
}

TEST(MachineProfileWriter, WritesEveryKeySortedIndentedWithoutFinalLineFeed) {
    // Compared byte for byte: keys are sorted at each level, not in the order the members are
    // declared, and the text ends at the closing brace. A new or renamed key must be added here at
    // its sorted place.
    const std::string expected = R"json({
  "cpu": {
    "cores": 32,
    "name": "AMD Ryzen 9 7950X"
  },
  "displays": [
    {
      "height": 1080,
      "name": "DP-1",
      "refresh_hz": 60,
      "width": 1920
    }
  ],
  "drive": {
    "bytes_per_s": 0.0,
    "measured_bytes": 0,
    "path": "",
    "when": ""
  },
  "gpus": [
    {
      "memory_bytes": 12884901888,
      "name": "RTX 4070",
      "type": "discrete",
      "used": true,
      "vendor": "NVIDIA"
    },
    {
      "memory_bytes": 0,
      "name": "llvmpipe",
      "type": "software (CPU)",
      "used": false,
      "vendor": "Mesa"
    }
  ],
  "kind": "cuevane-machine-profile",
  "made": "2024-05-01 19:30",
  "memory_bytes": 68719476736,
  "name": "stage-left",
  "os": "Linux",
  "unpack_bytes_per_s_core": 2500000000.0,
  "version": 1
})json";
    EXPECT_EQ(write_machine_profile(sample()), expected);
}

TEST(MachineProfileWriter, EmptyProfileStillHasEveryKey) {
    const std::string text = write_machine_profile(MachineProfile{});
    // Empty lists and unset values are written out, not left off, so each key can be found even
    // with nothing to report.
    for (const char* key : {"\"cpu\"", "\"cores\": 0", "\"displays\": []", "\"gpus\": []", "\"bytes_per_s\": 0.0",
                            "\"unpack_bytes_per_s_core\": 0.0", "\"name\": \"\"", "\"version\": 1"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST(MachineProfileWriter, InvalidUtf8BecomesReplacementCharacter) {
    MachineProfile p;
    // Six bytes, two of them not valid UTF-8: \xe9 opens a three-byte sequence but a space
    // follows, and \xff never occurs in UTF-8. Each becomes one U+FFFD (ef bf bd) and the space
    // between them survives.
    p.name = std::string("caf\xe9 \xff", 6);
    const std::string text = write_machine_profile(p);
    EXPECT_NE(text.find("\"name\": \"caf\xef\xbf\xbd \xef\xbf\xbd\""), std::string::npos) << text;
    MachineProfile back;
    std::string error;
    ASSERT_TRUE(read_machine_profile(text, back, error)) << error;
    // The replacement is permanent: the original bytes do not come back, so only valid UTF-8
    // survives a round trip unchanged.
    EXPECT_EQ(back.name, "caf\xef\xbf\xbd \xef\xbf\xbd");
}

// A rate that is not finite has no JSON number; it is written as not measured so the file
// still reads.
TEST(MachineProfileWriter, NonFiniteRateIsWrittenAsNotMeasured) {
    MachineProfile p;
    p.unpack_bytes_per_s_core = INFINITY;
    p.drive_bytes_per_s = NAN;
    MachineProfile back;
    back.name = "x";
    std::string error;
    ASSERT_TRUE(read_machine_profile(write_machine_profile(p), back, error)) << error;
    EXPECT_EQ(back.unpack_bytes_per_s_core, 0.0);
    EXPECT_EQ(back.drive_bytes_per_s, 0.0);
}

TEST(MachineProfileReader, EdgeCases) {
    MachineProfile untouched = sample();
    // The rows follow the order of the reader's checks: text that is not a JSON object (a plain
    // array or number, a trailing comma, a comment), then a kind that is missing, not a string or
    // in other letter case, then a value of the wrong type. The last three read: a version of 2 or
    // even "x" is accepted and an unknown key is ignored.
    const struct {
        const char* text;
        const char* error;  // nullptr: reads
    } rows[] = {
        {"", "it is not JSON"},
        {"[1, 2]", "it is not JSON"},
        {"42", "it is not JSON"},
        {"{\"kind\": \"cuevane-machine-profile\",}", "it is not JSON"},
        {"{\"kind\": \"cuevane-machine-profile\" /* c */}", "it is not JSON"},
        {"{}", "it is not a Cuevane machine profile"},
        {"{\"kind\": 7}", "it is not a Cuevane machine profile"},
        {"{\"kind\": \"Cuevane-Machine-Profile\"}", "it is not a Cuevane machine profile"},
        {"{\"kind\": \"cuevane-machine-profile\", \"cpu\": {\"cores\": \"8\"}}",
         "a value has the wrong type (type must be number, but is string)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"name\": null}",
         "a value has the wrong type (type must be string, but is null)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"name\": 3}",
         "a value has the wrong type (type must be string, but is number)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"memory_bytes\": true}",
         "a value has the wrong type (type must be number, but is boolean)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"unpack_bytes_per_s_core\": false}",
         "a value has the wrong type (type must be number, but is boolean)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"unpack_bytes_per_s_core\": [1]}",
         "a value has the wrong type (type must be number, but is array)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"gpus\": [{\"used\": 1}]}",
         "a value has the wrong type (type must be boolean, but is number)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"gpus\": [{\"used\": \"yes\"}]}",
         "a value has the wrong type (type must be boolean, but is string)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"drive\": {\"path\": {}}}",
         "a value has the wrong type (type must be string, but is object)"},
        {"{\"kind\": \"cuevane-machine-profile\", \"displays\": [{\"width\": null}]}",
         "a value has the wrong type (type must be number, but is null)"},
        {"{\"kind\": \"cuevane-machine-profile\"}", nullptr},
        {"{\"kind\": \"cuevane-machine-profile\", \"version\": 2, \"name\": \"b\"}", nullptr},
        {"{\"kind\": \"cuevane-machine-profile\", \"version\": \"x\", \"extra\": {\"a\": [1]}}", nullptr},
    };
    for (const auto& row : rows) {
        // A new copy for each row, so what one row reads cannot affect the next comparison.
        MachineProfile p = untouched;
        std::string error = "unset";
        const bool ok = read_machine_profile(row.text, p, error);
        if (row.error) {
            EXPECT_FALSE(ok) << row.text;
            EXPECT_EQ(error, row.error) << row.text;
            // A failed read must not leave the profile half filled, even when the bad value sits
            // deep inside a list.
            EXPECT_EQ(p, untouched) << "the caller's profile changed: " << row.text;
        } else {
            EXPECT_TRUE(ok) << row.text << ": " << error;
        }
    }
}

TEST(MachineProfileReader, ToleratesMissingAndMisplacedParts) {
    // Starting from a full profile shows that a read does not merge: keys missing from the text go
    // back to their defaults.
    MachineProfile p = sample();
    std::string error;
    ASSERT_TRUE(read_machine_profile(R"({"kind": "cuevane-machine-profile"})", p, error));
    EXPECT_EQ(p, MachineProfile{});

    // A part of the wrong shape, such as an object where a list belongs, counts as missing. That
    // differs from a wrong value inside a well-shaped part, which fails the whole read.
    ASSERT_TRUE(read_machine_profile(R"({"kind": "cuevane-machine-profile", "gpus": {"name": "x"},
        "cpu": [1], "drive": "fast", "displays": 3})", p, error));
    EXPECT_TRUE(p.gpus.empty());
    EXPECT_TRUE(p.displays.empty());
    EXPECT_EQ(p.cpu_cores, 0);
    EXPECT_EQ(p.drive_bytes_per_s, 0);

    // List entries that are not objects are dropped and the rest close up, so the GPU at position
    // 3 in the text ends up at index 1.
    ASSERT_TRUE(read_machine_profile(R"({"kind": "cuevane-machine-profile",
        "gpus": [{"name": "a"}, 5, "b", {"name": "c", "used": true}, null],
        "displays": [[], {"name": "d", "refresh_hz": 59.94, "width": true}]})", p, error));
    ASSERT_EQ(p.gpus.size(), 2u);
    EXPECT_EQ(p.gpus[0].name, "a");
    EXPECT_FALSE(p.gpus[0].used);
    EXPECT_EQ(p.gpus[1].name, "c");
    EXPECT_TRUE(p.gpus[1].used);
    ASSERT_EQ(p.displays.size(), 1u);
    EXPECT_EQ(p.displays[0].refresh_hz, 59);  // cut towards zero
    EXPECT_EQ(p.displays[0].width, 1);        // true is 1 for a whole number
}

TEST(MachineProfileReader, NumbersConvertAndStayInRange) {
    // Fractions are cut towards zero (7.9 gives 7, -3.7 gives -3) and values out of range stop at
    // the nearest limit: -5 gives 0 for the unsigned memory size, 1e20 gives the largest int32_t
    // for the cores. A boolean is taken as a core count, though EdgeCases shows it refused for
    // memory_bytes.
    const struct {
        const char* json;
        uint64_t memory;
        int32_t cores;
    } rows[] = {
        {R"("memory_bytes": 16000000000.0, "cpu": {"cores": 8})", 16000000000ull, 8},
        {R"("memory_bytes": 7.9, "cpu": {"cores": -3.7})", 7, -3},
        {R"("memory_bytes": -5, "cpu": {"cores": 1e20})", 0, 2147483647},
        {R"("memory_bytes": 1e30, "cpu": {"cores": -1e20})", 18446744073709551615ull, -2147483647 - 1},
        {R"("memory_bytes": 18446744073709551615, "cpu": {"cores": false})", 18446744073709551615ull, 0},
    };
    for (const auto& row : rows) {
        MachineProfile p;
        std::string error;
        ASSERT_TRUE(read_machine_profile(std::string("{\"kind\": \"cuevane-machine-profile\", ") + row.json + "}", p,
                                         error))
            << row.json << ": " << error;
        EXPECT_EQ(p.memory_bytes, row.memory) << row.json;
        EXPECT_EQ(p.cpu_cores, row.cores) << row.json;
    }
}

TEST(MachineProfileReader, WrittenProfilesReadBackEqual) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937_64 rng(20240501);
    // Joins up to `most` parts, not bytes, since some parts are two or three bytes long. The parts
    // must stay valid UTF-8, or the writer would replace bytes and the comparison would fail.
    auto text = [&](size_t most) {
        std::string s;
        const size_t n = rng() % (most + 1);
        for (size_t i = 0; i < n; ++i) {
            // ASCII, quotes, backslashes, control characters and some UTF-8.
            static const char* parts[] = {"a", "Z", " ", "\"", "\\", "\n", "\t", "\x01", "\xc3\xa9", "\xe2\x80\x94", "/"};
            // The 11 is the number of entries in parts and must change with it.
            s += parts[rng() % 11];
        }
        return s;
    };
    // Yields only finite values, because others are written as 0 and would not compare equal. The
    // scaled and the one-third cases give fractions that need many digits to read back exactly.
    auto real = [&]() {
        switch (rng() % 5) {
            case 0: return 0.0;
            case 1: return static_cast<double>(rng() % 100000000000ull);  // whole numbers
            case 2: return std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 60));
            case 3: return 1.0 / 3.0 * static_cast<double>(rng() % 1000 + 1);
            default: return std::uniform_real_distribution<double>(0, 1e12)(rng);
        }
    };
    for (int round = 0; round < 300; ++round) {
        MachineProfile p;
        p.name = text(12);
        p.made = text(16);
        p.os = text(6);
        p.cpu_name = text(30);
        p.cpu_cores = static_cast<int32_t>(rng());
        // Uses the full 64-bit range; above 2^53 a detour through double would lose low bits and
        // fail the comparison.
        p.memory_bytes = rng();
        for (size_t g = rng() % 4; g > 0; --g)
            p.gpus.push_back({text(10), text(6), text(8), rng(), (rng() & 1) != 0});
        for (size_t d = rng() % 4; d > 0; --d)
            p.displays.push_back(
                {text(10), static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), static_cast<int32_t>(rng())});
        p.unpack_bytes_per_s_core = real();
        p.drive_bytes_per_s = real();
        p.drive_measured_bytes = rng();
        p.drive_path = text(20);
        p.drive_when = text(16);

        const std::string written = write_machine_profile(p);
        ASSERT_NE(written.back(), '\n');
        MachineProfile back;
        std::string error;
        ASSERT_TRUE(read_machine_profile(written, back, error)) << error << "\n" << written;
        // Exact equality, rates included, so the text must carry enough digits to restore each
        // double.
        ASSERT_EQ(back, p) << written;
        ASSERT_EQ(write_machine_profile(back), written);
    }
}

TEST(MachineProfile, CostingGpu) {
    MachineProfile p;
    // With no GPUs there is nothing to pick and the result is null. With none marked used the
    // first entry is taken, and a used one wins over its position in the list.
    EXPECT_EQ(p.costing_gpu(), nullptr);
    p.gpus = {{"a", "", "integrated", 1, false}, {"b", "", "discrete", 2, false}};
    EXPECT_EQ(p.costing_gpu()->name, "a");
    p.gpus[1].used = true;
    EXPECT_EQ(p.costing_gpu()->name, "b");
}

}  // namespace
}  // namespace vh
