// Tindrel's fixture commands: patching a library fixture as one step, GDTF files imported into
// this computer's library (through a fake zenity too), and the picker's rules.
#include "controller_rig.h"
#include "net_test_util.h"

#include "tracking/service/tracking_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/subprocess.h"

namespace vh::test {
namespace tracking_commands_test {

// Invented definitions: a 6-channel spot and a 2-channel wash.
const char* const kDefinitions = R"({"fixtures": [
  {"name": "Spot", "manufacturer": "Invented", "modes": [{"name": "Std", "channel_span": 6, "functions": [
    {"attribute": "Pan", "channel": 1, "data_type": "16Bit"}, {"attribute": "Tilt", "channel": 3, "data_type": "16Bit"},
    {"attribute": "Dimmer", "channel": 5}]}]},
  {"name": "Wash", "modes": [{"name": "Basic", "channel_span": 2, "functions": [{"attribute": "Dimmer", "channel": 1}]}]}]})";

// A GDTF file: description.xml packed with Python's zipfile.
void make_gdtf(const std::filesystem::path& file, const std::string& type, const std::string& mode) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.1\"><FixtureType Name=\"" +
                            type + "\" Manufacturer=\"Invented\"><DMXModes><DMXMode Name=\"" + mode +
                            "\"><DMXChannels><DMXChannel Offset=\"1,2\"><LogicalChannel Attribute=\"Pan\"/></DMXChannel>"
                            "<DMXChannel Offset=\"3,4\"><LogicalChannel Attribute=\"Tilt\"/></DMXChannel>"
                            "</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>";
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('description.xml', sys.argv[2])\n";
    std::string out, error;
    int code = -1;
    ASSERT_TRUE(run_and_capture("/usr/bin/python3", {"-c", script, file.string(), xml}, out, code, error)) << error;
    ASSERT_EQ(code, 0) << out;
}

// PATH holding only a folder with a fake zenity, for the life of the object.
class FakeGdtfZenity {
public:
    FakeGdtfZenity(const std::filesystem::path& folder, const std::string& body) {
        std::filesystem::create_directories(folder / "bin");
        const std::filesystem::path program = folder / "bin" / "zenity";
        std::ofstream(program) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        setenv("PATH", (folder / "bin").c_str(), 1);
    }
    ~FakeGdtfZenity() { setenv("PATH", old_path_.c_str(), 1); }
    FakeGdtfZenity(const FakeGdtfZenity&) = delete;
    FakeGdtfZenity& operator=(const FakeGdtfZenity&) = delete;

private:
    std::string old_path_;
};

struct TrackingRig : ControllerRig {
    TrackingRig() {
        std::string error;
        EXPECT_EQ(c().fixture_library().save_user(kDefinitions, error), 2) << error;
        c().attach_tracking(&tracking);
        c().update();
    }
    ~TrackingRig() { c().attach_tracking(nullptr); }
    const TrackingService::FixtureRow* row(std::int32_t index) {
        rows = tracking.snapshot().fixtures;
        for (const auto& r : rows)
            if (r.index == index) return &r;
        return nullptr;
    }
    TrackingService tracking;
    std::vector<TrackingService::FixtureRow> rows;
};

// A dialog that stays open until told.
struct OpenDialog : FileDialog {
    bool ready() override { return false; }
    std::vector<std::string> result() override { return {}; }
    void kill() override {}
};

}  // namespace tracking_commands_test

using namespace tracking_commands_test;

TEST(TrackingCommands, AddingFixturesFromTheLibrary) {
    TrackingRig rig;
    enginetest::LogWatch log;
    const std::size_t steps = rig.c().history.undo_steps().size();

    rig.c().add_tindrel_fixture("Nope", "Std", "Nope 1", 0, 0);
    EXPECT_EQ(log.take("Tindrel"), std::vector<std::string>{"Fixture \"Nope\" is not in the library."});
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps) << "an unknown definition makes no step";
    EXPECT_TRUE(rig.tracking.snapshot().fixtures.empty());

    // Two at the first free place: each after the last one and its follow channel.
    rig.c().add_tindrel_fixture("Spot", "Std", "Spot 1", 0, 0);
    rig.c().add_tindrel_fixture("Spot", "Std", "Spot 2", 0, 7);
    EXPECT_EQ(log.take("Tindrel"), (std::vector<std::string>{"Add fixture Spot 1.", "Fixture 1: Spot 1 (Spot, Std).",
                                                              "Add fixture Spot 2.", "Fixture 2: Spot 2 (Spot, Std)."}));
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps + 2);
    EXPECT_EQ(rig.c().history.undo_label(), "Add fixture Spot 2");
    ASSERT_NE(rig.row(1), nullptr);
    EXPECT_EQ(rig.row(1)->universe, 1);
    EXPECT_EQ(rig.row(1)->address, 1);
    EXPECT_EQ(rig.row(1)->companion_address, 7);
    ASSERT_NE(rig.row(2), nullptr);
    EXPECT_EQ(rig.row(2)->universe, 1);
    EXPECT_EQ(rig.row(2)->address, 8) << "an address of 0 or a universe of 0 means the first free place, past the "
                                         "first one's follow channel";
    EXPECT_EQ(rig.row(2)->companion_address, 14);
    EXPECT_FALSE(rig.c().history.show().tindrel_fixtures.empty()) << "the show keeps the definitions it uses";

    rig.c().add_tindrel_fixture("Wash", "Basic", "Wash 1", 3, 10);
    ASSERT_NE(rig.row(3), nullptr);
    EXPECT_EQ(rig.row(3)->universe, 3);
    EXPECT_EQ(rig.row(3)->address, 10);

    // Undo gives the service the setup before it.
    const std::string two = [&] {
        rig.c().undo();
        rig.c().update();
        return rig.tracking.setup_json();
    }();
    EXPECT_EQ(rig.tracking.snapshot().fixtures.size(), 2u);
    EXPECT_EQ(two, rig.c().history.show().tindrel);
}

TEST(TrackingCommands, GdtfImportsLogWhatCameInAndWhatDidNot) {
    TrackingRig rig;
    enginetest::LogWatch log;
    const std::size_t steps = rig.c().history.undo_steps().size();
    make_gdtf(rig.root / "spot.gdtf", "Spot", "Mode 1");
    std::ofstream(rig.root / "plain.gdtf") << "not a zip";

    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> lines;
    };
    const std::string plain = (rig.root / "plain.gdtf").string();
    const Case cases[] = {
        {"nothing usable", {plain},
         {"GDTF plain.gdtf: not read (could not open as zip: " + plain + ")", "No fixtures were imported."}},
        {"one fixture", {(rig.root / "spot.gdtf").string()},
         {"GDTF spot.gdtf: Spot [User]", "1 fixture imported into this computer's library."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.c().import_gdtf_files(c.files);
        EXPECT_EQ(log.take("Tindrel"), c.lines);
    }
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps) << "an import changes this computer's library, not the show";
    EXPECT_TRUE(std::filesystem::exists(rig.settings / "tindrel-fixtures-user.json"));
    const std::vector<LibraryMode> modes = rig.c().fixture_library().modes("Spot [User]");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].name, "Mode 1");

    // The user file cannot be written (a folder in its way; root ignores a read-only folder): the
    // failure is told, never a count.
    std::filesystem::remove(rig.settings / "tindrel-fixtures-user.json");
    std::filesystem::create_directories(rig.settings / "tindrel-fixtures-user.json" / "in-the-way");
    make_gdtf(rig.root / "wash.gdtf", "Wash", "Basic");
    rig.c().import_gdtf_files({(rig.root / "wash.gdtf").string()});
    const std::vector<std::string> lines = log.take("Tindrel");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "GDTF wash.gdtf: Wash [User]");
    EXPECT_EQ(lines.back().rfind("Imported fixtures could not be added: ", 0), 0u) << lines.back();
    EXPECT_GT(lines.back().size(), std::string("Imported fixtures could not be added: ").size()) << "with the reason";
    for (const std::string& line : lines) EXPECT_EQ(line.find("imported into this computer's library"), std::string::npos);
    EXPECT_TRUE(rig.c().fixture_library().definition_json("Wash [User]").empty()) << "nothing half taken in";
}

TEST(TrackingCommands, ThePickerAsksZenityAndImportsWhatItAnswers) {
    TrackingRig rig;
    enginetest::LogWatch log;
    ASSERT_TRUE(rig.c().history.path().empty()) << "no show folder";
    make_gdtf(rig.root / "spot.gdtf", "Spot", "Mode 1");
    const std::filesystem::path record = rig.root / "args.txt";
    FakeGdtfZenity fake(rig.root, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() +
                                      "'; done\necho '" + (rig.root / "spot.gdtf").string() + "'\n");
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(rig.c().pick_gdtf_files());
    ASSERT_TRUE(rig.c().dialogs->slots[5]) << "slot 5 holds the picker";
    // The picker runs on a thread of its own; a frame takes its answer and imports it.
    EXPECT_TRUE(wait_until(
        [&] {
            rig.c().update();
            return !log.lines("Tindrel").empty();
        },
        120));
    std::vector<std::string> args;
    {
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) args.push_back(line);
    }
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], "--file-selection");
    EXPECT_EQ(args[1], "--title=Import GDTF fixture files");
    const std::string all = [&] {
        std::string s;
        for (const auto& a : args) s += a + "\n";
        return s;
    }();
    EXPECT_NE(all.find("--multiple"), std::string::npos) << all;
    EXPECT_NE(all.find("--file-filter=GDTF files | *.gdtf"), std::string::npos) << all;
    EXPECT_NE(all.find("--filename=" + std::string(home ? home : "") + "/"), std::string::npos) << "starts at $HOME\n"
                                                                                               << all;
    EXPECT_EQ(log.take("Tindrel"), (std::vector<std::string>{"GDTF spot.gdtf: Spot [User]",
                                                              "1 fixture imported into this computer's library."}));

    // A picker asked while another is open does nothing more, and says it handled the request.
    rig.c().dialogs->slots[4] = std::make_unique<OpenDialog>();
    std::filesystem::remove(record);
    EXPECT_TRUE(rig.c().pick_gdtf_files());
    EXPECT_FALSE(rig.c().dialogs->slots[5]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(record)) << "zenity was not asked";
    rig.c().dialogs->slots[4].reset();

    // Without a show folder the fixture still goes into the show.
    rig.c().add_tindrel_fixture("Spot [User]", "Mode 1", "Spot [User] 1", 0, 0);
    EXPECT_EQ(log.take("Tindrel"), (std::vector<std::string>{"Add fixture Spot [User] 1.",
                                                              "Fixture 1: Spot [User] 1 (Spot [User], Mode 1)."}));
}

}  // namespace vh::test
