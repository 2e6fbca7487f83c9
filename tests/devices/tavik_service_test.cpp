// The device service against scripted Taviks in the test's private network: a fake Tavik on
// npm ws, python3-zeroconf advertising it, and a web server that is no Tavik. The service's
// clock is turned by hand, so its 3 to 30 s rules run without waiting; its sockets are real.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "app/log.h"
#include "device_peers.h"
#include "devices/project/project.h"
#include "devices/tavik_service.h"
#include "tests/app/on_exit.h"

namespace {

using vh::TavikService;
using vh::devtest::Peer;

constexpr double kServiceWait = 20;  // real seconds; a busy CI machine may be slow to start a peer

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A service on a clock the test turns, with the log read from the moment it was made. The
// service owns the clock it reads, so a loop that outlives the rig never reads a rig gone.
struct ServiceRig {
  std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(100.0);
  // Initialized before the constructor's body makes the service, so the first lines the service
  // logs are included and those of earlier tests are left out.
  uint64_t mark = vh::Log::get().latest_sequence();
  std::unique_ptr<TavikService> service;

  // The hook is handed to the service as before_device, which calls it with a device's key. Tests
  // use it to throw from the loop or to destroy the service there.
  explicit ServiceRig(std::function<void(const std::string&)> hook = {}) {
    TavikService::Options options;
    options.clock = [clock = clock] { return clock->load(); };
    options.before_device = std::move(hook);
    service = std::make_unique<TavikService>(5353, std::move(options));
  }
  // The load and the store are two steps and not one atomic addition, so only the test's own
  // thread may move the clock. The service's loop just reads it.
  void advance(double seconds) { clock->store(clock->load() + seconds); }
  // The loop logs a role change just before it closes the connection and sets the time of the
  // next try from the clock: the clock moves on only once that has happened, or the next try
  // would be set after the move and never come.
  void advance_after_role_change(const std::string& key, double seconds) {
    // The result is dropped on purpose: after a timeout the clock still moves, and the caller's
    // next wait reports the failure together with the logs.
    wait_status([&](const TavikService::Status& s) {
      const TavikService::Tavik* t = find(s, key);
      return t && t->link != TavikService::connected;
    });
    advance(seconds);
  }

  // Reads again everything logged since the mark. Each message ends with a newline, so a search
  // text without one cannot match across two messages.
  std::string log() const {
    std::vector<vh::LogEntry> entries;
    vh::Log::get().snapshot_after(mark, entries);
    std::string out;
    for (const vh::LogEntry& e : entries) out += e.message + "\n";
    return out;
  }
  int count(const std::string& text) const {
    const std::string all = log();
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // Waits in real time, not on the rig's clock. A line logged before the call counts at once, so
  // waiting twice for the same text does not prove that it was logged twice; count() is there for
  // that.
  bool wait_log(const std::string& text, double seconds = kServiceWait) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      sleep_ms(10);
    }
    return true;
  }
  // Polls status() every 10 ms until the predicate holds or real time runs out. The predicate sees
  // a different snapshot on each round, so it must not keep pointers into one.
  bool wait_status(const std::function<bool(const TavikService::Status&)>& done, double seconds = kServiceWait) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done(service->status())) {
      if (std::chrono::steady_clock::now() > end) return false;
      sleep_ms(10);
    }
    return true;
  }
  // Lets the loop run two whole passes at the current time.
  void passes() {
    // The pass after the one seen may already be under way and may have read the clock before the
    // test moved it. Only the two after that surely ran whole at the new time, hence seen + 3.
    const uint64_t seen = service->status().passes;
    EXPECT_TRUE(wait_status([&](const TavikService::Status& s) { return s.passes >= seen + 3; })) << "the loop stopped";
  }
  // The pointer leads into s, so it is valid only as long as that snapshot lives. nullptr means
  // that no device with this key is listed.
  const TavikService::Tavik* find(const TavikService::Status& s, const std::string& key) const {
    for (const TavikService::Tavik& t : s.taviks)
      if (t.key == key) return &t;
    return nullptr;
  }
  // A device that is not listed yet counts as not having the link, so this can be called straight
  // after add_address.
  bool wait_link(const std::string& key, int32_t link) {
    return wait_status([&](const TavikService::Status& s) {
      const TavikService::Tavik* t = find(s, key);
      return t && t->link == link;
    });
  }
};

// ASSERT and GTEST_FAIL only leave this function, so a caller has to check HasFatalFailure()
// before it goes on. The scratch directory is named after the fake, which keeps the logs of two
// fakes in one test apart.
void start_fake(Peer& fake, const std::string& name, const std::string& options) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  if (!vh::devtest::npm_peers_installed(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("tavik_" + name);
  ASSERT_TRUE(fake.start({"node", (vh::devtest::peers_dir() / "fake_tavik.js").string(), options}, dir / "fake.log", why))
      << why;
  // The service must not be pointed at the port before the fake listens: a first try that fails
  // would wait for the rig's clock to move before the next one.
  ASSERT_TRUE(fake.wait_for_text("listening", kServiceWait)) << fake.output();
}

// Counts occurrences in the output so far, not lines: a text found twice in one line counts twice.
int lines_with(const Peer& peer, const std::string& text) {
  const std::string all = peer.output();
  int n = 0;
  for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// A fake added by address, connected as controller of the show.
void control(ServiceRig& rig, Peer& fake, const std::string& key) {
  rig.service->set_finding(true);
  // The MAC is learnt only from the device's answer, so the first connection is still an
  // observer's. Taking control then means closing it and opening another.
  rig.service->set_controlled("Gala", {"AA:BB:CC:00:00:01"});
  const std::size_t colon = key.find(':');
  rig.service->add_address(key.substr(0, colon), std::stoi(key.substr(colon + 1)));
  ASSERT_TRUE(rig.wait_log(": taking control (D-161).")) << rig.log() << fake.output();
  // A role change waits half a second of the service's clock before it reconnects; 0.6 s is just
  // past that.
  rig.advance_after_role_change(key, 0.6);
  ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
    const TavikService::Tavik* t = rig.find(s, key);
    return t && t->controller;
  })) << rig.log() << fake.output();
}

// cols and rows are what tavik_msg_set_config writes in its pixel block. The layout_ fields carry
// the same shape but do not appear in that message, so both pairs have to be kept equal here.
vh::TavikConfig grid(int cols, int rows) {
  vh::TavikConfig c;
  c.name = "Foyer";
  c.has_pixel_block = true;
  c.layout_kind = 0;
  c.layout_cols = cols;
  c.layout_rows = rows;
  c.cols = cols;
  c.rows = rows;
  return c;
}

}  // namespace

TEST(TavikServiceFacade, RequestsBeforeAnyNetwork) {
  // Before the first pass the snapshot is the empty one; push ids come in call order, also for
  // pushes that fail at once.
  ServiceRig rig;
  const TavikService::Status first = rig.service->status();
  EXPECT_TRUE(first.available);
  EXPECT_FALSE(first.finding);
  EXPECT_TRUE(first.taviks.empty());
  EXPECT_EQ(rig.service->push("aa:bb", {}), 1u);
  EXPECT_EQ(rig.service->push("aa:bb", {}), 2u);
  EXPECT_EQ(rig.service->push("cc", {}), 3u);
  // Three pushes leave two results because results are kept by normalized MAC: both pushes to
  // "aa:bb" share the key "aabb", and the later one replaces the earlier.
  ASSERT_TRUE(rig.wait_status([](const TavikService::Status& s) { return s.push_results.size() == 2; }));
  const TavikService::Status s = rig.service->status();
  EXPECT_EQ(s.push_results.at("aabb").id, 2u);
  EXPECT_EQ(s.push_results.at("aabb").state, TavikService::failed);
  EXPECT_EQ(s.push_results.at("aabb").message, "Not looking for Taviks (Taviks panel).");
  // The log, unlike the results, has a line for each of the two pushes, with the MAC as the caller
  // wrote it.
  EXPECT_EQ(rig.count("Push to aa:bb not sent: Not looking for Taviks (Taviks panel)."), 2);
}

TEST(TavikServiceFacade, SortOrderAndAddressTokens) {
  TavikService::Tavik a, b, c, d;
  a.key = "10.0.0.2:8080";
  a.name = "Foyer";
  b.key = "10.0.0.1:8080";
  b.name = "Foyer";
  c.key = "10.0.0.3:8080";
  c.instance = "Balcony";
  d.key = "10.0.0.4:8080";
  std::vector<TavikService::Tavik> list{a, b, c, d};
  std::sort(list.begin(), list.end(), vh::tavik_sort_less);
  EXPECT_EQ(list[0].key, d.key) << "no name and no instance sorts first";
  EXPECT_EQ(list[1].key, c.key) << "listed under its instance name";
  EXPECT_EQ(list[2].key, b.key) << "equal names in key order";
  EXPECT_EQ(list[3].key, a.key);

  // The 4009 rule compares whole address tokens.
  struct Case {
    const char* reason;
    const char* ours;
    bool named;
  };
  const Case cases[] = {
      {"controller slot held by 192.168.1.2", "192.168.1.2", true},
      {"controller slot held by 192.168.1.2.", "192.168.1.2", true},
      {"held by 192.168.1.2:50122", "192.168.1.2", true},
      {"controller slot held by 192.168.1.23", "192.168.1.2", false},
      {"held by 10.192.168.1.2", "192.168.1.2", false},
      {"held by 192.168.1.2.5", "192.168.1.2", false},
      {"held by 192.168.1.23 and 192.168.1.2", "192.168.1.2", true},
      {"held by someone", "", false},
  };
  for (const Case& k : cases) EXPECT_EQ(vh::tavik_text_names_address(k.reason, k.ours), k.named) << k.reason;
}

// The scenarios of the loop with one fake Tavik added by address; each row runs in a service
// and fake of its own.
namespace {
// The name is used for the test case and for the scratch directory, so it has to be unique and
// made only of letters, digits and underscores, as GoogleTest requires. The options are the JSON
// text handed to the fake on its command line.
struct Scenario {
  const char* name;
  const char* fake_options;
  std::function<void(ServiceRig&, Peer&)> run;
};

}  // namespace

// The parameter is an index into scenarios(), which lets the fixture be declared before the table
// exists.
class TavikServiceScenarios : public testing::TestWithParam<int> {};

namespace {

const std::vector<Scenario>& scenarios() {
  // A function-local static is built on its first use, so the table is ready whenever the name
  // generator or a test asks for it, whatever the order in which static objects are initialized.
  static const std::vector<Scenario> list = {
      {"take_control_and_reconnect_as_controller", R"({"port":8081})",
       [](ServiceRig& rig, Peer& fake) {
         rig.service->set_finding(true);
         rig.service->add_address("127.0.0.1", 8081);
         // Added by address, its name is known only from its info answer, after the hello's.
         ASSERT_TRUE(rig.wait_log("127.0.0.1:8081: watching (observer; Velloria can still take control)."))
             << rig.log();
         // Waits until both the info and the telemetry answers are in, so that the name "Foyer" is
         // known when the log lines below are compared.
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           const TavikService::Tavik* t = rig.find(s, "127.0.0.1:8081");
           return t && t->telemetry_valid && t->uptime == 5400000;
         })) << rig.log();
         rig.service->set_controlled("Gala", {"AA:BB:CC:00:00:01"});
         ASSERT_TRUE(rig.wait_log("Foyer (127.0.0.1:8081): taking control (D-161).")) << rig.log();
         rig.advance_after_role_change("127.0.0.1:8081", 0.6);
         ASSERT_TRUE(rig.wait_log("Foyer (127.0.0.1:8081): Cuevane is its controller (D-161).")) << rig.log();
         // The role is changed by reconnecting and not on the open connection: the fake sees a
         // normal close with code 1000 and then a new hello as controller.
         EXPECT_TRUE(fake.wait_for_text("closed 1000 Cuevane is taking control", kServiceWait)) << fake.output();
         EXPECT_TRUE(fake.wait_for_text("hello controller Gala", kServiceWait)) << fake.output();
         // The loop logs during its pass and publishes its status at the pass's end.
         ASSERT_TRUE(rig.wait_status([](const TavikService::Status& s) {
           return s.taviks.size() == 1 && s.taviks[0].controller;
         })) << rig.log();
         const TavikService::Status s = rig.service->status();
         ASSERT_EQ(s.taviks.size(), 1u);
         EXPECT_TRUE(s.taviks[0].wanted);
         EXPECT_TRUE(s.taviks[0].controller);
         // Identify goes out on an open connection only.
         rig.service->identify("127.0.0.1:8081");
         // 10000 is the durationMs of the identify request, so the device is asked to identify
         // itself for 10 s.
         EXPECT_TRUE(fake.wait_for_text("identify 10000", kServiceWait)) << fake.output();
         // Releasing control reopens as observer.
         rig.service->set_controlled("Gala", {});
         ASSERT_TRUE(rig.wait_log("releasing control; back to observing.")) << rig.log();
         EXPECT_TRUE(fake.wait_for_text("closed 1000 Cuevane released control", kServiceWait));
       }},
      {"push_257_pixel_grid", R"({"port":8081,"generation":12})",
       [](ServiceRig& rig, Peer& fake) {
         control(rig, fake, "127.0.0.1:8081");
         // A map message carries 256 points at most, so 257 pixels are the smallest grid that
         // needs two: first=0 with 256 points and first=256 with the single one left.
         const uint64_t id = rig.service->push("aa:bb:cc:00:00:01", grid(257, 1));
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].push_id == id && s.taviks[0].push_state == TavikService::saved;
         })) << rig.log() << fake.output();
         EXPECT_EQ(rig.service->status().taviks[0].push_message, "Pushed and saved on the Tavik (configuration 12).");
         EXPECT_EQ(rig.service->status().taviks[0].pushed_generation, 12u);
         const std::string out = fake.output();
         const std::size_t config = out.find("msg set_config");
         const std::size_t first = out.find("map first=0 count=257 decoded=256");
         const std::size_t second = out.find("map first=256 count=257 decoded=1");
         const std::size_t commit = out.find("commit points=257");
         // Checked before the order is compared, because npos is the largest size_t: a text
         // missing on the right-hand side would otherwise pass EXPECT_LT.
         ASSERT_NE(config, std::string::npos) << out;
         ASSERT_NE(first, std::string::npos) << out;
         ASSERT_NE(second, std::string::npos) << out;
         ASSERT_NE(commit, std::string::npos) << out;
         // Positions in the fake's output stand for the order of arrival: the configuration, both
         // parts of the map, and the commit last.
         EXPECT_LT(config, first);
         EXPECT_LT(first, second);
         EXPECT_LT(second, commit);
         EXPECT_EQ(rig.count(": pushing the configuration and map."), 1);
         // A second push to a device not controlled is refused at once.
         rig.service->set_controlled("Gala", {});
         ASSERT_TRUE(rig.wait_log("releasing control")) << rig.log();
         rig.service->push("aa:bb:cc:00:00:01", grid(2, 2));
         ASSERT_TRUE(rig.wait_log("push not sent: Cuevane is not this Tavik's controller. Take control first."))
             << rig.log();
       }},
      {"map_not_implemented_on_first_chunk", R"({"port":8081,"nackMap":"not_implemented"})",
       [](ServiceRig& rig, Peer& fake) {
         control(rig, fake, "127.0.0.1:8081");
         // 300 x 2 is 600 points, which would take three map messages of 256, 256 and 88.
         rig.service->push("aa:bb:cc:00:00:01", grid(300, 2));
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].push_state == TavikService::failed;
         })) << rig.log();
         EXPECT_NE(rig.service->status().taviks[0].push_message.find("older than Lucimesh A-031"), std::string::npos);
         EXPECT_EQ(lines_with(fake, "msg set_map"), 1) << "the other chunks are skipped";
         // The commit is still sent after the map was refused. The fake then holds no map points,
         // and the push as a whole is reported as failed.
         EXPECT_EQ(lines_with(fake, "commit points=0"), 1) << fake.output();
       }},
      {"slot_held_by_our_address_ten_times", R"({"port":8081,"closeController":[4009,"controller slot held by {peer}"]})",
       [](ServiceRig& rig, Peer& fake) {
         rig.service->set_finding(true);
         rig.service->set_controlled("Gala", {"aa:bb:cc:00:00:01"});
         rig.service->add_address("127.0.0.1", 8081);
         ASSERT_TRUE(rig.wait_log(": taking control (D-161).")) << rig.log();
         // The first connection is an observer (the MAC is not known yet); then as controller,
         // closed 4009 naming our own address: asked again every second, ten times.
         for (int i = 1; i <= 11; ++i) {
           // Only the first round has to wait for the observer's connection to go. In later rounds
           // the device is already being asked again, and moving the clock past the one-second
           // wait is enough.
           if (i == 1) rig.advance_after_role_change("127.0.0.1:8081", 1.1);
           else rig.advance(1.1);
           const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
           // One move of the clock can come before the service has set the time of its next try,
           // which would then lie after the move. Small further steps until the hello arrives keep
           // the round from hanging on that.
           while (lines_with(fake, "hello controller") < i && std::chrono::steady_clock::now() < end) {
             rig.advance(0.3);
             sleep_ms(60);
           }
           ASSERT_GE(lines_with(fake, "hello controller"), i) << fake.output() << rig.log();
           // Eleven controller hellos are expected: the first and ten repeats. After each of the
           // first ten the service is waiting to ask again; the eleventh refusal makes it give up,
           // so this state is not expected then.
           if (i <= 10) {
             ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
               return !s.taviks.empty() && s.taviks[0].problem == "waiting for the old session to close";
             })) << rig.log();
           }
         }
         ASSERT_TRUE(rig.wait_log(": control refused: controller slot held by 127.0.0.1. Cuevane stays an observer; "
                                  "Take control to ask again."))
             << rig.log();
         // The message is logged on the first repeat only, not on all ten.
         EXPECT_EQ(rig.count("the controller slot is still held by our old session; asking again."), 1);
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].refusal == "controller slot held by 127.0.0.1" &&
                  s.taviks[0].link == TavikService::connected && !s.taviks[0].controller;
         })) << rig.log();
       }},
      {"slot_held_by_another_address", R"({"port":8081,"closeController":[4009,"controller slot held by 127.0.0.12"]})",
       [](ServiceRig& rig, Peer& fake) {
         rig.service->set_finding(true);
         rig.service->set_controlled("Gala", {"aa:bb:cc:00:00:01"});
         rig.service->add_address("127.0.0.1", 8081);
         ASSERT_TRUE(rig.wait_log(": taking control (D-161).")) << rig.log();
         rig.advance_after_role_change("127.0.0.1:8081", 0.6);
         // 127.0.0.12 holds it, not we (127.0.0.1): a refusal at once.
         ASSERT_TRUE(rig.wait_log("control refused: controller slot held by 127.0.0.12.")) << rig.log() << fake.output();
         EXPECT_EQ(rig.count("still held by our old session"), 0);
       }},
      {"silence_during_a_push", R"({"port":8081,"silentAfter":"set_config"})",
       [](ServiceRig& rig, Peer& fake) {
         control(rig, fake, "127.0.0.1:8081");
         rig.service->push("aa:bb:cc:00:00:01", grid(4, 4));
         ASSERT_TRUE(fake.wait_for_text("msg set_config", kServiceWait));
         // Lets the service take in what the fake sent before it fell silent, so that the silence
         // is counted from the time before the clock moves.
         rig.passes();
         rig.advance(4.0);
         rig.passes();
         EXPECT_EQ(rig.count("lost:"), 0) << "3 s is not the limit during a push";
         // 4.0 + 2.5 is 6.5 s of silence, just past the 6 s that apply during a push; the 4.0 s
         // before were already past the 3 s that apply otherwise.
         rig.advance(2.5);
         ASSERT_TRUE(rig.wait_log("Foyer (127.0.0.1:8081): lost: nothing heard from it for 6 s (its cable, power or "
                                  "network?). Trying again every 5 s."))
             << rig.log();
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].push_state == TavikService::failed;
         }));
         EXPECT_EQ(rig.service->status().taviks[0].push_message,
                   "the connection was lost during the push (nothing heard from it for 6 s (its cable, power or "
                   "network?)); push again");
       }},
      {"web_server_answering_200", R"({"port":8081,"web200":true})",
       [](ServiceRig& rig, Peer&) {
         rig.service->set_finding(true);
         rig.service->add_address("127.0.0.1", 8081);
         // Something answered on the port, but not as a websocket, so the link is refused and not
         // unreachable. The status line of the answer becomes part of the problem text.
         ASSERT_TRUE(rig.wait_link("127.0.0.1:8081", TavikService::refused)) << rig.log();
         const TavikService::Status s = rig.service->status();
         EXPECT_EQ(s.taviks[0].problem, "the Tavik did not switch to a websocket (HTTP/1.1 200 OK)");
         EXPECT_EQ(rig.count("127.0.0.1:8081: refused: the Tavik did not switch to a websocket (HTTP/1.1 200 OK)."), 1);
         // The next try is 5 s later, and the same refusal is not logged again.
         rig.advance(5.1);
         rig.passes();
         rig.advance(5.1);
         rig.passes();
         EXPECT_EQ(rig.count("refused: the Tavik did not switch"), 1);
       }},
      {"close_codes_1001_and_4003", R"({"port":8081,"closeObserver":[1001,""]})",
       [](ServiceRig& rig, Peer&) {
         rig.service->set_finding(true);
         rig.service->add_address("127.0.0.1", 8081);
         ASSERT_TRUE(rig.wait_link("127.0.0.1:8081", TavikService::unreachable)) << rig.log();
         // The close frame carried no reason, so the text is made from the code.
         EXPECT_EQ(rig.service->status().taviks[0].problem, "closed (1001)");
       }},
      {"close_4003_is_refused", R"({"port":8081,"closeObserver":[4003,"busy"]})",
       [](ServiceRig& rig, Peer&) {
         rig.service->set_finding(true);
         rig.service->add_address("127.0.0.1", 8081);
         ASSERT_TRUE(rig.wait_link("127.0.0.1:8081", TavikService::refused)) << rig.log();
         // Here the device gave a reason, and it is shown as it came, without the code.
         EXPECT_EQ(rig.service->status().taviks[0].problem, "busy");
       }},
      {"faults_and_pings", R"({"port":8081,"faultMask":3,"fault":{"fault":"link_down","message":"cable out"},"ping":true})",
       [](ServiceRig& rig, Peer& fake) {
         rig.service->set_finding(true);
         rig.service->add_address("127.0.0.1", 8081);
         // A pong has to return the payload of its ping, so the fake sees its own text again.
         ASSERT_TRUE(fake.wait_for_text("pong are you there", kServiceWait)) << fake.output();
         // Mask 3 has bits 0 and 1 set, which are link_down and no_source. The separate fault
         // message adds its text to link_down and not a third entry, and no_source keeps an empty
         // message.
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].faults.size() == 2 && s.taviks[0].telemetry_valid;
         })) << rig.log();
         const TavikService::Tavik t = rig.service->status().taviks[0];
         EXPECT_EQ(t.faults[0].code, "link_down");
         EXPECT_EQ(t.faults[0].message, "cable out");
         EXPECT_EQ(t.faults[1].code, "no_source");
         EXPECT_EQ(t.faults[1].message, "");
         EXPECT_EQ(t.fixture_level, 128);
       }},
      {"silence_then_lost", R"({"port":8081})",
       [](ServiceRig& rig, Peer& fake) {
         rig.service->set_finding(true);
         rig.service->add_address("127.0.0.1", 8081);
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].name == "Foyer";  // from its info answer
         })) << rig.log();
         // A stopped process keeps its TCP connection open, as the kernel still holds the socket.
         // The service sees no close, only silence, much like a pulled cable.
         fake.signal(SIGSTOP);
         // Takes in answers that were already on their way; read after the clock had moved, they
         // would count as fresh signs of life.
         rig.passes();
         rig.advance(3.5);
         ASSERT_TRUE(rig.wait_log("Foyer (127.0.0.1:8081): lost: nothing heard from it for 3 s (its cable, power or "
                                  "network?). Trying again every 5 s."))
             << rig.log();
         fake.signal(SIGCONT);
         // Moves past the 5 s between tries, now that the fake can answer again.
         rig.advance(5.1);
         ASSERT_TRUE(rig.wait_link("127.0.0.1:8081", TavikService::connected)) << rig.log();
       }},
      {"reset_while_sending", R"({"port":8081,"resetOn":"set_map"})",
       [](ServiceRig& rig, Peer& fake) {
         control(rig, fake, "127.0.0.1:8081");
         // 65536 points need far more than one map message, so most of the map is still unsent
         // when the fake resets the connection on the first set_map.
         rig.service->push("aa:bb:cc:00:00:01", grid(256, 256));
         ASSERT_TRUE(fake.wait_for_text("reset", kServiceWait)) << fake.output();
         // Telemetry goes on to a reset socket: no SIGPIPE, the push ends with a text.
         for (int i = 0; i < 4; ++i) {
           rig.advance(1.1);
           rig.passes();
         }
         ASSERT_TRUE(rig.wait_status([&](const TavikService::Status& s) {
           return !s.taviks.empty() && s.taviks[0].push_state == TavikService::failed;
         })) << rig.log();
         EXPECT_NE(rig.service->status().taviks[0].push_message.find("the connection was lost during the push"),
                   std::string::npos);
       }},
  };
  return list;
}
}  // namespace

TEST_P(TavikServiceScenarios, Run) {
  const Scenario& s = scenarios()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(s.name);
  Peer fake;
  start_fake(fake, s.name, s.fake_options);
  // start_fake's assertions end only start_fake, so without this check the scenario would run
  // without its fake.
  if (HasFatalFailure()) return;
  // Declared after the fake and so destroyed before it: the service closes its connections while
  // the fake is still there.
  ServiceRig rig;
  s.run(rig, fake);
}

// The upper bound has to match the number of rows in scenarios(). A smaller one would leave rows
// unrun without notice, and a larger one would index past the end of the vector.
INSTANTIATE_TEST_SUITE_P(TavikLoop, TavikServiceScenarios, testing::Range(0, 12),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(scenarios()[static_cast<std::size_t>(info.param)].name);
                         });

TEST(TavikServiceNetwork, FoundByMdnsAndWatched) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  Peer fake, responder;
  start_fake(fake, "foyer", R"({"port":8081})");
  if (HasFatalFailure()) return;
  const std::filesystem::path dir = vh::devtest::scratch_dir("tavik_zeroconf");
  ASSERT_TRUE(responder.start({"/usr/bin/python3", (vh::devtest::peers_dir() / "mdns_responder.py").string()},
                              dir / "responder.log", why))
      << why;
  ASSERT_TRUE(responder.wait_for_text("listening", kServiceWait)) << responder.output();
  ServiceRig rig;
  rig.service->set_finding(true);
  ASSERT_TRUE(rig.wait_log("Looking for Taviks (mDNS) and watching them.")) << rig.log();
  ASSERT_TRUE(rig.wait_log("Found Foyer at 127.0.0.1:8081.")) << rig.log();
  ASSERT_TRUE(rig.wait_log("Foyer (127.0.0.1:8081): watching (observer; Velloria can still take control)."))
      << rig.log();
  rig.passes();  // the status is published at the end of the pass that logged it
  const TavikService::Status s = rig.service->status();
  EXPECT_TRUE(s.listening);
  ASSERT_EQ(s.taviks.size(), 1u);
  EXPECT_TRUE(s.taviks[0].advertised);
  EXPECT_EQ(s.taviks[0].instance, "foyer py") << "the browser keeps names lower-cased";
  // Finding off closes the connection with a close frame and keeps the device listed.
  rig.service->set_finding(false);
  ASSERT_TRUE(rig.wait_log("Stopped watching Taviks.")) << rig.log();
  EXPECT_TRUE(fake.wait_for_text("closed 1000 Cuevane stopped watching", kServiceWait)) << fake.output();
  // A device no longer listed is forgotten 30 s after it stopped being listed and once its
  // connection is no longer open.
  fake.signal(SIGTERM);
  responder.signal(SIGTERM);
  // Waits until the responder has ended, so that it cannot answer the queries sent once finding is
  // on again.
  responder.wait(kServiceWait);
  rig.service->set_finding(true);
  rig.advance(5000);  // past every TTL the browser keeps
  // The 30 s start when a pass sees that the device is no longer listed, so a pass has to run
  // between the two moves. A single move of 5031 s would only start the count.
  rig.passes();
  rig.advance(31);
  ASSERT_TRUE(rig.wait_log("no longer advertised; forgotten.")) << rig.log();
}

TEST(TavikServiceNetwork, PlainerDeviceOnPythonWebsockets) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  Peer plain;
  ASSERT_TRUE(plain.start({"/usr/bin/python3", (vh::devtest::peers_dir() / "plain_tavik.py").string(), "8083"},
                          vh::devtest::scratch_dir("tavik_plain") / "plain.log", why))
      << why;
  ASSERT_TRUE(plain.wait_for_text("listening", kServiceWait)) << plain.output();
  ServiceRig rig;
  rig.service->set_finding(true);
  rig.service->add_address("127.0.0.1", 8083);
  // Waits for the connection, the info answer that brings the name, and the telemetry, because the
  // checks below read fields from all of them.
  ASSERT_TRUE(rig.wait_status([](const TavikService::Status& s) {
    return s.taviks.size() == 1 && s.taviks[0].link == TavikService::connected && s.taviks[0].name == "Plain" &&
           s.taviks[0].telemetry_valid;
  })) << rig.log() << plain.output();
  const TavikService::Tavik t = rig.service->status().taviks[0];
  EXPECT_EQ(t.mac, "aa:bb:cc:00:00:09");
  EXPECT_EQ(t.outputs, 1);
  // The status gives the frame budget in milliseconds: the default of 22000 microseconds becomes
  // 22.0.
  EXPECT_DOUBLE_EQ(t.frame_budget, 22.0) << "the default when the device leaves it out";
  EXPECT_TRUE(plain.wait_for_text("path /lu", kServiceWait));
}

TEST(TavikServiceNetwork, NonIpv4AddressLoggedOnce) {
  ServiceRig rig;
  rig.service->set_finding(true);
  // A host name is not turned down by add_address: the entry is listed under its key, and the
  // failure shows in its link.
  rig.service->add_address("tavik.local", 8080);
  ASSERT_TRUE(rig.wait_link("tavik.local:8080", TavikService::unreachable)) << rig.log();
  // Each round moves past the 5 s between tries, so the same failure has the chance to repeat
  // three times while the log keeps one line.
  for (int i = 0; i < 3; ++i) {
    rig.advance(5.1);
    rig.passes();
  }
  EXPECT_EQ(rig.count("tavik.local:8080: not reached: could not start a connection."), 1) << rig.log();
}

TEST(TavikServiceNetwork, TwoDevicesWithOneMacGetNoPushAndNoControl) {
  Peer real, spoofer;
  // Two loopback addresses let both fakes use port 8081. Neither sets a "mac" option, so both
  // report the fake's default one.
  start_fake(real, "real", R"({"port":8081,"host":"127.0.0.2"})");
  if (HasFatalFailure()) return;
  start_fake(spoofer, "spoofer", R"({"port":8081,"host":"127.0.0.1"})");
  if (HasFatalFailure()) return;
  ServiceRig rig;
  control(rig, real, "127.0.0.2:8081");
  if (HasFatalFailure()) return;
  // The spoofer answers with the same MAC from a lower key: control is released on both.
  rig.service->add_address("127.0.0.1", 8081);
  ASSERT_TRUE(rig.wait_log("Foyer (127.0.0.2:8081): releasing control; back to observing.")) << rig.log();
  rig.advance_after_role_change("127.0.0.2:8081", 0.6);
  rig.passes();
  rig.service->push("aa:bb:cc:00:00:01", grid(2, 2));
  ASSERT_TRUE(rig.wait_status([](const TavikService::Status& s) {
    return s.taviks.size() == 2 && s.taviks[0].push_state == TavikService::failed;
  })) << rig.log();
  const TavikService::Status s = rig.service->status();
  EXPECT_EQ(s.taviks[0].push_message,
            "Two Taviks answer with this MAC (127.0.0.1:8081 and 127.0.0.2:8081); nothing is pushed until only one "
            "does.");
  EXPECT_FALSE(s.taviks[0].controller);
  EXPECT_FALSE(s.taviks[1].controller);
  // The MAC is already known from the observer's connection, so the second device is recognized as
  // a duplicate before a controller's hello goes out to it.
  EXPECT_EQ(lines_with(spoofer, "hello controller"), 0);
  EXPECT_EQ(lines_with(spoofer, "msg set_config") + lines_with(real, "msg set_config"), 0);
}

TEST(TavikServiceNetwork, OneThrowingDeviceLeavesTheOthersServed) {
  Peer a, b;
  start_fake(a, "throw_a", R"({"port":8081,"host":"127.0.0.1"})");
  if (HasFatalFailure()) return;
  start_fake(b, "throw_b", R"({"port":8082,"host":"127.0.0.1","mac":"aa:bb:cc:00:00:02"})");
  if (HasFatalFailure()) return;
  // Throws for the first device on each pass. The second one connects only if the exception is
  // caught per device and does not end the pass.
  ServiceRig rig([](const std::string& key) {
    if (key == "127.0.0.1:8081") throw std::runtime_error("bad telemetry");
  });
  rig.service->set_finding(true);
  rig.service->add_address("127.0.0.1", 8081);
  rig.service->add_address("127.0.0.1", 8082);
  ASSERT_TRUE(rig.wait_link("127.0.0.1:8082", TavikService::connected)) << rig.log();
  EXPECT_TRUE(rig.wait_log("bad telemetry")) << rig.log();
  EXPECT_NE(rig.log().find("Taviks loop"), std::string::npos) << rig.log();
}

TEST(TavikServiceNetwork, DestroyedFromItsOwnLoopLogsAnError) {
  // The loop ends its pass after the test has ended: what the hook reads then is its own.
  struct Hook {
    ServiceRig* rig = nullptr;
    std::atomic<bool> destroyed{false};
  };
  // Shared ownership: the closure inside the service holds its own reference, so the state
  // outlives the test's local variable if the loop is still finishing a pass.
  auto hook = std::make_shared<Hook>();
  ServiceRig rig([hook](const std::string&) {
    // exchange returns the old value, so just one caller sees false. Either the hook resets the
    // service, once, or the guard below has disarmed it first. The reset runs the service's
    // destructor on the loop's own thread.
    if (!hook->destroyed.exchange(true)) hook->rig->service.reset();
  });
  // Set before finding is on and an address is added, so there is no device yet for which the hook
  // could run with a null rig.
  hook->rig = &rig;
  // However the test ends, the hook never reaches for the rig once the rig goes, and a reset it
  // began has let go of the service (its end logs the line) before the rig goes.
  const vh::test::OnExit disarm{[&] {
    if (hook->destroyed.exchange(true)) rig.wait_log("The Taviks loop was asked to destroy its own service");
  }};
  rig.service->set_finding(true);
  rig.service->add_address("127.0.0.1", 8099);
  ASSERT_TRUE(rig.wait_log("The Taviks loop was asked to destroy its own service")) << rig.log();
  // Gives the loop's thread some real time to finish its pass while the test's objects still
  // exist.
  sleep_ms(100);
}

TEST(TavikServiceNetwork, FacadeFromTwoThreadsWhileServingTwoFakes) {
  Peer a, b;
  start_fake(a, "busy_a", R"({"port":8081,"host":"127.0.0.1"})");
  if (HasFatalFailure()) return;
  start_fake(b, "busy_b", R"({"port":8082,"host":"127.0.0.1","mac":"aa:bb:cc:00:00:02"})");
  if (HasFatalFailure()) return;
  ServiceRig rig;
  rig.service->set_finding(true);
  rig.service->add_address("127.0.0.1", 8081);
  rig.service->add_address("127.0.0.1", 8082);
  // Each thread appends only to its own vector, and both are read after the joins, so they need no
  // lock.
  std::vector<uint64_t> ids[2];
  auto hammer = [&](int which) {
    for (int i = 0; i < 300; ++i) {
      // Thread 0 puts the second MAC under control while it pushes to the first, and thread 1 does
      // the opposite. The role of each device keeps changing while pushes and identify requests
      // arrive for it.
      rig.service->set_controlled("Gala", {which ? "aa:bb:cc:00:00:01" : "aa:bb:cc:00:00:02"});
      rig.service->identify("127.0.0.1:8081");
      const uint64_t id = rig.service->push("aa:bb:cc:00:00:0" + std::to_string(which + 1), grid(2, 2));
      ids[which].push_back(id);
      (void)rig.service->status();
      sleep_ms(2);
    }
  };
  std::thread one(hammer, 0), two(hammer, 1);
  one.join();
  two.join();
  // Every push has its own id, and each thread sees its ids rise.
  std::set<uint64_t> all(ids[0].begin(), ids[0].end());
  all.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(all.size(), 600u);
  // 600 different ids with 600 as the highest, counted from 1, mean that no number was skipped or
  // given out twice.
  EXPECT_EQ(*all.rbegin(), 600u);
  EXPECT_TRUE(std::is_sorted(ids[0].begin(), ids[0].end()));
  // The last role changes wait half a second of the service's clock.
  rig.advance(0.6);
  ASSERT_TRUE(rig.wait_status([](const TavikService::Status& s) {
    int connected = 0;
    for (const auto& t : s.taviks) connected += t.link == TavikService::connected;
    return connected == 2;
  })) << rig.log();
}
