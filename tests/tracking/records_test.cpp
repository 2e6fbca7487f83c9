// What the tracking core's records hold when they are made, and how the core comes apart.
#include <fcntl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "tracking/core_log.h"
#include "tracking/host.h"
#include "tracking_test_util.h"

namespace tindrel {
namespace {

TEST(CoreRecords, DefaultsOfANewSetup) {
    // Nothing is set on this object, so each check below reads what construction alone gives it.
    const EngineState s;
    EXPECT_TRUE(s.fixtures.empty() && s.companions.empty() && s.fixture_states.empty());
    EXPECT_TRUE(s.anchors.empty() && s.trackers.empty() && s.scene_models.empty());
    EXPECT_TRUE(s.device_kinds.empty() && s.last_heard.empty());
    const NetworkSettings& n = s.network_settings;
    EXPECT_EQ(n.protocol, "sACN");
    EXPECT_EQ(n.input_nic_ip, "");
    EXPECT_EQ(n.output_destination, "");
    EXPECT_EQ(n.sacn_priority, 100);
    EXPECT_FALSE(n.psn_enabled);
    EXPECT_EQ(n.psn_multicast_address, "236.10.10.10");
    EXPECT_EQ(n.psn_port, 56565);
    EXPECT_EQ(n.psn_interface, "");
    EXPECT_FALSE(n.psn_send_orientation);
    EXPECT_EQ(s.z_prior.center_mm, 1500.0f);
    EXPECT_EQ(s.z_prior.weight, 0.0f);
    EXPECT_EQ(s.z_prior.ui_lowest_mm, 1500.0f);
    // Lowest, highest and center all start at 1500, so a new setup's height range has no width:
    // 1500 - 1500 = 0.
    EXPECT_EQ(s.z_prior.ui_highest_mm, 1500.0f) << "the same as the lowest";
    EXPECT_EQ(s.z_prior_noise_mm, 30.0f);
    EXPECT_FALSE(s.z_prior_from_height_range);
    const AxisOrientation& a = s.axis_orientation;
    EXPECT_FALSE(a.orientation_set);
    EXPECT_EQ(a.x_reference_x, 1.0f);
    EXPECT_EQ(a.x_reference_y, 0.0f);
    EXPECT_EQ(a.x_reference_z, 0.0f);
    EXPECT_FALSE(a.swap_xy || a.swap_xz || a.swap_yz || a.invert_x || a.invert_y || a.invert_z);
    EXPECT_EQ(s.heading_radians, 0.0f);
    // The list holds pointers because an initializer list of the structs themselves would copy
    // each one with its custom_order.
    for (const ListViewPrefs* v : {&s.view_prefs.fixtures, &s.view_prefs.trackers, &s.view_prefs.anchors, &s.view_prefs.overview}) {
        EXPECT_EQ(v->sort_mode, 0);
        EXPECT_TRUE(v->custom_order.empty());
    }
    EXPECT_EQ(s.display_units, 0);
    EXPECT_EQ(s.calibration_stage, 0);

    const PatchedFixture f;
    // The joined string is empty only if all three names are, so one check covers them.
    EXPECT_EQ(f.fixture_name + f.fixture_type + f.mode_name, "");
    EXPECT_EQ(f.universe, 1);
    EXPECT_EQ(f.start_address, 1);
    EXPECT_EQ(f.footprint, 1);
    const CompanionChannel c;
    EXPECT_EQ(c.companion_universe, 1);
    EXPECT_EQ(c.companion_address, 1);
}

TEST(CoreRecords, DefaultsOfFixturesDevicesAndSchedules) {
    const FixtureState st;
    EXPECT_TRUE(st.parameter_values.empty() && st.bit_depths.empty() && st.calibration_points.empty());
    EXPECT_EQ(st.target, 0);
    EXPECT_FALSE(st.calibration_mode);
    EXPECT_EQ(st.calibration_state, 0);
    // A fresh state holds -1 rather than 0, which keeps it apart from a perfect fit whose residual
    // is 0.
    EXPECT_EQ(st.fit_residual, -1.0f);
    EXPECT_EQ(st.calibration_note, "");
    EXPECT_FALSE(st.model.calibrated);
    EXPECT_EQ(st.model.up.z, 1.0f);
    EXPECT_EQ(st.model.pan_reference.y, 1.0f);

    const Anchor anchor;
    // Float defaults are compared exactly, so the literal needs its f: 62.2f widened to double
    // does not equal 62.2.
    EXPECT_EQ(anchor.cam_hfov_deg, 62.2f);
    EXPECT_FALSE(anchor.online);
    EXPECT_EQ(anchor.ranging_slots[0], -1);
    EXPECT_EQ(anchor.ranging_slots[1], -1);
    const Tracker tracker;
    EXPECT_EQ(tracker.orientation, (std::array<float, 4>{0, 0, 0, 1})) << "the identity";
    EXPECT_FALSE(tracker.has_position);
    const SceneModel model;
    EXPECT_EQ(model.scale, 1.0f);
    EXPECT_EQ(model.import_mm_per_unit, 1000.0f);
    EXPECT_TRUE(model.visible && model.smooth_shading);
    EXPECT_EQ(model.color, (std::array<float, 3>{0.62f, 0.62f, 0.66f}));

    const UwbMessage m;
    // Here the 1 comes first, while Tracker::orientation above has it last. Mind the element order
    // when moving values between the two arrays.
    EXPECT_EQ(m.quat, (std::array<float, 4>{1, 0, 0, 0}));
    const TrackerFilter filter;
    EXPECT_EQ(filter.covariance[2][1][4], 1000000.0f);
    EXPECT_EQ(filter.covariance[2][1][1], 0.0f);
    // The three probabilities add up to one: 0.8 + 0.15 + 0.05. Changing one default means
    // changing another to match.
    EXPECT_EQ(filter.model_probability[1], (std::array<float, 3>{0.8f, 0.15f, 0.05f}));
    // As a variance, 40000 is a standard deviation of 200.
    EXPECT_EQ(filter.measurement_variance[0], 40000.0f);

    const SolverState solver;
    EXPECT_EQ(solver.z_prior_ease.target, -1.0f);
    // These constants are read through the class, not the object, so all solvers share them. This
    // one matches the 30 that a new setup has in z_prior_noise_mm.
    EXPECT_EQ(SolverState::prior_noise_mm, 30.0f);
    EXPECT_EQ(SolverState::prior_largest_weight, 4.0f);
    EXPECT_EQ(SolverState::prior_smallest_spread_mm, 5.0f);
    EXPECT_EQ(SolverState::prior_sample_max_age_s, 0.5);
    // The off ratio lies below the on ratio, which leaves a gap between them: 0.4 falls short of
    // 0.5 but is still above 0.35.
    EXPECT_EQ(SolverState::prior_on_ratio, 0.5f);
    EXPECT_EQ(SolverState::prior_off_ratio, 0.35f);
    EXPECT_EQ(SolverState::prior_ease_s, 0.6);

    const RangingState ranging;
    EXPECT_TRUE(ranging.enabled);
    EXPECT_EQ(ranging.config.cycle_ms, 100);
    // At 12 ms a slot, a 100 ms cycle has room for at most 8 whole slots (96 ms).
    EXPECT_EQ(ranging.config.slot_ms, 12);
    EXPECT_EQ(ranging.config.tracker_limit, 32);
    EXPECT_EQ(ranging.config.resend_interval_s, 30.0);
    const RangingPlan plan;
    EXPECT_TRUE(plan.commands.empty() && plan.tasked.empty() && plan.master_eui.empty());
    EXPECT_EQ(plan.assigned + plan.unassigned + plan.slot_count + plan.cycle_ms, 0);
    EXPECT_FALSE(plan.cycle_stretched);

    const AxisTrace trace;
    EXPECT_FALSE(trace.on || trace.one_point_each);
    EXPECT_EQ(trace.direction, 1);
}

TEST(CoreRecords, AnchorCalibrationResetEmptiesEverything) {
    AnchorCalibration c;
    // Each member gets a value unlike its fresh one, so a reset that skipped it would show in the
    // checks.
    c.euis = {"A", "B"};
    c.distances["A"]["ORIGIN"] = 1.0f;
    c.samples["A"]["B"] = {1.0f, 2.0f};
    c.pairs = {{0, 1}};
    c.pair_index = 1;
    c.retries = 3;
    c.request_time = 4.5;
    c.reset();
    EXPECT_TRUE(c.euis.empty() && c.distances.empty() && c.samples.empty() && c.pairs.empty());
    // Without the reset the sum would be 1 + 3 = 4, and with only one of them cleared it would be
    // 3 or 1.
    EXPECT_EQ(c.pair_index + c.retries, 0);
    EXPECT_EQ(c.request_time, 0.0);
}

TEST(CoreLog, ASecondLogOfTheProgramsKind) {
    vh::Log& log = core_log();
    EXPECT_EQ(&log, &core_log());
    EXPECT_NE(&log, &vh::Log::get());
    // Both logs live as long as the program and other tests may have written to them, so the
    // checks compare sequence numbers from before and after instead of fixed ones.
    const std::uint64_t program_before = vh::Log::get().latest_sequence();
    const std::uint64_t before = log.latest_sequence();
    log.info("UWB", "Anchor 'A' online.");
    EXPECT_EQ(log.latest_sequence(), before + 1);
    EXPECT_EQ(vh::Log::get().latest_sequence(), program_before) << "nothing reaches the program log by itself";
    for (int i = 0; i < 600; ++i) log.info("UWB", "x");
    // At least 601 lines have gone in by now, so the count equals the capacity only if the log
    // stops growing there. A capacity raised beyond what the loop writes needs a longer loop.
    EXPECT_EQ(log.count(), vh::Log::capacity);
}

// Records the calls a transport gets, for the teardown order.
struct RecordingTransport : ITransport {
    explicit RecordingTransport(std::vector<std::string>& calls) : calls(calls) {}
    // Writes through the reference, so the vector has to outlive the transport.
    ~RecordingTransport() override { calls.push_back("deleted"); }
    bool open() override { return true; }
    void close() override { calls.push_back("closed"); }
    // Stays true even after close(), so a teardown that asks first still goes on to close.
    bool is_open() const override { return true; }
    std::vector<Datagram> receive() override { return {}; }
    bool send(const std::string&, const std::string&) override { return true; }
    const char* kind() const override { return "test"; }
    std::vector<std::string>& calls;
};

TEST(CoreHost, ComesApartInOrderWithItsThreadsStopped) {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    // Declared outside the block below so that it outlives the host, whose teardown still adds to
    // it. The descriptor numbers are kept outside for the same reason: the handles are gone by the
    // time they are checked.
    std::vector<std::string> calls;
    int psn_fd = -1, output_fd = -1;
    {
        Host host;
        EXPECT_TRUE(host.library.is_null());
        EXPECT_FALSE(host.console_input.is_running());
        EXPECT_EQ(host.console_input.priority_ceiling.load(), 100);
        EXPECT_FALSE(host.uwb_receiver.running.load());
        host.transport = std::make_unique<RecordingTransport>(calls);
        // A plain pointer beside the owning one: the transport is still deleted once, through
        // host.transport.
        host.transport_in_use = host.transport.get();
        host.psn.socket = std::make_unique<vh::SocketHandle>(::socket(AF_INET, SOCK_DGRAM, 0));
        host.fixture_output.socket = std::make_unique<vh::SocketHandle>(::socket(AF_INET, SOCK_DGRAM, 0));
        psn_fd = host.psn.socket->get();
        output_fd = host.fixture_output.socket->get();
        ASSERT_TRUE(host.console_input.start(ReceiveMode::sacn, {1, 2}, "", 150, nullptr));
        // A receive thread of the UWB receiver that runs until asked to stop.
        host.uwb_receiver.running = true;
        // The thread refers to the receiver inside the host, so it must be joined before that
        // member is destroyed. It looks at stop_requested about every millisecond, which keeps the
        // join short.
        host.uwb_receiver.thread = std::thread([&r = host.uwb_receiver] {
            while (!r.stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }  // the destructor joins both threads; a thread left running would end the test program
    // The whole list is compared, so a second close or a close after the deletion fails too.
    EXPECT_EQ(calls, (std::vector<std::string>{"closed", "deleted"})) << "the transport is closed, then deleted";
    // fcntl returns -1 for a descriptor that is closed. Open nothing between the block and these
    // checks, since the system hands out freed numbers again.
    EXPECT_EQ(::fcntl(psn_fd, F_GETFD), -1);
    EXPECT_EQ(::fcntl(output_fd, F_GETFD), -1);

    UwbReceiver idle;
    // Joining a std::thread that was never started throws, so stop() has to cope with having no
    // thread, on the first call and on a repeated one.
    idle.stop();  // harmless when it does not run
    idle.stop();
}

}  // namespace
}  // namespace tindrel
