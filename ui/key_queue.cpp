#include "ui/key_queue.h"

#include "app/log.h"
#include "app/platform/button_times.h"
#include "ui/kit/fields.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace vh {

bool is_modifier_key(int key) {
    switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER: return true;
    default: return false;
    }
}

bool is_transport_key(int key) { return key == GLFW_KEY_SPACE || key == GLFW_KEY_ESCAPE; }

namespace {

// 0 Shift, 1 Ctrl, 2 Alt, 3 Super; -1 for any other key.
int modifier_index(int key) {
    switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT: return 0;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL: return 1;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT: return 2;
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER: return 3;
    default: return -1;
    }
}

bool is_key(const KeyEvent& e) { return e.character == 0 && e.button < 0 && !e.wheel; }
bool is_change(const KeyEvent& e) { return e.action == GLFW_PRESS || e.action == GLFW_RELEASE; }

// The shortcuts that act also while a field has the keyboard: they change screens, save, open
// pickers or ask.
bool acts_in_fields(int key, bool ctrl, bool alt, bool super) {
    return ctrl && !alt && !super &&
           ((key >= GLFW_KEY_1 && key <= GLFW_KEY_5) || key == GLFW_KEY_O || key == GLFW_KEY_S || key == GLFW_KEY_Q);
}

}  // namespace

bool KeyEventQueue::moves_focus(const KeyEvent& e) const {
    if (e.pointer) return false;
    if (e.wheel) return true;
    if (e.button >= 0) return is_change(e);
    if (e.character != 0 || (e.transport && e.key == GLFW_KEY_SPACE)) return false;
    if (e.action != GLFW_PRESS && e.action != GLFW_REPEAT) return false;
    switch (e.key) {
    // Fields are left and opened with these; Up and Down move a cue list cell's field to the next
    // row, and Delete asks a question (a modal popup).
    case GLFW_KEY_TAB:
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
    case GLFW_KEY_ESCAPE:
    case GLFW_KEY_UP:
    case GLFW_KEY_DOWN:
    case GLFW_KEY_DELETE: return true;
    default: break;
    }
    const bool ctrl = modifiers_[1] || (e.mods & GLFW_MOD_CONTROL) != 0;
    return acts_in_fields(e.key, ctrl, false, false);
}

bool KeyEventQueue::acts_beside_field(const KeyEvent& e, const bool held[4]) const {
    if (!focus_known_ || !focus_.text || focus_.modal || e.action != GLFW_PRESS) return false;
    if (e.button >= 0) return !focus_.pointer_on_active;
    if (!is_key(e) || e.transport) return false;
    return acts_in_fields(e.key, held[1] || (e.mods & GLFW_MOD_CONTROL) != 0, held[2] || (e.mods & GLFW_MOD_ALT) != 0,
                          held[3] || (e.mods & GLFW_MOD_SUPER) != 0);
}

bool KeyEventQueue::ends_typing_after_save(const KeyEvent& e) {
    if (e.action != GLFW_PRESS || e.pointer) return false;
    if (e.button >= 0) return true;
    return is_key(e) && (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER || e.key == GLFW_KEY_TAB ||
                         e.key == GLFW_KEY_ESCAPE);
}

bool KeyEventQueue::focus_move_waiting() const {
    return std::find(moving_.begin(), moving_.end(), true) != moving_.end();
}

void KeyEventQueue::push(const KeyEvent& e) {
    // A held Tab moves one field: its repeats are not taken. Each would come before the field
    // the last one went to had the keyboard, and the widget library, tabbing from no field,
    // goes to the first of the window (a field above, or back).
    if (is_key(e) && e.key == GLFW_KEY_TAB && e.action == GLFW_REPEAT) return;
    KeyEvent event = e;
    event.frame = frames_;
    const bool ends_typing = ends_typing_after_save(e);
    if (is_key(e)) {
        const int m = modifier_index(e.key);
        if (m >= 0 && is_change(e)) modifiers_[m] = e.action == GLFW_PRESS;
        if (transport && is_transport_key(e.key)) {
            if (e.action == GLFW_PRESS) {
                ++transport_presses_;
                KeyPress p;
                p.key = e.key;
                p.shift = modifiers_[0] || (e.mods & GLFW_MOD_SHIFT) != 0;
                p.ctrl = modifiers_[1] || (e.mods & GLFW_MOD_CONTROL) != 0;
                p.alt = modifiers_[2] || (e.mods & GLFW_MOD_ALT) != 0;
                p.super = modifiers_[3] || (e.mods & GLFW_MOD_SUPER) != 0;
                const bool panic = e.key == GLFW_KEY_ESCAPE && p.shift;
                if (!panic && dropping_) {
                    // Typed into the field that did not come back after the save.
                    if (ends_typing) dropping_ = after_save_ = false;
                    return;
                }
                if (panic) {
                    transport(p);
                } else {
                    // Judged in its turn (judge_transport), with the modifiers held now.
                    event.transport = true;
                    event.after_save = after_save_;
                    event.mods = (p.shift ? GLFW_MOD_SHIFT : 0) | (p.ctrl ? GLFW_MOD_CONTROL : 0) |
                                 (p.alt ? GLFW_MOD_ALT : 0) | (p.super ? GLFW_MOD_SUPER : 0);
                }
            }
            if (e.key == GLFW_KEY_SPACE && !event.transport) return;
        }
    }
    // The character a waiting Space typed goes with it: given only if the field takes the press.
    if (event.character != 0 && !events_.empty()) {
        KeyEvent& last = events_.back();
        if (last.transport && last.key == GLFW_KEY_SPACE && last.typed == 0) {
            last.typed = event.character;
            return;
        }
    }
    if (ends_typing) dropping_ = after_save_ = false;
    // The keys that only type: a press (or repeat) the system follows at once with its
    // character, and the release of such a key. A field takes the character; the key itself
    // moves nothing, so it need not have a frame of its own.
    bool typing = false;
    if (event.character != 0 && !events_.empty()) {
        const KeyEvent& last = events_.back();
        if (is_key(last) && !last.transport && !is_modifier_key(last.key) && last.action != GLFW_RELEASE) {
            typing_.back() = true;
            if (std::find(typing_keys_.begin(), typing_keys_.end(), last.key) == typing_keys_.end())
                typing_keys_.push_back(last.key);
        }
    } else if (is_key(event) && !event.transport && !is_modifier_key(event.key) && is_change(event)) {
        const auto held = std::find(typing_keys_.begin(), typing_keys_.end(), event.key);
        if (held != typing_keys_.end()) {
            typing = event.action == GLFW_RELEASE;
            typing_keys_.erase(held);
        }
    }
    moving_.push_back(moves_focus(event));
    events_.push_back(event);
    typing_.push_back(typing);
}

void KeyEventQueue::deliver(const std::function<void(const KeyEvent&)>& sink) {
    size_t n = 0;
    // After a frame that left the field, the press it was left for goes whatever the focus.
    const bool just_left = leave_;
    leave_ = false;
    if (events_.size() > limit) {
        // A stalled interface: every press is judged now, by what the last frame left.
        std::vector<KeyPress> acting;
        for (std::size_t i = 0; i < events_.size();)
            if (!events_[i].transport || judge(i, acting)) ++i;
        for (const KeyPress& p : acting) transport(p);
        n = events_.size();
    } else {
        judge_transport();
        const bool hold = !settled();
        std::vector<int> changed;   // keys (and buttons, as -1 - button) changed in this share
        bool went_down = false;     // a key other than a modifier, or a button, went down in it
        bool text = false;          // characters were typed in it
        bool moved = false;         // a key other than a modifier or typing, or a button, changed
        bool clicked = false;       // a button changed
        int real_changes = 0;       // such changes so far
        int modifier_seen[4] = {-1, -1, -1, -1};  // real_changes when each modifier last changed
        bool held[4];                             // the modifiers as the share so far leaves them
        std::copy(std::begin(handed_modifiers_), std::end(handed_modifiers_), held);
        // A press that acts beside the field that has the keyboard ends the share; first in it,
        // it makes this share an empty one, whose frame leaves the field, and goes in the next.
        auto leave_first = [&](const KeyEvent& e) {
            if (just_left || !acts_beside_field(e, held)) return false;
            leave_ = n == 0;
            // A save takes the field's text and the typing goes on: it has the keyboard back after.
            give_back_ = e.key == GLFW_KEY_S && !held[0] && (e.mods & GLFW_MOD_SHIFT) == 0;
            return true;
        };
        for (; n < events_.size(); ++n) {
            while (n < events_.size() && goes_nowhere(events_[n])) erase_event(n);
            if (n == events_.size()) break;
            const KeyEvent& e = events_[n];
            // A press of the transport waits to be judged.
            if (e.transport) break;
            // Keys and text wait while the focus that input ahead of them moved settles; but a key
            // handed down is let go in the next frame: held back, the widget library would take it
            // for held, and repeat it (a Tab would go on past the next field).
            const bool lets_go = is_key(e) && e.action == GLFW_RELEASE &&
                                 std::find(handed_down_.begin(), handed_down_.end(), e.key) != handed_down_.end();
            if (hold && !lets_go && (e.character != 0 || (is_key(e) && !is_modifier_key(e.key)))) break;
            if (e.character != 0) {
                // Text typed after a click or a key waits: the click may move the field, and
                // fields take this frame's text before its keys.
                if (moved) break;
                text = true;
                continue;
            }
            if (e.wheel) {
                // A frame scrolls before its clicks are taken: a turn after one waits.
                if (clicked) break;
                continue;
            }
            if (!is_change(e) || typing_[n]) continue;
            const bool button = e.button >= 0;
            const int id = button ? -1 - e.button : e.key;
            const int m = button ? -1 : modifier_index(e.key);
            if (m >= 0) {
                // The frame must see each key and click with the modifiers it went down with; a
                // modifier pressed and let go around typed text alone may share a frame.
                if (went_down) break;
                if (modifier_seen[m] >= 0 && modifier_seen[m] != real_changes) break;
                // A field takes no characters while Ctrl is held: what was typed goes first.
                if (m > 0 && text && e.action == GLFW_PRESS) break;
                modifier_seen[m] = real_changes;
                held[m] = e.action == GLFW_PRESS;
                continue;
            }
            if (std::find(changed.begin(), changed.end(), id) != changed.end()) break;
            // A click after typed text waits: the text goes to the field it was typed in.
            if (button && text) break;
            // A press or release where the last frame did not have the pointer (to the whole
            // pixel, as the library rounds it): a frame of the pointer there first (alone, as the
            // first of a share), the change in the next. So a press reaches what it went down on,
            // and a drag ends where it was let go, however far the pointer went in one gap.
            if (button) {
                if (!pointer_shown_ && pointer_known_ &&
                    (std::floor(e.x) != std::floor(pointer_x_) || std::floor(e.y) != std::floor(pointer_y_))) {
                    if (n == 0) {
                        KeyEvent at = e;
                        at.action = GLFW_RELEASE;
                        at.pointer = true;
                        pointer_shown_ = true;
                        ++frames_;
                        sink(at);
                        return;
                    }
                    break;
                }
                if (leave_first(e)) break;
                pointer_shown_ = false;
            } else if (leave_first(e)) {
                break;
            }
            changed.push_back(id);
            moved = true;
            clicked = clicked || button;
            ++real_changes;
            if (e.action == GLFW_PRESS) went_down = true;
        }
    }
    if (leave_ && give_back_) {
        // The save waits at the head of the line: the transport's presses after it, up to a click
        // or a key that leaves a field, and those still to come, were typed after it.
        returning_ = 1;
        after_save_ = true;
        for (KeyEvent& e : events_) {
            if (e.transport) e.after_save = true;
            if (ends_typing_after_save(e)) {
                after_save_ = false;
                break;
            }
        }
    } else if (just_left && returning_ == 1) {
        returning_ = 2;
    }
    // Taken out first: the sinks may push more.
    const auto end = static_cast<std::ptrdiff_t>(n);
    std::vector<KeyEvent> now(events_.begin(), events_.begin() + end);
    handed_focus_move_ = handed_focus_move_ || std::find(moving_.begin(), moving_.begin() + end, true) != moving_.begin() + end;
    events_.erase(events_.begin(), events_.begin() + end);
    typing_.erase(typing_.begin(), typing_.begin() + end);
    moving_.erase(moving_.begin(), moving_.begin() + end);
    ++frames_;
    pressed_buttons_ = 0;
    bool tab_pressed = false;
    for (const KeyEvent& e : now) {
        const int m = is_key(e) && is_change(e) ? modifier_index(e.key) : -1;
        if (m >= 0) handed_modifiers_[m] = e.action == GLFW_PRESS;
        if (m < 0 && is_key(e) && is_change(e)) {
            std::erase(handed_down_, e.key);
            if (e.action == GLFW_PRESS) handed_down_.push_back(e.key);
            tab_pressed = e.key == GLFW_KEY_TAB ? e.action == GLFW_PRESS : tab_pressed;
        }
        if (e.button >= 0 && e.button < 32 && !e.pointer && e.action == GLFW_PRESS) pressed_buttons_ |= 1u << e.button;
        sink(e);
    }
    if (tab_pressed) let_go_of_tab();
}

void KeyEventQueue::let_go_of_tab() {
    // Held down, the widget library would repeat it on its own clock, from whatever field had the
    // keyboard then: a Tab is one press, let go in the next share.
    for (const KeyEvent& e : events_)
        if (is_key(e) && e.key == GLFW_KEY_TAB && is_change(e)) {
            if (e.action == GLFW_RELEASE) return;
            break;
        }
    KeyEvent release;
    release.key = GLFW_KEY_TAB;
    release.action = GLFW_RELEASE;
    release.time = clock ? clock() : 0;
    release.frame = frames_;
    events_.insert(events_.begin(), release);
    typing_.insert(typing_.begin(), false);
    moving_.insert(moving_.begin(), false);
}

bool KeyEventQueue::goes_nowhere(const KeyEvent& e) const {
    if (!is_key(e)) return false;
    // The release of a Tab already let go (below) has nothing left to let go.
    if (e.key == GLFW_KEY_TAB && e.action == GLFW_RELEASE)
        return std::find(handed_down_.begin(), handed_down_.end(), GLFW_KEY_TAB) == handed_down_.end();
    // A Return read before the notice now up could be read would close it unread.
    return (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER) && e.action != GLFW_RELEASE &&
           made_before_question(e);
}

bool KeyEventQueue::made_before_question(const KeyEvent& e) const {
    // A question a key or a click asked for takes what was typed after it, however soon: it was
    // asked for before. A notice nobody asked for does not take what was read before the frame
    // that first drew it, or too soon after to have read it.
    return focus_.modal && focus_.notice && question_frame_ >= 0 &&
           (e.frame <= question_frame_ || (clock && e.time < question_seen_ + notice_seconds));
}

bool KeyEventQueue::judge(std::size_t i, std::vector<KeyPress>& acting) {
    KeyEvent& e = events_[i];
    // Made before the question now open was drawn, it is judged as the keyboard was held then.
    const bool before_question = made_before_question(e);
    const KeyboardFocus& f = before_question ? before_question_ : focus_;
    const bool acts = !f.modal && !f.text && f.popups == 0;
    if (acts)
        acting.push_back({e.key, (e.mods & GLFW_MOD_CONTROL) != 0, (e.mods & GLFW_MOD_SHIFT) != 0,
                          (e.mods & GLFW_MOD_ALT) != 0, (e.mods & GLFW_MOD_SUPER) != 0});
    if (e.key == GLFW_KEY_SPACE && !acts && !before_question && e.typed != 0) {
        // The field's: the space it typed, in its place.
        KeyEvent typed;
        typed.character = e.typed;
        typed.time = e.time;
        typed.frame = e.frame;
        e = typed;
        moving_[i] = typing_[i] = false;
        return true;
    }
    // An Esc that is not the transport's goes on to the widget library as the key it is (it
    // leaves fields and closes menus and questions); a Stop is only that: a question drawn in
    // the frame it is handed in (a notice, or one a key after it asks) must not take it.
    if (e.key == GLFW_KEY_ESCAPE && !acts && !before_question) {
        e.transport = e.after_save = false;
        return true;
    }
    erase_event(i);
    return false;
}

void KeyEventQueue::judge_transport() {
    std::vector<KeyPress> acting;
    for (std::size_t i = 0; i < events_.size();) {
        if (events_[i].transport) {
            // The focus the input handed so far leads to must be seen at rest; a press made after
            // a save waits until the field is back.
            if (!settled() || events_[i].after_save) break;
            if (!judge(i, acting)) continue;
        }
        if (moving_[i]) break;
        ++i;
    }
    // After the line is put right: the sink may push more.
    for (const KeyPress& p : acting) transport(p);
}

void KeyEventQueue::erase_event(std::size_t i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    events_.erase(events_.begin() + at);
    typing_.erase(typing_.begin() + at);
    moving_.erase(moving_.begin() + at);
}

void KeyEventQueue::judge_releases(const KeyboardFocus& focus) {
    // Nothing held, or only a text field or a window's background: the release clicks nothing.
    if (focus.holds) return;
    for (int b = 0; b < 32; ++b) {
        if ((pressed_buttons_ & (1u << b)) == 0) continue;
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i].button == b && !events_[i].pointer && is_change(events_[i])) {
                if (events_[i].action == GLFW_RELEASE) moving_[i] = false;
                break;
            }
    }
}

void KeyEventQueue::saw_focus(const KeyboardFocus& focus) {
    const bool known = focus_known_;
    const bool same = known && focus == focus_;
    // No field at either reading: a field left reads as still typed into in the frame it is left.
    const bool quiet = known && focus.same_keyboard(focus_) && !focus.text && !focus_.text;
    if (!focus.modal) {
        question_frame_ = -1;
    } else if (!known || !focus_.modal || focus.modal_id != focus_.modal_id) {
        // The frame just drawn.
        question_frame_ = frames_ - 1;
        question_seen_ = clock ? clock() : 0;
        before_question_ = known ? focus_ : KeyboardFocus{};
    }
    focus_known_ = true;
    focus_ = focus;
    if (focus.text) dropping_ = false;
    if (pressed_buttons_ != 0) judge_releases(focus);
    pressed_buttons_ = 0;
    if (handed_focus_move_) {
        handed_focus_move_ = false;
        unsettled_frames_ = 0;
        // What was handed could have moved the focus and, with no field at the keyboard, moved
        // nothing the keys are judged by (a click on the show clock, a key that acts and asks
        // nothing): it is at rest already. A field coming back after a save takes the keyboard a
        // frame later: that is waited for.
        settled_ = quiet && !focus.pending && returning_ == 0;
        return;
    }
    if (settled_) return;
    settled_ = (same && !focus.pending) || ++unsettled_frames_ >= settle_limit;
    if (settled_ && returning_ == 2) field_back(focus.text);
}

void KeyEventQueue::field_back(bool back) {
    returning_ = 0;
    if (back) {
        after_save_ = false;
        for (KeyEvent& e : events_) e.after_save = false;
        return;
    }
    if (focus_.modal) {
        // The save opened a question, which has the keyboard: no field was lost. The question
        // takes what was typed after the save; but what was typed for the field before a notice
        // could be read goes nowhere.
        after_save_ = false;
        for (std::size_t i = 0; i < events_.size();) {
            KeyEvent& e = events_[i];
            if (e.after_save && made_before_question(e)) {
                erase_event(i);
                continue;
            }
            e.after_save = false;
            ++i;
        }
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].after_save) continue;
        events_[kept] = events_[i];
        typing_[kept] = typing_[i];
        moving_[kept] = moving_[i];
        ++kept;
    }
    const std::size_t dropped = events_.size() - kept;
    events_.resize(kept);
    typing_.resize(kept);
    moving_.resize(kept);
    // Typing that goes on after them is typed into nothing too.
    dropping_ = after_save_;
    after_save_ = false;
    if (dropped > 0 || dropping_)
        Log::get().warn("UI", "The field typed into when the show was saved did not come back: Space and Esc typed "
                              "after the save are dropped, not a GO or a Stop, until a click, Return, Tab or Esc.");
}

void KeyEventQueue::saw_pointer(float x, float y) {
    pointer_known_ = true;
    pointer_x_ = x;
    pointer_y_ = y;
}

KeyboardFocus keyboard_focus() {
    KeyboardFocus f;
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return f;
    f.active = g->ActiveId;
    f.popups = g->OpenPopupStack.Size;
    // A field left in the frame still asked for text input while it had the keyboard.
    f.text = g->WantTextInputNextFrame == 1 && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID;
    // A field that asked for the keyboard (SetKeyboardFocusHere) takes it in the next frame.
    f.pending = g->NavMoveSubmitted || g->NavMoveForwardToNextFrame || g->NavNextActivateId != 0;
    if (const ImGuiWindow* modal = ImGui::GetTopMostPopupModal()) {
        f.modal = true;
        f.modal_id = modal->ID;
        f.notice = ui::is_notice(modal->ID);
    }
    f.pointer_on_active = g->ActiveId != 0 && g->HoveredId == g->ActiveId;
    // A press on a window's background holds its move (also where it cannot be moved).
    f.holds = g->ActiveId != 0 && !f.text && !(g->ActiveIdWindow && g->ActiveId == g->ActiveIdWindow->MoveId);
    return f;
}

void MouseState::take(const KeyEvent& e) {
    if (e.pointer) {
        moved = true;
        x = e.x;
        y = e.y;
        return;
    }
    if (e.button < 0 || e.button >= 5 || !is_change(e)) return;
    const int b = e.button;
    moved = true;
    x = e.x;
    y = e.y;
    down[b] = e.action == GLFW_PRESS;
    if (!down[b]) return;
    pressed[b] = true;
    const float dx = e.x - last_press_x[b], dy = e.y - last_press_y[b];
    const float reach = ImGui::GetCurrentContext() ? ImGui::GetIO().MouseDoubleClickMaxDist : 6.0f;
    repeat[b] = e.time - last_press_time[b] <= double_click_seconds && dx * dx + dy * dy < reach * reach;
    last_press_time[b] = e.time;
    last_press_x[b] = e.x;
    last_press_y[b] = e.y;
}

void MouseState::apply() {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDoubleClickTime = static_cast<float>(double_click_seconds);
    for (int b = 0; b < 5; ++b) {
        io.MouseDown[b] = down[b];
        if (!pressed[b]) continue;
        // The library counts a click as a repeat when its last one is recent on its own clock;
        // the press times say whether it is, whatever the frames took.
        if (repeat[b]) {
            io.MouseClickedTime[b] = 1e30;
            io.MouseClickedPos[b] = ImVec2(x, y);
        } else {
            io.MouseClickedTime[b] = -1e30;
        }
    }
    if (moved) io.MousePos = ImVec2(x, y);
    moved = false;
    for (int b = 0; b < 5; ++b) pressed[b] = repeat[b] = false;
}

namespace {

KeyEventQueue g_window_keys;
MouseState g_window_mouse;

void on_window_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    g_window_keys.push({key, scancode, action, mods, 0, -1, 0, 0, glfwGetTime()});
}

void on_window_char(GLFWwindow*, unsigned int c) {
    if (c != 0) g_window_keys.push({0, 0, 0, 0, c, -1, 0, 0, glfwGetTime()});
}

// Where the pointer stood as of the events taken so far: a press is where the pointer was when
// it went down, even when the pointer has moved on by the time the events are read (asking the
// system now would give where it is now).
bool g_pointer_known = false;
double g_pointer_x = 0, g_pointer_y = 0;

void on_window_scroll(GLFWwindow*, double x, double y) {
    KeyEvent e;
    e.wheel = true;
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    e.time = glfwGetTime();
    g_window_keys.push(e);
}

void on_window_cursor(GLFWwindow*, double x, double y) {
    g_pointer_known = true;
    g_pointer_x = x;
    g_pointer_y = y;
}

// GLFW's button as the X server numbers it: left, middle, right are 1, 2, 3; 4 to 7 are the
// wheel's, so GLFW's fourth button is the server's eighth.
int x11_button(int button) {
    switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: return 1;
    case GLFW_MOUSE_BUTTON_MIDDLE: return 2;
    case GLFW_MOUSE_BUTTON_RIGHT: return 3;
    default: return button + 5;
    }
}

void on_window_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    double x = g_pointer_x, y = g_pointer_y;
    if (!g_pointer_known) glfwGetCursorPos(window, &x, &y);
    // Timed as the server made it: when a long frame kept the program from reading its input,
    // the reading time would take the two presses of a double click for two single clicks.
    const double now = glfwGetTime();
    const double made = take_x11_button_time(x11_button(button), action == GLFW_PRESS, now).value_or(now);
    g_window_keys.push({0, 0, action, mods, 0, button, static_cast<float>(x), static_cast<float>(y), made});
}

}  // namespace

void install_key_queue(GLFWwindow* window) {
    g_window_keys.clock = [] { return glfwGetTime(); };
    glfwSetKeyCallback(window, on_window_key);
    glfwSetCharCallback(window, on_window_char);
    glfwSetMouseButtonCallback(window, on_window_mouse_button);
    glfwSetCursorPosCallback(window, on_window_cursor);
    glfwSetScrollCallback(window, on_window_scroll);
}

void set_transport_key_sink(std::function<void(const KeyPress&)> sink) { g_window_keys.transport = std::move(sink); }
bool key_events_waiting() { return g_window_keys.waiting() > 0; }
size_t transport_presses_read() { return g_window_keys.transport_presses(); }

void hand_over_input(KeyEventQueue& queue, MouseState& mouse, const std::function<void(const KeyEvent&)>& keys) {
    queue.saw_focus(keyboard_focus());
    queue.deliver([&](const KeyEvent& e) {
        if (e.button >= 0)
            mouse.take(e);
        else
            keys(e);
    });
    mouse.apply();
    if (queue.leaves_field()) ui::leave_field_in_next_frame(queue.gives_field_back());
    const ImVec2 at = ImGui::GetIO().MousePos;
    queue.saw_pointer(at.x, at.y);
}

void deliver_key_events(GLFWwindow* window) {
    hand_over_input(g_window_keys, g_window_mouse, [window](const KeyEvent& e) {
        if (e.wheel)
            ImGui_ImplGlfw_ScrollCallback(window, e.x, e.y);
        else if (e.character != 0)
            ImGui_ImplGlfw_CharCallback(window, e.character);
        else
            ImGui_ImplGlfw_KeyCallback(window, e.key, e.scancode, e.action, e.mods);
    });
}

}  // namespace vh
