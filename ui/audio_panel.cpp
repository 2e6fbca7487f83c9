/*
 * Draws the sound panel from the controller's status and show, and passes the operator's picks
 * back through the controller and its audio engine. draw_contents builds the whole panel and calls
 * draw_meters, which moves one ChannelMeter per output on by the frame's time, so it belongs in a
 * frame once. The free functions hold the rules without drawing anything: the meter scale, the
 * state pill, the buffer choice and the device list.
 */
#include "ui/audio_panel.h"

#include "app/cue_texts.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "engine/engine_status.h"
#include "media/audio_engine.h"
#include "show/show.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {


constexpr float bar_height = 110;

}  // namespace

float meter_level(float amplitude) {
    if (!(amplitude > 0.001f)) return 0.0f;  // also not-a-number
    // Maps -60 to 0 dB onto 0 to 1. An amplitude of 0.1 is -20 dB and gives 40 / 60, about 0.67;
    // anything above full scale stays at 1.
    return std::clamp((20.0f * std::log10(amplitude) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

void ChannelMeter::step(float peak, double now, double frame_seconds) {
    // An infinite peak would stay in held for good, since no fall factor brings infinity down.
    if (!std::isfinite(peak) || peak < 0) peak = 0;
    // The bar falls to a tenth, 20 dB, per second at any frame rate: a frame of 0.5 s gives a
    // factor of about 0.316. A negative frame time counts as 0, so the factor never exceeds 1.
    const double fall = std::pow(0.1, std::max(frame_seconds, 0.0));
    held = std::max(static_cast<float>(held * fall), peak);
    // An equal peak renews the mark's time as well. After 1.5 s without one, the mark jumps down
    // to the present peak instead of sliding.
    if (peak >= peak_hold || now - peak_time > 1.5) {
        peak_hold = peak;
        peak_time = now;
    }
    // A peak just under full scale already counts as clipping.
    if (peak >= 0.999f) clip_time = now;
}

// The first match wins, so the order ranks the states: without a running service the other flags
// are not looked at, and silent output hides a missing device.
SoundStatePill sound_state_pill(const AudioStatus& a) {
    if (!a.service_running) return {"No sound device", ui::pill_red};
    if (a.silent) return {"Silent stand-in", ui::pill_red};
    if (a.device_missing) return {"Waiting for its device", ui::pill_orange};
    return {"Live", ui::pill_green};
}

int buffer_segment(double milliseconds) {
    // The same values in the same order as in draw_contents, which turns the index back into
    // milliseconds; change both together. 5.005 finds index 1, while 7 finds none and gives -1.
    static constexpr double values[] = {2.5, 5, 10, 20, 40};
    for (int i = 0; i < 5; ++i)
        if (std::fabs(values[i] - milliseconds) <= 0.01) return i;
    return -1;
}

std::vector<DeviceEntry> device_entries(const std::vector<AudioDevice>& devices, const std::string& chosen) {
    std::vector<DeviceEntry> list;
    // An empty name means the system default, so an empty choice selects this entry and can never
    // be reported as not connected.
    list.push_back({"System default", "", chosen.empty(), false});
    bool listed = chosen.empty();
    for (const AudioDevice& d : devices) {
        list.push_back({d.name + (d.is_default ? "  (default)" : ""), d.name, d.name == chosen, false});
        listed = listed || d.name == chosen;
    }
    // A chosen device that is away still gets an entry, greyed and selected, so the choice stays
    // visible. With A and B present and C chosen, the list has four entries and C is last.
    if (!listed) list.push_back({chosen + " (not connected)", chosen, true, true});
    return list;
}

AudioPanel::AudioPanel(ShowController& controller) : controller_(controller) {}

void AudioPanel::draw_meters() {
    const AudioStatus& audio = controller_.status.audio;
    const size_t n = audio.peaks.size();
    // Meters that remain keep their levels from the last frame; a changed output count only adds
    // or drops them at the end.
    meters.resize(n);
    // Leaves before the bar width is divided by the number of outputs.
    if (n == 0) {
        ui::text_coloured(ui::pal::muted, "No outputs.");
        return;
    }
    const float W = ImGui::GetContentRegionAvail().x;
    const float gap = ui::scaled(4);
    // The width left after the gaps is shared out, within 6 to 22 scaled pixels. At scale 1, 200
    // pixels and 8 outputs give (200 - 28) / 8 = 21.5.
    const float bw = std::clamp((W - static_cast<float>(n - 1) * gap) / static_cast<float>(n), ui::scaled(6), ui::scaled(22));
    const float H = ui::scaled(bar_height);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const double now = ImGui::GetTime();
    const double dt = ImGui::GetIO().DeltaTime;
    // Screen y grows downwards: level 1 is the top edge and level 0 the bottom.
    auto y = [&](float v) { return o.y + (1.0f - v) * H; };
    // These amplitudes are -12 dB and -3 dB, at levels of about 0.8 and 0.95, where the bar
    // changes colour.
    const float y12 = y(meter_level(0.251f)), y3 = y(meter_level(0.708f));
    ImFont* small = ui::font_at(ui::FontSlot::regular, 11);
    const float small_px = ui::scaled(11);
    for (size_t i = 0; i < n; ++i) {
        ChannelMeter& m = meters[i];
        m.step(audio.peaks[i], now, dt);
        const float x0 = o.x + static_cast<float>(i) * (bw + gap), x1 = x0 + bw;
        dl->AddRectFilled(ImVec2(x0, o.y), ImVec2(x1, o.y + H), ui::faded(ui::rgba(0xFFFFFF, 0x0E)), ui::scaled(3));
        const float p = meter_level(m.held);
        if (p > 0) {
            const float top = y(p);
            // The larger y is the lower edge, so max stops each colour at its upper boundary. A
            // bar at -6 dB is green up to -12 dB, accent from there to its top, and has no red.
            dl->AddRectFilled(ImVec2(x0, std::max(top, y12)), ImVec2(x1, o.y + H), ui::faded(ui::pal::green), ui::scaled(2));
            if (top < y12)
                dl->AddRectFilled(ImVec2(x0, std::max(top, y3)), ImVec2(x1, y12), ui::faded(ui::pal::accent));
            if (top < y3) dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, y3), ui::faded(ui::pal::red));
        }
        const float ph = meter_level(m.peak_hold);
        if (ph > 0) dl->AddLine(ImVec2(x0, y(ph)), ImVec2(x1, y(ph)), ui::faded(ui::pal::text), 1.5f);
        if (m.clip_lit(now))
            dl->AddRectFilled(ImVec2(x0, o.y - ui::scaled(6)), ImVec2(x1, o.y - ui::scaled(2)), ui::faded(ui::pal::red), ui::scaled(1));
        char number[24];
        std::snprintf(number, sizeof number, "%zu", i + 1);
        // Without the small font, AddText gets a null font and size 0, which ImGui takes as the
        // current ones; the text is then measured with those too, so it stays centred.
        const ImVec2 ts = small ? small->CalcTextSizeA(small_px, 1e9f, 0, number) : ImGui::CalcTextSize(number);
        dl->AddText(small, small ? small_px : 0, ImVec2(x0 + (bw - ts.x) * 0.5f, o.y + H + ui::scaled(3)),
                    ui::faded(ui::pal::muted), number);
    }
    for (int db : {0, -12, -24, -48}) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", db);
        const ImVec2 ts = small ? small->CalcTextSizeA(small_px, 1e9f, 0, text) : ImGui::CalcTextSize(text);
        // Runs through meter_level like the bars, so the marks share their scale: -12 dB becomes
        // amplitude 0.251 and sits at level 0.8.
        const float v = meter_level(std::pow(10.0f, static_cast<float>(db) / 20.0f));
        dl->AddText(small, small ? small_px : 0,
                    ImVec2(o.x + static_cast<float>(n) * (bw + gap) + gap, y(v) - ts.y * 0.5f),
                    ui::faded(ui::pal::muted), text);
    }
    // Draw list calls take no room in the layout. This reserves the bars and the number row, so
    // the next widget starts below them.
    ImGui::Dummy(ImVec2(std::max(W, 1.0f), H + ui::scaled(11) + ui::scaled(8)));
}

void AudioPanel::draw_contents() {
    ShowController& c = controller_;
    const AudioStatus& a = c.status.audio;
    const Show& show = c.history.show();

    ui::section_caption("Sound out");
    {
        // Whether the push took effect is handed to pop_font, which keeps the two paired.
        const bool pushed = ui::push_font(ui::FontSlot::semibold, 18);
        ImGui::PushTextWrapPos(0);
        ui::text(a.device_name.empty() ? std::string("Starting\u2026") : a.device_name);
        ImGui::PopTextWrapPos();
        ui::pop_font(pushed);
    }
    const bool open = a.service_running;
    const SoundStatePill pill = sound_state_pill(a);
    ui::pill(pill.text, pill.kind, true);
    // Follows the pill's order, so the text and the pill speak of the same state. Without a
    // service the pill stands alone.
    if (open && a.silent)
        ui::text_wrapped_colored(ui::pal::red, "No sound device could be opened, so cues run silently. Connect a "
                                               "device or pick one below.");
    else if (open && a.device_missing)
        ui::text_wrapped_colored(ui::pal::accent, "\"" + show.audio_device +
                                                      "\" is not connected. The system default plays until it is; "
                                                      "it is picked up by itself when it returns.");

    ImGui::Dummy(ImVec2(1, ui::scaled(4)));
    ui::section_caption("Device");
    const std::vector<AudioDevice> devices = c.audio_engine.devices();
    const std::string& chosen = show.audio_device;
    // Leaves 90 scaled pixels for the Refresh button on the same line, but never shrinks the box
    // below 60.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - ui::scaled(90), ui::scaled(60)));
    const std::string preview = chosen.empty() ? std::string("System default") : chosen;
    if (ImGui::BeginCombo("##device", preview.c_str())) {
        // Built only while the combo is open; the preview above needs just the chosen name.
        const std::vector<DeviceEntry> entries = device_entries(devices, chosen);
        for (size_t i = 0; i < entries.size(); ++i) {
            const DeviceEntry& e = entries[i];
            // ImGui takes the id from the part starting at ###, which is the same in each row, so
            // the pushed index is what keeps rows apart, even for two devices of one name.
            ImGui::PushID(static_cast<int>(i));
            if (e.greyed) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            // A device name is shown as it is, never read as an id.
            if (ImGui::Selectable((e.label + "###dev").c_str(), e.selected)) c.set_audio_device(e.name);
            if (e.greyed) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ui::button("Refresh")) c.audio_engine.rescan_devices();

    ui::section_caption("Buffer");
    static constexpr const char* labels[] = {"2.5 ms", "5 ms", "10 ms", "20 ms", "40 ms"};
    static constexpr double values[] = {2.5, 5, 10, 20, 40};
    int selected = buffer_segment(show.audio_buffer_ms);
    // A stored length that is not on offer starts as -1 with no segment chosen; the test keeps -1
    // from being used as an index.
    if (ui::segmented("buffer", labels, 5, &selected) && selected >= 0) c.set_audio_buffer(values[selected]);
    ui::text_wrapped_colored(ui::pal::muted, "Shorter responds sooner; longer is safer on a busy machine.");

    ImGui::Dummy(ImVec2(1, ui::scaled(4)));
    char text[64];
    ui::caption_value("System", a.silent ? std::string("None (silent stand-in)")
                                         : a.backend.empty() ? std::string("\u2014") : a.backend);
    std::snprintf(text, sizeof text, "%u", a.outputs);
    ui::caption_value("Outputs", text);
    std::snprintf(text, sizeof text, "%u Hz", a.sample_rate);
    ui::caption_value("Rate", text);
    std::snprintf(text, sizeof text, "%.1f ms", a.buffer_ms);
    ui::caption_value("Buffer given", text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(a.voices_playing));
    ui::caption_value("Sounds playing", text);
    // Counted at 48000 frames a second: 4800 late frames read as 100 ms.
    std::snprintf(text, sizeof text, "%.0f ms", static_cast<double>(a.late_frames) * 1000.0 / 48000.0);
    ui::caption_value("Late audio", text);
    if (a.late_frames > 0)
        ui::text_wrapped_colored(ui::pal::accent, "Some sound was played as silence because a file was not read in "
                                                  "time (slow or sleeping disk). Keep show media on a fast local "
                                                  "drive.");

    ui::divider();
    ui::section_caption("Meters");
    draw_meters();

    ui::divider();
    ui::section_caption("Playing now");
    bool any = false;
    const CueList& list = show.main_list();
    for (const VoiceStatus& v : c.status.sound_layers) {
        if (v.state != 3) continue;
        const Cue* cue = nullptr;
        for (const Cue& k : list.cues)
            if (k.id == v.cue_id) cue = &k;
        // A voice carries only ids, looked up in the main list. One whose cue or sound is not
        // found there is passed over.
        if (!cue) continue;
        const Sound* sound = nullptr;
        for (const Sound& s : cue->sounds)
            if (s.id == v.layer_id) sound = &s;
        if (!sound) continue;
        // Set only once both lookups have succeeded, so "Nothing." also appears when voices play
        // but none could be matched.
        any = true;
        ui::text_coloured(ui::pal::green, cue->number.empty() ? std::string("\u2014") : cue->number);
        ImGui::SameLine();
        ui::text(file_name_of(sound->file));
        ImGui::SameLine();
        // A length of 0 or less is shown as a question mark.
        ui::text_coloured(ui::pal::muted,
                          time_text(v.position) + " / " + (v.length > 0 ? time_text(v.length) : std::string("?")));
    }
    if (!any) ui::text_coloured(ui::pal::muted, "Nothing.");
}

}  // namespace vh
