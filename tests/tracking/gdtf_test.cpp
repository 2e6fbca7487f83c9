// GDTF import: the description's rules as tables, then real files the tests pack themselves
// with Info-ZIP's zip and Python's zipfile.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/texts.h"
#include "tracking/gdtf.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace {

using nlohmann::json;

// Pastes its arguments in as raw XML, so callers write the attribute quotes themselves. Empty
// `modes` still leaves an empty DMXModes element; a fixture type with no DMXModes at all has to be
// written out by hand.
std::string description(const std::string& fixture_attributes, const std::string& modes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.1\"><FixtureType " + fixture_attributes +
           "><DMXModes>" + modes + "</DMXModes></FixtureType></GDTF>";
}

// `offset_attribute` is the whole attribute text, not its value: "" leaves Offset out, which makes
// a virtual channel, while Offset="None" is present without a number. An empty `attribute` gives a
// DMXChannel with no LogicalChannel inside.
std::string channel(const std::string& attribute, const std::string& offset_attribute, const std::string& extra = "") {
    std::string logical = attribute.empty() ? "" : "<LogicalChannel Attribute=\"" + attribute + "\"/>";
    return "<DMXChannel " + offset_attribute + " " + extra + ">" + logical + "</DMXChannel>";
}

std::string mode(const std::string& name, const std::string& channels) {
    return "<DMXMode Name=\"" + name + "\"><DMXChannels>" + channels + "</DMXChannels></DMXMode>";
}

// The channel comes from the first comma-separated piece alone, and the count from the pieces that
// are not blank. So ",5" gives channel 0 but count 1, and " ," gives 0 and 0. Blanks around a
// number, a plus sign and trailing letters are accepted ("+4x" is 4). Words, negative numbers and
// values past 2147483647 give channel 0 yet still count as one offset.
TEST(GdtfOffsets, FirstNumberAndCount) {
    const struct {
        const char* text;
        int channel, count;
    } cases[] = {{"1,2", 1, 2},   {"5", 5, 1},           {"None", 0, 1}, {"", 0, 0},  {" ,", 0, 0},
                 {"99999999999", 0, 1}, {"-3", 0, 1},    {" 7 , 8 ", 7, 2}, {"+4x", 4, 1}, {"1,2,3", 1, 3},
                 {",5", 0, 1},    {"2147483647", 2147483647, 1}, {"2147483648", 0, 1}, {"\t9\t", 9, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(gdtf_offset_channel(c.text), c.channel) << '"' << c.text << '"';
        EXPECT_EQ(gdtf_offset_count(c.text), c.count) << '"' << c.text << '"';
    }
}

TEST(GdtfDescription, NamesModesFunctionsAndSpans) {
    // The fixture type's name and manufacturer carry blanks at both ends and must lose them,
    // whereas the mode name " Wide " keeps its own.
    const std::string xml = description(
        "Name=\" \tSpot \r\n\" Manufacturer=\" Maker \"",
        mode("Std", channel("Pan", "Offset=\"1,2\"") + channel("Tilt", "Offset=\"3,4\"") + channel("Dimmer", "Offset=\"5\"")) +
            mode("Rep", channel("Pan", "Offset=\"1\"") + channel("Pan", "Offset=\"2\"") + channel("Pan", "Offset=\"3\"") +
                            channel("", "Offset=\"4\"") + channel("", "Offset=\"5\"")) +
            mode(" Wide ", channel("Zoom", "Offset=\"1,2,3\"") + channel("Virtual", "") + channel("Odd", "Offset=\"None\"")) +
            "<DMXMode Name=\"Empty\"/>");
    const GdtfRead r = parse_gdtf_description(xml, "fallback");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.definition["name"], "Spot");
    EXPECT_EQ(r.definition["manufacturer"], "Maker");
    EXPECT_FALSE(r.definition.contains("source")) << "set when it is taken in";
    const json& modes = r.definition["modes"];
    ASSERT_EQ(modes.size(), 4u);
    // The span adds up the offsets of the channels, 2 + 2 + 1 = 5, and the number of offsets picks
    // the data type: one is 8Bit, two 16Bit, three 24Bit. Comparing the whole object also fails on
    // an extra key.
    EXPECT_EQ(modes[0], json({{"name", "Std"},
                              {"channel_span", 5},
                              {"functions",
                               {{{"attribute", "Pan"}, {"channel", 1}, {"data_type", "16Bit"}},
                                {{"attribute", "Tilt"}, {"channel", 3}, {"data_type", "16Bit"}},
                                {{"attribute", "Dimmer"}, {"channel", 5}, {"data_type", "8Bit"}}}}}));
    std::vector<std::string> attributes;
    for (const json& f : modes[1]["functions"]) attributes.push_back(f["attribute"]);
    // Repeated attributes are told apart by a suffix counted from the second one on: Pan, Pan_1,
    // Pan_2. Channels without an attribute stay "" and get no suffix, however many there are.
    EXPECT_EQ(attributes, (std::vector<std::string>{"Pan", "Pan_1", "Pan_2", "", ""}));
    EXPECT_EQ(modes[2]["name"], " Wide ") << "mode names are not cut";
    EXPECT_EQ(modes[2]["channel_span"], 5) << "3 offsets, a virtual channel and None count 3 + 1 + 1";
    EXPECT_EQ(modes[2]["functions"][0]["data_type"], "24Bit");
    // A channel without an Offset is listed as a function at channel 0 and not dropped, so 0 means
    // "has no place" to whoever reads the definition.
    EXPECT_EQ(modes[2]["functions"][1]["channel"], 0);
    // A mode without channels is kept, with an empty array; a null there would compare unequal.
    EXPECT_EQ(modes[3], json({{"name", "Empty"}, {"channel_span", 0}, {"functions", json::array()}}));
    EXPECT_TRUE(r.breaks.empty());

    // A name of blanks alone counts as missing and takes the fallback passed as second argument. A
    // missing manufacturer has no fallback and becomes "".
    const GdtfRead unnamed = parse_gdtf_description(description("Name=\"  \"", ""), "spot");
    ASSERT_TRUE(unnamed.ok);
    EXPECT_EQ(unnamed.definition["name"], "spot");
    EXPECT_EQ(unnamed.definition["manufacturer"], "");
    EXPECT_EQ(unnamed.definition["modes"], json::array());
    const GdtfRead no_modes = parse_gdtf_description("<GDTF><FixtureType Name=\"X\"/></GDTF>", "x");
    ASSERT_TRUE(no_modes.ok);
    EXPECT_EQ(no_modes.definition["modes"], json::array());
}

TEST(GdtfDescription, FailuresNameTheirReason) {
    // `xml` is a std::string because the UTF-16 row holds zero bytes: its length of 6 is given
    // explicitly, as a C string would end at the first zero, after 3 bytes.
    const struct {
        std::string xml;
        std::string error_start;
    } cases[] = {
        {"<GDTF><FixtureType", "XML parse error: "},
        {"", "XML parse error: "},
        {"<Other><FixtureType/></Other>", "no FixtureType in description.xml"},
        {"<GDTF><Fixture/></GDTF>", "no FixtureType in description.xml"},
        {std::string("\xFF\xFE<\0G\0", 6), ""},  // UTF-16 by its mark, cut short: any reason
    };
    for (const auto& c : cases) {
        const GdtfRead r = parse_gdtf_description(c.xml, "f");
        EXPECT_FALSE(r.ok);
        // rfind from position 0 is a "starts with" test, which leaves the parser's own wording
        // after the prefix open. An empty `error_start` matches any error, so for that row only
        // `ok` decides.
        EXPECT_EQ(r.error.rfind(c.error_start, 0), 0u) << r.error;
    }
}

// Item 13: channels on another DMX break are read as if on the first, and said so.
TEST(GdtfDescription, ChannelsOnAnotherBreakAreNoted) {
    // Break 1 and a missing DMXBreak both mean the first break, so Pan and Zoom are not noted.
    // Tilt and Dimmer are, in channel order.
    const std::string xml = description(
        "Name=\"Multi\"", mode("M", channel("Pan", "Offset=\"1\"", "DMXBreak=\"1\"") +
                                        channel("Tilt", "Offset=\"2\"", "DMXBreak=\"2\"") +
                                        channel("Dimmer", "Offset=\"3\"", "DMXBreak=\"Overwrite\"") +
                                        channel("Zoom", "Offset=\"4\"")));
    const GdtfRead r = parse_gdtf_description(xml, "f");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.breaks.size(), 2u);
    EXPECT_EQ(r.breaks[0].attribute, "Tilt");
    // The break is kept as text, since "Overwrite" is a legal value and not a number.
    EXPECT_EQ(r.breaks[0].dmx_break, "2");
    EXPECT_EQ(r.breaks[1].dmx_break, "Overwrite");
    EXPECT_EQ(r.definition["modes"][0]["functions"][1]["channel"], 2) << "placed as on break 1";
}

// GoogleTest builds a new fixture object for each test, so each has its own directory and archive
// names may repeat between tests.
class GdtfFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return (dir.path / name).string(); }

    // Packs entries (name, text) with Python's zipfile, deflated.
    void python_zip(const std::string& out, const std::vector<std::pair<std::string, std::string>>& entries) {
        json list = json::array();
        for (const auto& [name, text] : entries) {
            // The list's size before the push numbers the source files: src0, src1 and so on. A
            // second call in the same test writes over them, which does no harm because the
            // earlier archive is already packed.
            const std::string source = path("src" + std::to_string(list.size()));
            test::write_file(source, text);
            // Two strings in braces become a JSON array of two, which the script unpacks as `name,
            // source`.
            list.push_back({name, source});
        }
        const std::string script =
            "import json, sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for name, source in json.loads(sys.argv[2]):\n"
            "        z.write(source, name)\n";
        std::string out_text;
        // ASSERT needs a function returning void, and it leaves only this helper: after a failed
        // pack the calling test goes on.
        ASSERT_EQ(test::run("/usr/bin/python3", {"-c", script, out, list.dump()}, &out_text), 0) << out_text;
    }

    test::TempDir dir;
};

TEST_F(GdtfFiles, ArchivesAsTheyComeFromOutside) {
    const std::string spot = description("Name=\"Spot\"", mode("Std", channel("Pan", "Offset=\"1,2\"") +
                                                                         channel("Tilt", "Offset=\"3,4\"")));
    // Info-ZIP's zip with the entry named in capitals at the root.
    test::write_file(dir.path / "cap" / "DESCRIPTION.XML", spot);
    std::string out;
    // -j drops the directory, so the entry is DESCRIPTION.XML at the root and only its case
    // differs from the usual name.
    ASSERT_EQ(test::run("/usr/bin/zip", {"-q", "-j", path("upper.gdtf"), path("cap/DESCRIPTION.XML")}, &out), 0) << out;
    const GdtfRead upper = read_gdtf_file(path("upper.gdtf"), "upper");
    ASSERT_TRUE(upper.ok) << upper.error;
    EXPECT_EQ(upper.definition["name"], "Spot");

    // Only a description at the archive's root counts; one in a subdirectory is reported as
    // absent.
    python_zip(path("nested.gdtf"), {{"models/description.xml", spot}, {"readme.txt", "x"}});
    EXPECT_EQ(read_gdtf_file(path("nested.gdtf"), "n").error, "no description.xml in: " + path("nested.gdtf"));

    // Valid XML that is not packed is refused, with the same message as a file that does not
    // exist.
    test::write_file(dir.path / "plain.gdtf", spot);
    EXPECT_EQ(read_gdtf_file(path("plain.gdtf"), "p").error, "could not open as zip: " + path("plain.gdtf"));
    EXPECT_EQ(read_gdtf_file(path("missing.gdtf"), "m").error, "could not open as zip: " + path("missing.gdtf"));

    python_zip(path("broken.gdtf"), {{"description.xml", "<GDTF><FixtureType Name='x'>"}});
    EXPECT_EQ(read_gdtf_file(path("broken.gdtf"), "b").error.rfind("XML parse error: ", 0), 0u);
}

// Item 19: a description over 64 MiB is refused per file, even when the archive lies about it.
TEST_F(GdtfFiles, CompressionBombsAreRefused) {
    // The text is 65 MiB of blanks plus 13 bytes of tags, just over the limit. In the second
    // archive both headers claim 1000 bytes, so a check of the claimed size alone would let it
    // through.
    const std::string script =
        "import sys, zipfile\n"
        "big = b'<GDTF>' + b' ' * (65 << 20) + b'</GDTF>'\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('description.xml', big)\n"
        "# The same archive claiming an unpacked size of 1000 bytes (local and central headers).\n"
        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
        "at = data.find(b'PK\\x03\\x04'); data[at + 22:at + 26] = (1000).to_bytes(4, 'little')\n"
        "at = data.find(b'PK\\x01\\x02'); data[at + 24:at + 28] = (1000).to_bytes(4, 'little')\n"
        "open(sys.argv[2], 'wb').write(data)\n";
    std::string out;
    ASSERT_EQ(test::run("/usr/bin/python3", {"-c", script, path("bomb.gdtf"), path("liar.gdtf")}, &out), 0) << out;
    EXPECT_LT(std::filesystem::file_size(path("bomb.gdtf")), 1u << 20) << "a real bomb: small packed";
    EXPECT_EQ(read_gdtf_file(path("bomb.gdtf"), "b").error, "description.xml is larger than 64 MiB in: " + path("bomb.gdtf"));
    const GdtfRead liar = read_gdtf_file(path("liar.gdtf"), "l");
    EXPECT_FALSE(liar.ok);
    // Only a refusal with some reason is required here; the wording is left open, unlike for the
    // honest archive.
    EXPECT_FALSE(liar.error.empty());
}

TEST_F(GdtfFiles, BatchImportReportsEveryFileAndMode) {
    const std::string first = description("Name=\"Spot\" Manufacturer=\"A\"",
                                          mode("Std", channel("Pan", "Offset=\"1,2\"") + channel("Tilt", "Offset=\"3,4\"") +
                                                          channel("Dimmer", "Offset=\"5\"")));
    // This name already ends in " [User]", the suffix the import gives to names. It is not added
    // twice, so this type and the first file's "Spot" end up with the same name and the later one
    // replaces the earlier.
    const std::string second = description("Name=\"Spot [User]\" Manufacturer=\"B\"",
                                           mode("Std", channel("Pan", "Offset=\"None\"")) +
                                               mode("Far", channel("Pan", "Offset=\"1\"") +
                                                               channel("Tilt", "Offset=\"2\"", "DMXBreak=\"2\"")));
    python_zip(path("spot.gdtf"), {{"description.xml", first}});
    python_zip(path("spot v2.gdtf"), {{"description.xml", second}});
    // A file whose name is not UTF-8 and whose fixture type has no name.
    const std::string odd_name = path("sp\xE9t.gdtf");
    // With an empty name the fixture type is called after its file, without the extension. The
    // lone byte E9 in that name becomes U+FFFD.
    python_zip(path("tmp.gdtf"), {{"description.xml", description("Name=\"\"", "")}});
    std::filesystem::rename(path("tmp.gdtf"), odd_name);
    test::write_file(dir.path / "notzip.gdtf", "hello");

    std::string definitions;
    // The line already present shows that the import appends to the report and does not clear it.
    std::vector<std::string> report{"earlier line"};
    const int taken = vh::import_gdtf_files({path("spot.gdtf"), path("spot v2.gdtf"), odd_name, path("notzip.gdtf")},
                                            definitions, report);
    EXPECT_EQ(taken, 3) << "added plus replaced";
    // The order is fixed: one line per file as given, then the problems of the modes that remain
    // after the whole batch. A mode can have several lines, as Std does for Pan and for Tilt.
    EXPECT_EQ(report, (std::vector<std::string>{
                          "earlier line",
                          "spot.gdtf: Spot [User]",
                          "spot v2.gdtf: Spot [User]",
                          "sp\xEF\xBF\xBDt.gdtf: sp\xEF\xBF\xBDt [User]",
                          "notzip.gdtf: not read (could not open as zip: " + path("notzip.gdtf") + ")",
                          "Spot [User] (Std): Pan channel 0; Tindrel cannot aim this mode",
                          "Spot [User] (Std): Tilt missing; Tindrel cannot aim this mode",
                          "Spot [User] (Far): Tilt is on DMX break 2; placed as on break 1",
                      }))
        << "the first Spot had no problem (Pan and Tilt at 1 and 3); the second replaced it";
    // valid_utf8 returning a line unchanged shows that the line held no bad bytes.
    for (const std::string& line : report) EXPECT_EQ(vh::valid_utf8(line), line);

    const json doc = json::parse(definitions);
    EXPECT_EQ(doc["schema"], 1);
    ASSERT_EQ(doc["fixtures"].size(), 2u) << "one definition per fixture type, the later file's";
    EXPECT_EQ(doc["fixtures"][0]["manufacturer"], "B");
    EXPECT_EQ(doc["fixtures"][0]["source"], "user");
    EXPECT_EQ(doc["fixtures"][1]["name"], "sp\xEF\xBF\xBDt [User]") << "written with U+FFFD, no exception";
    // "fixtures" comes before "schema" because nlohmann's default object sorts its keys; the
    // indent is two spaces.
    EXPECT_EQ(definitions.rfind("{\n  \"fixtures\": [", 0), 0u);
}

TEST_F(GdtfFiles, TheSameTypeTwiceInOneBatch) {
    // Both types share a name but differ in manufacturer, so it is the name alone that decides a
    // replacement.
    python_zip(path("a.gdtf"), {{"description.xml", description("Name=\"Wash\" Manufacturer=\"1\"", "")}});
    python_zip(path("b.gdtf"), {{"description.xml", description("Name=\"Wash\" Manufacturer=\"2\"", "")}});
    json doc = json::object();
    const GdtfImport r = import_gdtf(doc, {path("a.gdtf"), path("b.gdtf")});
    EXPECT_EQ(r.added, 1);
    // The second file must find what the first one added moments before, not just what `doc` held
    // when the batch began.
    EXPECT_EQ(r.replaced, 1);
    EXPECT_EQ(r.not_read, 0);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[1].outcome, GdtfOutcome::replaced);
    ASSERT_EQ(doc["fixtures"].size(), 1u);
    EXPECT_EQ(doc["fixtures"][0]["manufacturer"], "2");
}

}  // namespace
}  // namespace tindrel
