/*
 * Feeds argument lists to CommandLine::parse and checks the resulting fields together with the
 * exact error text. Each test goes through the parse helper, which builds an argv and collects
 * what the parser writes to its error stream. The cases fix the defaults, the accepted forms of
 * each option, and the rule that a bad argument is reported without stopping the rest.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vh {
namespace {

struct Parsed {
  CommandLine cl;
  std::string errors;
};

Parsed parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, because inserting later would move the
  // strings and leave argv dangling.
  args.insert(args.begin(), "vanehost");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::ostringstream errors;
  // The count leaves out the closing null pointer, as main's argc does.
  Parsed p{CommandLine::parse(int(args.size()), argv.data(), errors), ""};
  p.errors = errors.str();
  return p;
}

TEST(CommandLine, DefaultsWithoutArguments) {
  Parsed p = parse({});
  EXPECT_EQ(p.cl.frames, 0);
  EXPECT_EQ(p.cl.go, 0);
  EXPECT_EQ(p.cl.open_folder, "");
  EXPECT_EQ(p.cl.test_output_display, 0);
  EXPECT_EQ(p.cl.drop_frame, 60);
  EXPECT_TRUE(p.cl.test_screens.empty());
  EXPECT_TRUE(p.cl.drop_paths.empty());
  EXPECT_FALSE(p.cl.help);
  EXPECT_FALSE(p.cl.bad_argument);
  EXPECT_EQ(p.errors, "");
  // Not even a program name, and a null argv, must still give the defaults.
  EXPECT_EQ(CommandLine::parse(0, nullptr).frames, 0);
}

TEST(CommandLine, NumbersAndFolder) {
  Parsed p = parse({"--open", "/shows/My Show", "--go", "3", "--frames", "100"});
  EXPECT_EQ(p.cl.open_folder, "/shows/My Show");
  EXPECT_EQ(p.cl.go, 3);
  EXPECT_EQ(p.cl.frames, 100);
  EXPECT_FALSE(p.cl.bad_argument);

  // Leading digits count; no number, 0 or a negative switch the option off. Not range-checked,
  // but never wrapped.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {"-5", -5}, {"0", 0},
               {"99999999999999999999", 2147483647}, {"-99999999999", -2147483648}};
  // The twenty nines overflow even 64 bits, while -99999999999 fits in 64 but not in 32; both must
  // stop at the nearest 32-bit limit.
  for (const Case& c : cases) {
    Parsed q = parse({"--frames", c.text});
    EXPECT_EQ(q.cl.frames, c.value) << c.text;
    EXPECT_FALSE(q.cl.bad_argument);
  }
}

TEST(CommandLine, OptionWithoutItsValueIsUnknown) {
  for (const char* option : {"--go", "--frames", "--open", "--test-output", "--test-screen",
                             "--test-drop"}) {
    // The option comes last, so nothing is left to be its value. With --help also given, the bad
    // argument decides the exit code: 2, not 0.
    Parsed p = parse({"--help", option});
    EXPECT_TRUE(p.cl.bad_argument) << option;
    EXPECT_EQ(p.errors, std::string("Unknown argument: ") + option + "\n");
    EXPECT_TRUE(p.cl.stops_with_usage());
    EXPECT_EQ(p.cl.usage_exit_code(), 2);
  }
  Parsed q = parse({"--Help", "-x", "show"});
  EXPECT_EQ(q.errors, "Unknown argument: --Help\nUnknown argument: -x\nUnknown argument: show\n");
}

TEST(CommandLine, TestOutput) {
  // Patterns count from grid as 0 through bars, id and solid to black as 4; a bare display number
  // gets 0. Displays start at 1, and pattern names are case-sensitive.
  struct Case {
    const char* value;
    bool good;
    int32_t display;
    uint8_t pattern;
    bool shows_show;
  } cases[] = {
      {"2", true, 2, 0, false},       {"2:show", true, 2, 0, true},
      {"3:bars", true, 3, 1, false},  {"1:id", true, 1, 2, false},
      {"1:solid", true, 1, 3, false}, {"4:black", true, 4, 4, false},
      {"2:grid", true, 2, 0, false},  {"0:grid", false, 0, 0, false},
      {"2:", false, 0, 0, false},     {"2:Grid", false, 0, 0, false},
      {"-1", false, 0, 0, false},     {"x:bars", false, 0, 0, false},
      {"2:show:x", false, 0, 0, false}, {"", false, 0, 0, false},
  };
  // Rejected rows expect display 0 even when the number itself was readable, as in "2:Grid": a bad
  // value sets nothing.
  for (const Case& c : cases) {
    Parsed p = parse({"--test-output", c.value});
    EXPECT_EQ(p.cl.bad_argument, !c.good) << c.value;
    EXPECT_EQ(p.errors, c.good ? "" : std::string("Bad --test-output value: ") + c.value + "\n");
    EXPECT_EQ(p.cl.test_output_display, c.display) << c.value;
    EXPECT_EQ(p.cl.test_pattern, c.pattern) << c.value;
    EXPECT_EQ(p.cl.test_shows_show, c.shows_show) << c.value;
  }
  // "show" keeps a pattern given before.
  Parsed p = parse({"--test-output", "2:bars", "--test-output", "2:show"});
  EXPECT_EQ(p.cl.test_pattern, 1);
  EXPECT_TRUE(p.cl.test_shows_show);
}

TEST(CommandLine, TestScreens) {
  // The rectangle after @ fills the feed's first region and the one after > its second; either may
  // be missing. Naming a screen twice gives two feeds, in the order given.
  Parsed p = parse({"--test-screen", "wall", "--test-screen", "wall@0,0,960,1080>0,0,1920,1080",
                    "--test-screen", "floor>10,-20,300,400"});
  ASSERT_EQ(p.cl.test_screens.size(), 3u);
  EXPECT_EQ(p.cl.test_screens[0], (OutputFeed{"wall", {}, {}}));
  EXPECT_TRUE(p.cl.test_screens[0].region_is_whole());
  EXPECT_EQ(p.cl.test_screens[1], (OutputFeed{"wall", {0, 0, 960, 1080}, {0, 0, 1920, 1080}}));
  EXPECT_EQ(p.cl.test_screens[2], (OutputFeed{"floor", {}, {10, -20, 300, 400}}));
  EXPECT_FALSE(p.cl.bad_argument);

  // A fault in either part refuses the whole value: "wall@0,0,960,1080>" has a good first
  // rectangle but still adds no feed. 99999999999 is refused here rather than clamped as --frames
  // does.
  for (const char* bad : {"wall@0,0,960", "wall@", "wall>1,2,3", "wall@a,b,c,d",
                          "wall@0,0,960,1080>", "wall@0,0,99999999999,1"}) {
    Parsed q = parse({"--test-screen", bad});
    EXPECT_TRUE(q.cl.bad_argument) << bad;
    EXPECT_TRUE(q.cl.test_screens.empty()) << bad;
    EXPECT_EQ(q.errors, std::string("Bad --test-screen value: ") + bad + "\n");
  }
}

TEST(CommandLine, TestDrop) {
  // Only the colon after the point separates it from the paths, so those of the drive letters
  // survive. No frame is given, which leaves the default of 60.
  Parsed p = parse({"--test-drop", "120.5,300:C:\\media\\a.mov|C:\\media\\b.wav"});
  EXPECT_FALSE(p.cl.bad_argument);
  EXPECT_EQ(p.cl.drop_x, 120.5);
  EXPECT_EQ(p.cl.drop_y, 300);
  EXPECT_EQ(p.cl.drop_frame, 60);
  EXPECT_EQ(p.cl.drop_paths, (std::vector<std::string>{"C:\\media\\a.mov", "C:\\media\\b.wav"}));

  // Paths add up; the last point and the last F given apply.
  Parsed q = parse({"--test-drop", "120,300,5:a.mov||b.mov", "--test-drop", "7,8:/tmp/c d.png"});
  // The empty piece between the two bars is dropped. The second point replaces the first, but it
  // names no frame, so the 5 stays.
  EXPECT_EQ(q.cl.drop_paths, (std::vector<std::string>{"a.mov", "b.mov", "/tmp/c d.png"}));
  EXPECT_EQ(q.cl.drop_x, 7);
  EXPECT_EQ(q.cl.drop_y, 8);
  EXPECT_EQ(q.cl.drop_frame, 5);

  // Number readers commonly accept nan and inf, so these two check that a point must also be
  // finite.
  for (const char* bad : {"a.mov", "120:a.mov", "", ":a.mov", "1,:a", "nan,1:a", "1,inf:a"}) {
    Parsed r = parse({"--test-drop", bad});
    EXPECT_TRUE(r.cl.bad_argument) << bad;
    EXPECT_TRUE(r.cl.drop_paths.empty()) << bad;
    EXPECT_EQ(r.errors, std::string("Bad --test-drop value: ") + bad + "\n");
  }
}

TEST(CommandLine, EveryBadArgumentReportedOnceAndParsingGoesOn) {
  // Good options stand between and after bad ones, to show that side and --go 2 still take effect
  // and that errors keep the order of the arguments.
  Parsed p = parse({"--test-screen", "wall@1", "--bogus", "--test-output", "0",
                    "--test-screen", "side", "--go", "2", "--test-drop", "x"});
  EXPECT_TRUE(p.cl.bad_argument);
  EXPECT_EQ(p.errors,
            "Bad --test-screen value: wall@1\n"
            "Unknown argument: --bogus\n"
            "Bad --test-output value: 0\n"
            "Bad --test-drop value: x\n");
  ASSERT_EQ(p.cl.test_screens.size(), 1u);
  EXPECT_EQ(p.cl.test_screens[0].screen, "side");
  EXPECT_EQ(p.cl.go, 2);
}

TEST(CommandLine, HelpAndUsage) {
  // Options after --help are still parsed; being valid, they leave the exit code at 0.
  Parsed p = parse({"--help", "--go", "2", "--test-output", "2:show", "--test-screen", "wall",
                    "--test-drop", "1,2:a.mov", "--open", "x", "--frames", "9"});
  EXPECT_TRUE(p.cl.help);
  EXPECT_FALSE(p.cl.bad_argument);
  EXPECT_TRUE(p.cl.stops_with_usage());
  EXPECT_EQ(p.cl.usage_exit_code(), 0);
  EXPECT_FALSE(parse({"--go", "1"}).cl.stops_with_usage());

  // Compared in full, so a change of version or options must be made here too; the program name
  // appears as passed in.
  EXPECT_EQ(command_line_usage("./vanehost"),
            "Cuevane 0.1.8\nUsage: ./vanehost [--open FOLDER] [--go N] [--frames N] "
            "[--test-output DISPLAY[:show|grid|bars|id|solid|black]] "
            "[--test-screen ID[@X,Y,W,H][>X,Y,W,H] ...] [--test-drop X,Y[,F]:PATH[|PATH]]\n");
}

}  // namespace
}  // namespace vh
