// Docked panels without the widget library's docking: each screen keeps a tree of split nodes
// with the share of their first part, whose leaves hold reorderable tabs. Splitters between the
// parts can be dragged; a tab dragged off its bar floats, and a floating panel dragged over a
// node docks there as a tab (centre target) or beside it (edge targets). The trees are kept in
// a section of their own of the layout file.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vh {
class Panel;
}

namespace vh::ui {

struct DockNode {
    ImGuiID id = 0;  // the node's own id for this run (names its card)
    DockNode* parent = nullptr;
    bool split = false;
    int axis = 0;            // split: 0 side by side (first on the left), 1 one above the other
    float fraction = 0.5f;   // split: the first part's share of the length less the splitter
    std::unique_ptr<DockNode> child[2];
    std::vector<std::string> tabs;  // leaf: window ids in tab order
    int selected = 0;               // leaf: index of the selected tab
    bool select_request = true;     // leaf: tell the tab bar which tab is selected
    ImRect rect;                    // where the last layout put it
};

// A read dock section: the tree and the panels floating on that screen.
struct DockTreeText {
    std::unique_ptr<DockNode> root;
    std::vector<std::string> floating;
};

// Reads the lines of one screen's section ("Node=S,x,0.73", "Node=L,0,cue_list,...",
// "Float=id"). False with a reason when a line does not read, a share is not a number strictly
// between 0 and 1, an id is not one of `known_ids` or comes twice, or the tree is cut short
// or followed by more nodes.
bool parse_dock_lines(const std::vector<std::string>& lines, const std::vector<std::string>& known_ids,
                      DockTreeText& out, std::string& error);
// The lines of a tree, as parse_dock_lines reads them.
std::vector<std::string> dock_lines(const DockNode* root, const std::vector<std::string>& floating);

// Where a panel's window goes this frame.
struct DockSlot {
    bool docked = false;
    bool selected = false;  // docked: its tab is the one shown
    ImGuiID node = 0;       // docked: the leaf
    ImVec2 pos, size;       // docked: the content rectangle; floating: where it goes when placed
    bool place_pos = false;   // floating: move the window to pos this frame
    bool place_size = false;  // floating: give the window that size this frame
};

struct DockScreen {
    std::string name;   // the dock space id text ("MainDockSpace")
    std::string label;  // the screen as the operator calls it ("Show")
    std::vector<Panel*> panels;
    std::unique_ptr<DockNode> root;  // null until laid out
    std::vector<std::string> floating;
};

class DockLayer {
public:
    DockLayer();
    ~DockLayer();
    DockLayer(const DockLayer&) = delete;
    DockLayer& operator=(const DockLayer&) = delete;

    // The layer drawing the current frame, or null (panels then float).
    static DockLayer* active();
    // Makes this layer the active one, with a screen whose panels it places.
    void make_active(std::string_view screen);

    void add_screen(std::string name, std::string label, std::vector<Panel*> panels);
    DockScreen* screen(std::string_view name);
    const std::vector<std::unique_ptr<DockScreen>>& screens() const { return screens_; }

    // Registers the layout file section with the current widget library context; the layer
    // must outlive the context or be removed with remove_settings_handler.
    void install_settings_handler();
    void remove_settings_handler();

    // Replaces a screen's arrangement with the one the lines describe (a default layout).
    // False when they do not read.
    bool set_layout(std::string_view screen, const std::vector<std::string>& lines, std::string* error = nullptr);
    bool has_layout(std::string_view screen) const;
    // Lays a screen's tree out over a rectangle.
    void layout(std::string_view screen, ImRect area);

    // Inside the dock host window: lays out the screen, draws its splitters and tab bars and
    // handles docking drags. The screen is the active one until the next call.
    void dock_space(std::string_view screen, ImRect area);
    // Called by the panel base.
    DockSlot slot(const std::string& id);
    void after_begin(const std::string& id, bool docked);

    // The active screen's leaf holding a window, or null.
    DockNode* leaf_of(std::string_view id);
    // A node of any screen by id, or null.
    DockNode* node(ImGuiID id);
    bool node_rect(ImGuiID id, ImRect& out);
    // Whether the active screen places the window (docked or floating).
    bool knows(std::string_view id);
    // Docks a window the active screen does not place as a tab of another's leaf (or of the
    // first leaf when that one is not docked).
    void dock_beside(const std::string& id, std::string_view other);
    // Makes the window the selected tab of its leaf.
    void select_tab(std::string_view id);
    // Moves a split's splitter so that its first part is `first` pixels long.
    void set_first_length(DockNode* split, float first);

    // The drag in progress (for tests and the layout probe): the window id, empty when none.
    const std::string& dragging() const { return drag_id_; }

private:
    struct Pending;
    void layout_node(DockNode* n, ImRect r);
    void draw_node(DockNode* n);
    void draw_tabs(DockNode* leaf);
    void finish_drag();
    void remove_from_tree(DockScreen& s, const std::string& id);
    DockNode* leaf_at(DockNode* n, ImVec2 p);
    int target_at(const DockNode* leaf, ImVec2 p, ImRect* preview) const;
    void assign_ids(DockNode* n, DockNode* parent);
    std::vector<std::string> screen_ids(const DockScreen& s) const;
    const char* window_name_of(const DockScreen& s, const std::string& id) const;
    bool is_open(const DockScreen& s, const std::string& id) const;
    static void settings_clear(ImGuiContext*, ImGuiSettingsHandler*);
    static void settings_read_init(ImGuiContext*, ImGuiSettingsHandler*);
    static void* settings_read_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name);
    static void settings_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line);
    static void settings_apply_all(ImGuiContext*, ImGuiSettingsHandler*);
    static void settings_write_all(ImGuiContext*, ImGuiSettingsHandler*, ImGuiTextBuffer* out);

    std::vector<std::unique_ptr<DockScreen>> screens_;
    DockScreen* active_screen_ = nullptr;
    ImGuiID next_id_ = 1;
    std::vector<std::unique_ptr<Pending>> pending_;
    ImGuiContext* handler_context_ = nullptr;

    // A panel being dragged to a dock target.
    std::string drag_id_;
    bool drag_by_us_ = false;  // dragged off a tab bar: the layer moves its window
    ImVec2 drag_grab_;
    std::string place_id_;  // a window to put at place_pos_ / place_size_ on its next Begin
    ImVec2 place_pos_, place_size_;
};

}  // namespace vh::ui
