// The interface's own file picker keeps a typed path when the operator switches its filter, as
// when taking a .webm under "+ Video…": typed, refused by "Video files", taken under "All files".
#include "controller/interface_picker.h"
#include "controller_rig.h"
#include "popup_ui.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vh::test {
namespace picker_typed_path_test {

namespace fs = std::filesystem;

ImVec2 centre(const InterfacePicker::Place& p) { return ImVec2((p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2); }

std::vector<std::string> names(const std::vector<PickerEntry>& entries) {
    std::vector<std::string> out;
    for (const PickerEntry& e : entries) out.push_back(e.name + (e.folder ? "/" : ""));
    return out;
}

TEST(InterfacePickerTypedPath, OutlivesAFilterChangeWhichListsItsFolder) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path show = rig.save_into("Show");
    fs::create_directories(show / "clips" / "old");
    for (const char* name : {"intro.webm", "b.mov", "notes.txt"}) std::ofstream(show / "clips" / name) << "x";
    c.dialogs->open = [](const PickerRequest& request) { return std::make_unique<InterfacePicker>(request); };
    const std::string cue = rig.add_cue("1");
    c.choose_video_to_add(cue);
    auto* picker = dynamic_cast<InterfacePicker*>(c.dialogs->slots[2].get());
    ASSERT_NE(picker, nullptr);
    PopupUi ui([&c] { c.draw_dialogs(); }, {"###file_picker"});
    for (int i = 0; i < 3; ++i) ui.frame();  // placed once it has its size
    ASSERT_TRUE(ui.open("###file_picker"));
    ASSERT_EQ(picker->folder(), show) << "the show has no media folder yet";
    ASSERT_EQ(picker->path_text(), show.string());

    // A click at the field's end, the rest of the path typed, Enter: not one of the video files.
    const InterfacePicker::Place field = picker->places.at("path");
    const ImVec2 end(field.x1 - 4, (field.y0 + field.y1) / 2);
    ui.click_at(end);
    ui.type("/clips/intro.webm");
    const std::string typed = (show / "clips" / "intro.webm").string();
    EXPECT_EQ(picker->path_text(), typed) << "kept as it is typed";
    ui.frame({popup_enter});
    EXPECT_FALSE(picker->ready());
    EXPECT_EQ(picker->problem(), "intro.webm is not one of the Video files.");
    EXPECT_EQ(picker->path_text(), typed);

    // "All files": the typed path stays, and its folder is listed under the new filter.
    ui.click_at(centre(picker->places.at("filter")));
    ui.frame();  // the list placed under the choice
    ASSERT_TRUE(picker->places.count("filter:1"));
    ui.click_at(centre(picker->places.at("filter:1")));
    EXPECT_EQ(picker->filter(), 1u);
    EXPECT_EQ(picker->path_text(), typed);
    EXPECT_EQ(picker->folder(), show / "clips");
    EXPECT_EQ(names(picker->entries()), (std::vector<std::string>{"old/", "b.mov", "intro.webm", "notes.txt"}));
    EXPECT_TRUE(picker->problem().empty());

    // Enter in the field now takes it, and the controller puts it on the cue.
    ui.click_at(end);
    ui.frame({popup_enter});
    ASSERT_TRUE(picker->ready());
    EXPECT_EQ(picker->result(), (std::vector<std::string>{typed}));
    c.update();
    const Cue& taken = c.history.show().main_list().cues.front();
    ASSERT_EQ(taken.videos.size(), 1u);
    EXPECT_EQ(taken.videos.front().file, "clips/intro.webm");

    // A typed folder is listed itself; under a folder that is not there the listing stays.
    c.choose_video_to_add(cue);
    picker = dynamic_cast<InterfacePicker*>(c.dialogs->slots[2].get());
    ASSERT_NE(picker, nullptr);
    struct Case {
        const char* typed;  // after the listed folder's path
        fs::path listed;
    };
    const Case cases[] = {{"/clips/old", show / "clips" / "old"}, {"/gone/x.webm", show}};
    std::size_t filter = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        picker->enter(show);
        // Half a second on: the click below is not the second of a double click.
        for (int i = 0; i < 30; ++i) ui.frame();
        const InterfacePicker::Place path = picker->places.at("path");
        ui.click_at(ImVec2(path.x1 - 4, (path.y0 + path.y1) / 2));
        ui.type(k.typed);
        filter = 1 - filter;
        ui.click_at(centre(picker->places.at("filter")));
        ui.frame();
        ui.click_at(centre(picker->places.at("filter:" + std::to_string(filter))));
        EXPECT_EQ(picker->filter(), filter);
        EXPECT_EQ(picker->path_text(), show.string() + k.typed);
        EXPECT_EQ(picker->folder(), k.listed);
    }
    picker->cancel();
}

}  // namespace picker_typed_path_test
}  // namespace vh::test
