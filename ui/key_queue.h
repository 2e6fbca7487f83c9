// Input from the windowing system, handed to the widget library a frame at a time, in one line
// in the order it was made. This version of the widget library reads key and mouse-button states
// once a frame, not events: a key or button pressed and let go between two frames would never be
// seen down (two clicks in one gap would be one, or none), and a modifier pressed or let go in
// the same gap would be seen with the wrong key. So each frame takes the waiting events in order
// only as far as they still describe one real moment: every key and button changed at most once,
// each seen with the modifiers it went down with. The rest wait for the next frame. Typed text
// waits in the same line, so it keeps its place among the keys and clicks (a Backspace deletes
// what was typed before it, not after), and so does the mouse wheel (a click then a scroll is not
// a scroll, then a click on what the scroll brought under the pointer); the presses and releases
// of the keys that only typed it do not hold it back, so a word typed between two slow frames
// arrives whole.
//
// A click, a wheel turn or a key such as Tab or Return can move the keyboard's focus, and a field
// it opens may take a frame or two to take the keyboard. Keys and text after it therefore wait
// until the frames drawn since have left the focus at rest (told through `saw_focus`), so what is
// typed at once after a double-click reaches the field it opened, whole. What moved nothing the
// keys are judged by (no field had the keyboard before or after it, no popup or question came
// or went, nothing asked for the keyboard) leaves the focus at rest at once, so a Space after a
// click on the show clock is judged in the next frame; and the release of a button whose press
// held nothing but a field or a window's background moves nothing. A key already handed down is
// let go in the next frame all the same: held back, the widget library would take it for held
// and repeat it (a Tab would go on past the next field). A Tab is let go in the frame after its
// press even while it is held, and its repeats are not taken: a held Tab moves one field.
//
// A field that has the keyboard takes what is typed until it is left, and gives it then. A press
// that acts on something else while it has it (a shortcut that acts in a field, such as Ctrl+S,
// Ctrl+Q or Ctrl+2; a click that is not on the field) is handed a frame after one in which the
// field is left: that frame begins with no item active, so the field gives what it shows while
// everything it edits is still on screen, before the save, the quit's question, the screen change
// or the new selection. After a save the field has the keyboard back, and the typing goes on.
// Typed text never shares a frame with a Ctrl, Alt or Super press after it: the widget library's
// text field takes no characters while Ctrl is held.
//
// The transport's keys (Space, Esc and their Shift forms) are judged here, once, and the
// transport is handed only the presses that are its own: a press is judged in the first frame
// whose focus has come to rest since everything that could move it was handed, with nothing
// still waiting ahead of it that could move it (so a Space just after Return, Esc or a click that
// leaves a field waits until a frame has seen the field left, and is a GO then). It is judged
// by that focus: with a text field at the keyboard, a Space types a space and an Esc leaves the
// field; with a menu or a question open, they are its own; otherwise the Space is a GO and the
// Esc a Stop. A press with nothing ahead of it goes in the next frame, ahead of other input,
// with the modifiers held at that moment; two presses between two frames are two presses. A
// question that a key or a click asked for (Delete's, the save question of Ctrl+Q, the first
// save's picker) takes what was typed after it, however soon: one Esc cancels it and nothing
// stops, a Space is no GO. A notice nobody asked for (a failed save's) does not take a press read
// before it was drawn or within `notice_seconds` after, which no one could have read it in: the
// press acts as it would have without it, and the notice stays up (a Return read so soon goes
// nowhere). An Esc judged a Stop is only that; the widget library never sees it, so a question
// drawn in its frame does not take it.
// Shift+Esc (panic) always acts at once.
//
// After a save pressed while a field has the keyboard, the transport's presses wait until the
// field has it back. A field that does not come back (it is no longer drawn) leaves the operator
// typing into nothing: those presses, and any after them until a click, Return, Tab or Esc, are
// dropped, never a GO or a Stop (the Esc that ends it is dropped too). A save that opens a
// question (the picker of a show never saved, a notice) has lost no field: the question takes
// what was typed after the save, but what was typed for the field before a notice could be read
// goes nowhere; the field, which cannot have the keyboard back, closes with what the save took.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

struct GLFWwindow;

namespace vh {

// As GLFW reports it (action: 0 released, 1 pressed, 2 repeated); or, when `character` is not
// 0, a typed character and nothing else; or, when `button` is 0 or more, that mouse button
// (0 left, 1 right, 2 middle) pressed or released at (x, y) in the window; or, when `wheel`,
// the mouse wheel turned by (x, y) notches.
struct KeyEvent {
    int key = 0;
    int scancode = 0;
    int action = 0;
    int mods = 0;  // GLFW's modifier bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Super
    unsigned int character = 0;
    int button = -1;
    float x = 0, y = 0;
    double time = 0;  // seconds: when it was reported, or for a button when it was made
    bool wheel = false;
    // Handed alone, before a press or release where the last frame did not have the pointer:
    // this frame only sees the pointer at (x, y), where that button changed (a drag's last move
    // before its release).
    bool pointer = false;
    // A transport key's press, waiting in the line to be judged (with the modifiers held when it
    // was made, in `mods`). A Space is only that, with the character its key typed in `typed`,
    // given as typed text if the press is the field's; an Esc is also the key itself, for the
    // widget library (it leaves fields and closes menus).
    bool transport = false;
    unsigned int typed = 0;
    // Such a press made after a save took the text of the field that had the keyboard, before
    // the field had it back: dropped if it does not come back.
    bool after_save = false;
    // The frame it was read before (the queue's count of frames handed when it was pushed).
    int frame = 0;
};

// One press of a key, with the modifiers held.
struct KeyPress {
    int key = 0;  // GLFW key code
    bool ctrl = false, shift = false, alt = false, super = false;
};

// Shift, Ctrl, Alt and Super, left and right.
bool is_modifier_key(int key);
// Space and Esc: GO, stop and panic.
bool is_transport_key(int key);

// What holds the keyboard as a frame left it.
struct KeyboardFocus {
    unsigned int active = 0;  // the widget library's active item
    int popups = 0;           // popups open
    bool text = false;        // a text field has the keyboard
    bool pending = false;     // a focus asked for waits for the next frame
    // Not part of whether the focus is at rest:
    bool pointer_on_active = false;  // the pointer is over the active item
    bool modal = false;              // a modal popup (a question) holds the keyboard
    unsigned int modal_id = 0;       // its window
    bool notice = false;             // it is a notice no key asked for (`ui::mark_notice`)
    // An item other than a text field is held (a button, a row, a drag): letting go of the button
    // that holds it may act (a click on a button acts as it is let go).
    bool holds = false;
    bool operator==(const KeyboardFocus& o) const {
        return active == o.active && popups == o.popups && text == o.text && pending == o.pending;
    }
    // The same for what judges the transport's keys and where text goes: a field with the
    // keyboard, the popups and the question open.
    bool same_keyboard(const KeyboardFocus& o) const {
        return text == o.text && popups == o.popups && modal == o.modal && modal_id == o.modal_id;
    }
};
// As the current widget library context holds it, between two frames.
KeyboardFocus keyboard_focus();

// The desktop's double-click time: two presses of a button made within it, close together, are
// a double click however few frames the interface draws between them, and however late it
// reads them.
inline constexpr double double_click_seconds = 0.4;

class KeyEventQueue {
public:
    // With a transport sink, the Space and Esc presses judged to be the transport's go to it, in
    // the frame they are judged (above); it acts on each as it is. Space's own key events never
    // reach the widget library (a Space judged the field's is handed as its typed space); Esc's
    // do (it also closes menus and leaves fields).
    std::function<void(const KeyPress&)> transport;
    // The clock the events' times are on (seconds), when there is one: a press read less than
    // `notice_seconds` after a notice no key asked for was first drawn was made before anyone
    // could have read it.
    std::function<double()> clock;
    static constexpr double notice_seconds = 0.5;

    void push(const KeyEvent& e);
    // Hands `sink` this frame's share of the waiting events, in order, and keeps the rest; first
    // the transport's presses that can be judged now go to `transport`. Keys and text wait while
    // the focus is settling, at most `settle_limit` frames; otherwise at least one event goes each
    // call, so nothing waits for ever. Past `limit` waiting events (a stalled interface) everything
    // goes at once.
    void deliver(const std::function<void(const KeyEvent&)>& sink);
    size_t waiting() const { return events_.size(); }
    // Space and Esc presses pushed so far.
    size_t transport_presses() const { return transport_presses_; }
    // The share just handed is empty: the field that has the keyboard is to be left in this frame
    // (`ui::leave_field_in_next_frame`) before the press waiting for it is handed in the next;
    // for a save, to be given the keyboard back after.
    bool leaves_field() const { return leave_; }
    bool gives_field_back() const { return leave_ && give_back_; }
    // What holds the keyboard as the frame just drawn left it. Once told, keys and text after a
    // click, a wheel turn or a key that can move the focus wait until a frame has been drawn
    // after it in which nothing asked for the focus and the focus stayed as the frame before
    // left it.
    void saw_focus(const KeyboardFocus& focus);
    // Where the frame just drawn had the pointer. Once told, a press elsewhere is handed a frame
    // later, after a frame that sees the pointer where it went down: the widget library gives a
    // press to an item that overlaps others (a tab, a row under its buttons) only when the frame
    // before saw it hovered, so a pointer moved and pressed between two slow frames would click
    // nothing.
    void saw_pointer(float x, float y);

    static constexpr size_t limit = 256;
    static constexpr int settle_limit = 6;

private:
    // Whether a frame that is handed `e` may see the keyboard's focus move.
    bool moves_focus(const KeyEvent& e) const;
    // A click, or a key that leaves a field: the typing that followed a save is over.
    static bool ends_typing_after_save(const KeyEvent& e);
    bool focus_move_waiting() const;
    // Whether `e`, handed with the modifiers `held` (Shift, Ctrl, Alt, Super), would act on
    // something other than the text field that has the keyboard.
    bool acts_beside_field(const KeyEvent& e, const bool held[4]) const;
    // Once the focus has settled after a save that was to give the field the keyboard back: the
    // presses marked after it go as they are when the field is back, else they are dropped.
    void field_back(bool back);
    // Judges the transport's presses that can be judged now (above), in their order.
    void judge_transport();
    // Judges the press waiting at `i`, adding it to `acting` when it is the transport's; it then
    // stays as what the widget library is still given (a typed space, an Esc key), or goes (false).
    bool judge(std::size_t i, std::vector<KeyPress>& acting);
    void erase_event(std::size_t i);
    // The press was made before the notice now open could have been read.
    bool made_before_question(const KeyEvent& e) const;
    // Whether `e` goes nowhere: it is dropped where it stands in the line.
    bool goes_nowhere(const KeyEvent& e) const;
    // After a share that pressed a button, told what the press left held: a release that can act
    // on nothing moves nothing.
    void judge_releases(const KeyboardFocus& focus);
    // The Tab press handed last is let go in the next share, its release or not (below).
    void let_go_of_tab();
    // Whether keys and text may go: the focus has come to rest since the last input that could
    // move it.
    bool settled() const { return !focus_known_ || settled_; }

    std::vector<KeyEvent> events_;
    size_t transport_presses_ = 0;
    std::vector<bool> typing_;      // for each waiting event: a key's press or release that only typed
    std::vector<bool> moving_;      // for each waiting event: it may move the focus
    bool modifiers_[4] = {};        // Shift, Ctrl, Alt, Super as the pushed events left them
    bool handed_modifiers_[4] = {};  // the same as the handed events left them
    bool leave_ = false;             // the last share asked for the field to be left
    bool give_back_ = false;         // and to be given the keyboard back after
    // A save was pressed while a field had the keyboard, and the transport's presses since are
    // marked until a click or a key that leaves a field; `returning_`: that field is being given
    // the keyboard back, until the focus settles after the save; `dropping_`: it did not come back.
    bool after_save_ = false;
    int returning_ = 0;  // 1: the share that leaves the field was handed; 2: the save too
    bool dropping_ = false;
    std::vector<int> typing_keys_;  // keys down whose press typed a character
    std::vector<int> handed_down_;  // keys other than modifiers down as the handed events left them
    bool pointer_known_ = false;
    float pointer_x_ = 0, pointer_y_ = 0;  // saw_pointer's
    bool pointer_shown_ = false;           // the first waiting button change has had its pointer frame
    bool focus_known_ = false;
    KeyboardFocus focus_;                  // saw_focus's
    bool settled_ = true;
    bool handed_focus_move_ = false;       // a share since saw_focus held an event that may move the focus
    unsigned pressed_buttons_ = 0;         // the buttons that share pressed (bit per button)
    int unsettled_frames_ = 0;
    int frames_ = 0;  // shares handed so far
    // While a modal popup (a question) is open: the frame that first drew it, and what held the
    // keyboard in the frame before.
    int question_frame_ = -1;
    double question_seen_ = 0;  // on `clock`: when the focus after that frame was told
    KeyboardFocus before_question_;
};

// The mouse buttons as the frames have been handed them, and where; the double click is
// worked out from the press times, not from the frames.
struct MouseState {
    bool down[5] = {};
    bool moved = false;  // a press or release was handed this frame: the pointer stands at x, y
    float x = 0, y = 0;
    double last_press_time[5] = {-1e9, -1e9, -1e9, -1e9, -1e9};
    float last_press_x[5] = {}, last_press_y[5] = {};
    bool repeat[5] = {};     // this frame's press follows the last one as a double (or later) click
    bool pressed[5] = {};    // a press of the button was handed this frame

    // Takes one handed mouse event.
    void take(const KeyEvent& e);
    // Writes the frame's buttons, pointer and click counts into the widget library's input,
    // after the back end's new frame and before the library's; then starts the next frame.
    void apply();
};

// The program's window: its key, character and mouse-button events go through one queue to
// the widget library's GLFW back end. Install after the back end; deliver once per frame,
// after the back end's new frame and before the widget library's. A button's press and release
// take the time the X server gave them when the window's button times are watched
// (`watch_x11_button_times`), else the time they were read.
void install_key_queue(GLFWwindow* window);
void deliver_key_events(GLFWwindow* window);
// One frame's input through `queue`, as the program's window has it: the queue is told the focus
// the last frame left, the buttons go to `mouse`, the rest to `keys`; then the widget library
// is given the mouse, and the queue where the frame will have the pointer. Between the back
// end's new frame and the widget library's.
void hand_over_input(KeyEventQueue& queue, MouseState& mouse, const std::function<void(const KeyEvent&)>& keys);
// Where the window's transport key presses go (the main window's transport keys).
void set_transport_key_sink(std::function<void(const KeyPress&)> sink);
// Whether the program's window has key events or typed text not yet handed over.
bool key_events_waiting();
// The Space and Esc presses the program's window has read so far.
size_t transport_presses_read();

}  // namespace vh
