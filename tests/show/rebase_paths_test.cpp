/*
 * Checks how a show's file paths are rewritten when its folder changes, using real files because
 * the result depends on what exists on disk. The fixture builds an old and a new folder that share
 * only media/a.wav; the tests fill a Show, rebase it in place and compare the texts. A relative
 * path found in the new folder stays, one found only in the old folder becomes absolute, and an
 * absolute path inside the new folder becomes relative.
 */
#include "show/rebase_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace vh {
namespace {

class RebasePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart.
    root_ = fs::temp_directory_path() / ("vh-rebase-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // The folder does not exist yet, which weakly_canonical allows and canonical would not.
    old_ = fs::weakly_canonical(root_ / "old");
    new_ = fs::weakly_canonical(root_ / "new");
    touch(old_ / "media/a.wav");
    touch(old_ / "media/b.wav");
    touch(new_ / "media/a.wav");
    touch(old_ / "mesh/screen.obj");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void touch(const fs::path& p) {
    // An ofstream creates no folders, so they must come first.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  Show show_with(const std::string& sound, const std::string& video, const std::string& source,
                 const std::string& mesh) {
    Show s;
    Cue c;
    Sound snd;
    snd.file = sound;
    c.sounds.push_back(snd);
    Video v;
    v.file = video;
    v.source = source;
    c.videos.push_back(v);
    s.ensure_main_list().cues.push_back(c);
    Screen screen;
    screen.mesh_path = mesh;
    s.stage.screens.push_back(screen);
    s.media = {"media/b.wav"};
    s.library_folders = {"lib"};
    return s;
  }

  fs::path root_, old_, new_;
};

TEST_F(RebasePaths, PathsNameTheSameFilesFromTheNewFolder) {
  // Never created on disk: shortening an absolute path does not need the file.
  const std::string inside_new = (new_ / "media/c.mov").generic_string();
  Show s = show_with("media/a.wav", "media/b.wav", inside_new, "mesh/screen.obj");
  rebase_show_paths(s, old_, new_);
  const Cue& c = s.cue_lists[0].cues[0];
  EXPECT_EQ(c.sounds[0].file, "media/a.wav");  // there in the new folder too
  EXPECT_EQ(c.videos[0].file, (old_ / "media/b.wav").generic_string());
  EXPECT_EQ(c.videos[0].source, "media/c.mov");  // absolute inside the new folder: relative
  EXPECT_EQ(s.stage.screens[0].mesh_path, (old_ / "mesh/screen.obj").generic_string());
  // Stays relative although b.wav is missing from the new folder, unlike the video's file above.
  EXPECT_EQ(s.media, std::vector<std::string>{"media/b.wav"});
  EXPECT_EQ(s.library_folders, std::vector<std::string>{"lib"});
}

TEST_F(RebasePaths, WithoutAnOldFolderRelativePathsStay) {
  Show s = show_with("media/b.wav", "", "", "mesh/screen.obj");
  const Show before = s;
  rebase_show_paths(s, fs::path(), new_);
  EXPECT_EQ(s, before);  // empty texts stay empty too
}

TEST_F(RebasePaths, AbsolutePathsOutsideStayAbsolute) {
  const std::string outside = (old_ / "media/b.wav").generic_string();
  Show s = show_with(outside, "", "", "");
  rebase_show_paths(s, old_, new_);
  EXPECT_EQ(s.cue_lists[0].cues[0].sounds[0].file, outside);
}

}  // namespace
}  // namespace vh
