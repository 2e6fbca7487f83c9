#include "ui/kit/dock.h"

#include "app/log.h"
#include "ui/kit/panel.h"
#include "ui/kit/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vh::ui {

namespace {

DockLayer* g_active = nullptr;

constexpr int kMaxDepth = 24;
constexpr int kMaxNodes = 256;

std::vector<std::string> split_commas(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t comma = s.find(',', start);
        out.emplace_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool read_int(const std::string& s, int& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::atoi(s.c_str());
    return true;
}

bool read_fraction(const std::string& s, float& out) {
    if (s.empty() || s.size() > 32) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v) || !(v > 0.0 && v < 1.0)) return false;
    // Kept clear of the ends, so what is written back always reads again.
    out = std::clamp(static_cast<float>(v), 0.001f, 0.999f);
    return true;
}

struct Reader {
    const std::vector<std::string>& nodes;
    const std::vector<std::string>& known;
    std::vector<std::string> seen;
    size_t next = 0;
    int count = 0;
    std::string error;

    bool take_id(const std::string& id) {
        if (std::find(known.begin(), known.end(), id) == known.end()) {
            error = "it names a panel this screen does not have (\"" + id.substr(0, 40) + "\")";
            return false;
        }
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            error = "it places the panel \"" + id + "\" twice";
            return false;
        }
        seen.push_back(id);
        return true;
    }

    std::unique_ptr<DockNode> read(int depth) {
        if (next >= nodes.size()) {
            error = "it ends before its arrangement does";
            return nullptr;
        }
        if (depth > kMaxDepth || ++count > kMaxNodes) {
            error = "its arrangement is nested too deeply";
            return nullptr;
        }
        const std::vector<std::string> f = split_commas(nodes[next++]);
        auto n = std::make_unique<DockNode>();
        if (f[0] == "S") {
            if (f.size() != 3 || (f[1] != "x" && f[1] != "y")) {
                error = "a split does not read";
                return nullptr;
            }
            if (!read_fraction(f[2], n->fraction)) {
                error = "a split share is not a number between 0 and 1";
                return nullptr;
            }
            n->split = true;
            n->axis = f[1] == "x" ? 0 : 1;
            for (auto& c : n->child) {
                c = read(depth + 1);
                if (!c) return nullptr;
                c->parent = n.get();
            }
            return n;
        }
        if (f[0] == "L") {
            if (f.size() < 2 || !read_int(f[1], n->selected)) {
                error = "a tab group does not read";
                return nullptr;
            }
            for (size_t i = 2; i < f.size(); ++i) {
                if (!take_id(f[i])) return nullptr;
                n->tabs.push_back(f[i]);
            }
            if (n->selected >= static_cast<int>(n->tabs.size())) n->selected = 0;
            return n;
        }
        error = "a node does not read";
        return nullptr;
    }
};

void write_node(const DockNode* n, std::vector<std::string>& out) {
    if (n->split) {
        char line[64];
        std::snprintf(line, sizeof line, "Node=S,%c,%.6f", n->axis == 0 ? 'x' : 'y', static_cast<double>(n->fraction));
        out.emplace_back(line);
        write_node(n->child[0].get(), out);
        write_node(n->child[1].get(), out);
        return;
    }
    std::string line = "Node=L," + std::to_string(n->selected);
    for (const std::string& t : n->tabs) line += "," + t;
    out.push_back(line);
}

template <class F>
void each_node(DockNode* n, const F& f) {
    if (!n) return;
    f(n);
    if (n->split) {
        each_node(n->child[0].get(), f);
        each_node(n->child[1].get(), f);
    }
}

DockNode* first_leaf(DockNode* n) {
    while (n && n->split) n = n->child[0].get();
    return n;
}

float dock_px(float px) { return px * ui_scale(); }

}  // namespace

bool parse_dock_lines(const std::vector<std::string>& lines, const std::vector<std::string>& known_ids,
                      DockTreeText& out, std::string& error) {
    std::vector<std::string> nodes;
    std::vector<std::string> floating;
    for (const std::string& raw : lines) {
        std::string_view line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.substr(0, 5) == "Node=") {
            nodes.emplace_back(line.substr(5));
        } else if (line.substr(0, 6) == "Float=") {
            floating.emplace_back(line.substr(6));
        } else {
            error = "a line does not read";
            return false;
        }
    }
    if (nodes.empty()) {
        error = "it holds no arrangement";
        return false;
    }
    Reader r{nodes, known_ids, {}, 0, 0, {}};
    std::unique_ptr<DockNode> root = r.read(0);
    if (!root) {
        error = r.error;
        return false;
    }
    if (r.next != nodes.size()) {
        error = "more nodes follow its arrangement";
        return false;
    }
    for (const std::string& id : floating)
        if (!r.take_id(id)) {
            error = r.error;
            return false;
        }
    out.root = std::move(root);
    out.floating = std::move(floating);
    return true;
}

std::vector<std::string> dock_lines(const DockNode* root, const std::vector<std::string>& floating) {
    std::vector<std::string> out;
    if (root) write_node(root, out);
    for (const std::string& id : floating) out.push_back("Float=" + id);
    return out;
}

// A section read from the layout file, applied once the file is read.
struct DockLayer::Pending {
    std::string name;
    std::vector<std::string> lines;
};

DockLayer::DockLayer() = default;

DockLayer::~DockLayer() {
    if (g_active == this) g_active = nullptr;
}

DockLayer* DockLayer::active() { return g_active; }

void DockLayer::make_active(std::string_view name) {
    g_active = this;
    active_screen_ = screen(name);
}

void DockLayer::add_screen(std::string name, std::string label, std::vector<Panel*> panels) {
    auto s = std::make_unique<DockScreen>();
    s->name = std::move(name);
    s->label = std::move(label);
    s->panels = std::move(panels);
    screens_.push_back(std::move(s));
}

DockScreen* DockLayer::screen(std::string_view name) {
    for (auto& s : screens_)
        if (s->name == name) return s.get();
    return nullptr;
}

std::vector<std::string> DockLayer::screen_ids(const DockScreen& s) const {
    std::vector<std::string> ids;
    for (Panel* p : s.panels) ids.push_back(window_id(p->window_name()));
    return ids;
}

const char* DockLayer::window_name_of(const DockScreen& s, const std::string& id) const {
    for (Panel* p : s.panels)
        if (window_id(p->window_name()) == id) return p->window_name();
    return nullptr;
}

bool DockLayer::is_open(const DockScreen& s, const std::string& id) const {
    for (Panel* p : s.panels)
        if (window_id(p->window_name()) == id) return p->open;
    return false;
}

void DockLayer::assign_ids(DockNode* n, DockNode* parent) {
    n->parent = parent;
    n->id = next_id_++;
    n->select_request = true;
    if (n->split)
        for (auto& c : n->child) assign_ids(c.get(), n);
}

bool DockLayer::set_layout(std::string_view name, const std::vector<std::string>& lines, std::string* error) {
    DockScreen* s = screen(name);
    if (!s) return false;
    DockTreeText t;
    std::string e;
    if (!parse_dock_lines(lines, screen_ids(*s), t, e)) {
        if (error) *error = e;
        return false;
    }
    assign_ids(t.root.get(), nullptr);
    s->root = std::move(t.root);
    s->floating = std::move(t.floating);
    if (drag_id_.size() && !knows(drag_id_)) drag_id_.clear();
    if (GImGui) ImGui::MarkIniSettingsDirty();
    return true;
}

bool DockLayer::has_layout(std::string_view name) const {
    for (const auto& s : screens_)
        if (s->name == name) return s->root != nullptr;
    return false;
}

void DockLayer::layout_node(DockNode* n, ImRect r) {
    n->rect = r;
    if (!n->split) return;
    const float gap = dock_px(docking_separator_size);
    const float length = n->axis == 0 ? r.GetWidth() : r.GetHeight();
    const float avail = std::max(length - gap, 0.0f);
    const float first = std::round(n->fraction * avail);
    ImRect a = r, b = r;
    if (n->axis == 0) {
        a.Max.x = r.Min.x + first;
        b.Min.x = a.Max.x + gap;
    } else {
        a.Max.y = r.Min.y + first;
        b.Min.y = a.Max.y + gap;
    }
    layout_node(n->child[0].get(), a);
    layout_node(n->child[1].get(), b);
}

void DockLayer::layout(std::string_view name, ImRect area) {
    DockScreen* s = screen(name);
    if (s && s->root) layout_node(s->root.get(), area);
}

void DockLayer::set_first_length(DockNode* n, float first) {
    if (!n || !n->split) return;
    const float length = n->axis == 0 ? n->rect.GetWidth() : n->rect.GetHeight();
    const float avail = length - dock_px(docking_separator_size);
    if (!(avail > 0)) return;
    n->fraction = std::clamp(first / avail, 0.001f, 0.999f);
    layout_node(n, n->rect);
    ImGui::MarkIniSettingsDirty();
}

DockNode* DockLayer::leaf_of(std::string_view id) {
    if (!active_screen_) return nullptr;
    DockNode* found = nullptr;
    each_node(active_screen_->root.get(), [&](DockNode* n) {
        if (!n->split && std::find(n->tabs.begin(), n->tabs.end(), id) != n->tabs.end()) found = n;
    });
    return found;
}

DockNode* DockLayer::node(ImGuiID id) {
    DockNode* found = nullptr;
    for (auto& s : screens_)
        each_node(s->root.get(), [&](DockNode* n) {
            if (n->id == id) found = n;
        });
    return found;
}

bool DockLayer::node_rect(ImGuiID id, ImRect& out) {
    DockNode* n = node(id);
    if (!n) return false;
    out = n->rect;
    return true;
}

bool DockLayer::knows(std::string_view id) {
    if (!active_screen_) return false;
    if (leaf_of(id)) return true;
    const auto& f = active_screen_->floating;
    return std::find(f.begin(), f.end(), id) != f.end();
}

void DockLayer::dock_beside(const std::string& id, std::string_view other) {
    if (!active_screen_ || !active_screen_->root || knows(id)) return;
    DockNode* leaf = leaf_of(other);
    if (!leaf) leaf = first_leaf(active_screen_->root.get());
    leaf->tabs.push_back(id);
    ImGui::MarkIniSettingsDirty();
}

void DockLayer::select_tab(std::string_view id) {
    DockNode* leaf = leaf_of(id);
    if (!leaf) return;
    for (size_t i = 0; i < leaf->tabs.size(); ++i)
        if (leaf->tabs[i] == id) {
            leaf->selected = static_cast<int>(i);
            leaf->select_request = true;
        }
}

void DockLayer::remove_from_tree(DockScreen& s, const std::string& id) {
    DockNode* leaf = nullptr;
    each_node(s.root.get(), [&](DockNode* n) {
        if (!n->split && std::find(n->tabs.begin(), n->tabs.end(), id) != n->tabs.end()) leaf = n;
    });
    if (!leaf) return;
    auto it = std::find(leaf->tabs.begin(), leaf->tabs.end(), id);
    const int index = static_cast<int>(it - leaf->tabs.begin());
    leaf->tabs.erase(it);
    if (leaf->selected > index || leaf->selected >= static_cast<int>(leaf->tabs.size()))
        leaf->selected = std::max(0, leaf->selected - 1);
    leaf->select_request = true;
    if (!leaf->tabs.empty() || !leaf->parent) return;
    // An emptied part gives its room to its sibling.
    DockNode* parent = leaf->parent;
    std::unique_ptr<DockNode> sibling = std::move(parent->child[parent->child[0].get() == leaf ? 1 : 0]);
    DockNode* grand = parent->parent;
    sibling->parent = grand;
    if (!grand) {
        s.root = std::move(sibling);
    } else {
        for (auto& c : grand->child)
            if (c.get() == parent) c = std::move(sibling);
    }
}

DockNode* DockLayer::leaf_at(DockNode* n, ImVec2 p) {
    if (!n || !n->rect.Contains(p)) return nullptr;
    if (!n->split) return n;
    if (DockNode* a = leaf_at(n->child[0].get(), p)) return a;
    return leaf_at(n->child[1].get(), p);
}

// 0 none, 1 centre, 2 left, 3 right, 4 top, 5 bottom.
int DockLayer::target_at(const DockNode* leaf, ImVec2 p, ImRect* preview) const {
    const ImVec2 c = leaf->rect.GetCenter();
    const float half = dock_px(16), step = dock_px(40);
    const ImVec2 centres[5] = {c, ImVec2(c.x - step, c.y), ImVec2(c.x + step, c.y), ImVec2(c.x, c.y - step),
                               ImVec2(c.x, c.y + step)};
    for (int i = 0; i < 5; ++i) {
        const ImRect box(ImVec2(centres[i].x - half, centres[i].y - half), ImVec2(centres[i].x + half, centres[i].y + half));
        if (!box.Contains(p)) continue;
        if (preview) {
            ImRect r = leaf->rect;
            if (i == 1) r.Max.x = r.GetCenter().x;
            if (i == 2) r.Min.x = r.GetCenter().x;
            if (i == 3) r.Max.y = r.GetCenter().y;
            if (i == 4) r.Min.y = r.GetCenter().y;
            *preview = r;
        }
        return i + 1;
    }
    return 0;
}

void DockLayer::finish_drag() {
    DockScreen* s = active_screen_;
    const std::string id = drag_id_;
    drag_id_.clear();
    drag_by_us_ = false;
    if (!s || !s->root) return;
    DockNode* leaf = leaf_at(s->root.get(), ImGui::GetIO().MousePos);
    if (!leaf) return;
    const int target = target_at(leaf, ImGui::GetIO().MousePos, nullptr);
    if (target == 0) return;
    auto f = std::find(s->floating.begin(), s->floating.end(), id);
    if (f == s->floating.end()) return;
    s->floating.erase(f);
    if (target == 1) {
        leaf->tabs.push_back(id);
        leaf->selected = static_cast<int>(leaf->tabs.size()) - 1;
        leaf->select_request = true;
    } else {
        // The leaf becomes a split of the panel's new part and what it held.
        auto old = std::make_unique<DockNode>();
        old->tabs = std::move(leaf->tabs);
        old->selected = leaf->selected;
        auto fresh = std::make_unique<DockNode>();
        fresh->tabs.push_back(id);
        const bool fresh_first = target == 2 || target == 4;
        leaf->tabs.clear();
        leaf->split = true;
        leaf->axis = target <= 3 ? 0 : 1;
        leaf->fraction = 0.5f;
        leaf->child[fresh_first ? 0 : 1] = std::move(fresh);
        leaf->child[fresh_first ? 1 : 0] = std::move(old);
        for (auto& c : leaf->child) assign_ids(c.get(), leaf);
        layout_node(leaf, leaf->rect);
    }
    ImGui::MarkIniSettingsDirty();
}

void DockLayer::draw_tabs(DockNode* leaf) {
    DockScreen& s = *active_screen_;
    std::vector<int> shown;
    for (size_t i = 0; i < leaf->tabs.size(); ++i)
        if (is_open(s, leaf->tabs[i])) shown.push_back(static_cast<int>(i));
    if (shown.empty()) return;
    if (std::find(shown.begin(), shown.end(), leaf->selected) == shown.end()) {
        leaf->selected = shown.front();
        leaf->select_request = true;
    }
    ImGuiContext& g = *GImGui;
    const ImRect r = leaf->rect;
    const float fh = ImGui::GetFrameHeight();
    const ImRect bar_rect(ImVec2(r.Min.x + dock_px(10), r.Min.y + dock_px(8)), ImVec2(r.Max.x - dock_px(10), r.Min.y + dock_px(8) + fh));
    ImGui::PushID(static_cast<int>(leaf->id));
    const ImGuiID bar_id = ImGui::GetID("##tabs");
    ImGuiTabBar* bar = g.TabBars.GetOrAddByKey(bar_id);
    bar->ID = bar_id;
    ImGui::SetCursorScreenPos(bar_rect.Min);
    std::vector<std::pair<ImGuiID, int>> tab_ids;
    if (ImGui::BeginTabBarEx(bar, bar_rect, ImGuiTabBarFlags_Reorderable | ImGuiTabBarFlags_FittingPolicyScroll |
                                                 ImGuiTabBarFlags_IsFocused)) {
        for (int i : shown) {
            const std::string& id = leaf->tabs[static_cast<size_t>(i)];
            const ImGuiTabItemFlags flags =
                leaf->select_request && i == leaf->selected ? ImGuiTabItemFlags_SetSelected : 0;
            const bool on = ImGui::BeginTabItem(window_name_of(s, id), nullptr, flags);
            tab_ids.emplace_back(ImGui::GetItemID(), i);
            const bool active = ImGui::IsItemActive();
            if (on) {
                if (!leaf->select_request) leaf->selected = i;
                ImGui::EndTabItem();
            }
            // A tab pulled well off its bar floats.
            const ImVec2 m = ImGui::GetIO().MousePos;
            if (active && drag_id_.empty() && ImGui::IsMouseDragging(0) &&
                (m.y < bar_rect.Min.y - fh || m.y > bar_rect.Max.y + fh)) {
                drag_id_ = id;
                drag_by_us_ = true;
                drag_grab_ = ImVec2(dock_px(60), dock_px(14));
                place_id_ = id;
                place_pos_ = ImVec2(m.x - drag_grab_.x, m.y - drag_grab_.y);
                place_size_ = ImVec2(std::clamp(r.GetWidth(), dock_px(320), dock_px(720)), std::clamp(r.GetHeight(), dock_px(220), dock_px(520)));
            }
        }
        ImGui::EndTabBar();
    }
    leaf->select_request = false;
    // Tabs reordered on the bar keep their new order.
    std::vector<int> order;
    for (const ImGuiTabItem& t : bar->Tabs)
        for (auto& [tab_id, index] : tab_ids)
            if (t.ID == tab_id) order.push_back(index);
    if (order.size() == shown.size() && order != shown) {
        std::vector<std::string> tabs = leaf->tabs;
        const std::string selected = leaf->tabs[static_cast<size_t>(leaf->selected)];
        for (size_t k = 0; k < shown.size(); ++k) tabs[static_cast<size_t>(shown[k])] = leaf->tabs[static_cast<size_t>(order[k])];
        leaf->tabs = std::move(tabs);
        leaf->selected = static_cast<int>(std::find(leaf->tabs.begin(), leaf->tabs.end(), selected) - leaf->tabs.begin());
        ImGui::MarkIniSettingsDirty();
    }
    ImGui::PopID();
    if (!drag_id_.empty() && drag_by_us_ && place_id_ == drag_id_ && leaf_of(drag_id_) == leaf) {
        remove_from_tree(s, drag_id_);
        s.floating.push_back(drag_id_);
        ImGui::MarkIniSettingsDirty();
    }
}

void DockLayer::draw_node(DockNode* n) {
    if (!n->split) return;
    // The splitter between the two parts.
    const float gap = dock_px(docking_separator_size);
    const ImRect a = n->child[0]->rect;
    ImRect bb = n->rect;
    if (n->axis == 0) {
        bb.Min.x = a.Max.x;
        bb.Max.x = a.Max.x + gap;
    } else {
        bb.Min.y = a.Max.y;
        bb.Max.y = a.Max.y + gap;
    }
    const float length = n->axis == 0 ? n->rect.GetWidth() : n->rect.GetHeight();
    const float avail = std::max(length - gap, 0.0f);
    float first = n->axis == 0 ? a.GetWidth() : a.GetHeight();
    float second = avail - first;
    const float min_part = std::min(dock_px(60), avail * 0.5f);
    ImGui::PushID(static_cast<int>(n->id));
    if (ImGui::SplitterBehavior(bb, ImGui::GetID("##split"), n->axis == 0 ? ImGuiAxis_X : ImGuiAxis_Y, &first, &second,
                                min_part, min_part, dock_px(2)) &&
        avail > 0) {
        n->fraction = std::clamp(first / avail, 0.001f, 0.999f);
        layout_node(n, n->rect);
        ImGui::MarkIniSettingsDirty();
    }
    ImGui::PopID();
    draw_node(n->child[0].get());
    draw_node(n->child[1].get());
}

void DockLayer::dock_space(std::string_view name, ImRect area) {
    make_active(name);
    if (!active_screen_ || !active_screen_->root) return;
    DockScreen& s = *active_screen_;
    layout_node(s.root.get(), area);

    // A drag released over a target docks the panel.
    if (!drag_id_.empty()) {
        const bool floating = std::find(s.floating.begin(), s.floating.end(), drag_id_) != s.floating.end();
        if (!floating) {
            drag_id_.clear();
        } else if (!ImGui::IsMouseDown(0)) {
            finish_drag();
            layout_node(s.root.get(), area);
        } else if (DockNode* leaf = leaf_at(s.root.get(), ImGui::GetIO().MousePos)) {
            ImDrawList* fg = ImGui::GetForegroundDrawList();
            ImRect preview;
            if (target_at(leaf, ImGui::GetIO().MousePos, &preview)) fg->AddRectFilled(preview.Min, preview.Max, docking_preview, dock_px(18));
            const ImVec2 c = leaf->rect.GetCenter();
            const float half = dock_px(16), step = dock_px(40);
            const ImVec2 centres[5] = {c, ImVec2(c.x - step, c.y), ImVec2(c.x + step, c.y), ImVec2(c.x, c.y - step),
                                       ImVec2(c.x, c.y + step)};
            for (const ImVec2& t : centres) {
                fg->AddRectFilled(ImVec2(t.x - half, t.y - half), ImVec2(t.x + half, t.y + half), rgba(0x1A202F, 0xE0), dock_px(6));
                fg->AddRect(ImVec2(t.x - half, t.y - half), ImVec2(t.x + half, t.y + half), pal::accent, dock_px(6), 0, ui_scale());
            }
        }
    }

    draw_node(s.root.get());
    std::vector<DockNode*> leaves;
    each_node(s.root.get(), [&](DockNode* n) {
        if (!n->split) leaves.push_back(n);
    });
    for (DockNode* leaf : leaves) {
        draw_tabs(leaf);
        if (!drag_id_.empty() && !leaf_of(drag_id_) && s.root) {
            // The tree changed under the loop; the rest is drawn next frame.
            layout_node(s.root.get(), area);
            break;
        }
    }
}

DockSlot DockLayer::slot(const std::string& id) {
    DockSlot out;
    if (place_id_ == id) {
        out.place_pos = out.place_size = true;
        out.pos = place_pos_;
        out.size = place_size_;
        place_id_.clear();
    }
    if (drag_by_us_ && drag_id_ == id && ImGui::IsMouseDown(0)) {
        // Pulled off its tab bar: the window follows the mouse until it is let go.
        out.place_pos = true;
        out.pos = ImVec2(ImGui::GetIO().MousePos.x - drag_grab_.x, ImGui::GetIO().MousePos.y - drag_grab_.y);
    }
    DockNode* leaf = leaf_of(id);
    if (!leaf) return out;
    out.docked = true;
    out.place_pos = out.place_size = false;
    out.node = leaf->id;
    out.selected = leaf->selected >= 0 && leaf->selected < static_cast<int>(leaf->tabs.size()) &&
                   leaf->tabs[static_cast<size_t>(leaf->selected)] == id;
    const float top = leaf->rect.Min.y + dock_px(8) + ImGui::GetFrameHeight() + dock_px(2);
    out.pos = ImVec2(leaf->rect.Min.x, top);
    out.size = ImVec2(std::max(leaf->rect.GetWidth(), 1.0f), std::max(leaf->rect.Max.y - top, 1.0f));
    return out;
}

void DockLayer::after_begin(const std::string& id, bool docked) {
    if (docked) return;
    // A floating window moved by its title bar may be docked where it is let go.
    if (GImGui->MovingWindow == ImGui::GetCurrentWindow() && ImGui::IsMouseDragging(0) && drag_id_.empty()) {
        drag_id_ = id;
        drag_by_us_ = false;
    }
}

void DockLayer::install_settings_handler() {
    ImGuiContext& g = *GImGui;
    ImGuiSettingsHandler h;
    h.TypeName = "VhDock";
    h.TypeHash = ImHashStr("VhDock");
    h.ClearAllFn = settings_clear;
    h.ReadInitFn = settings_read_init;
    h.ReadOpenFn = settings_read_open;
    h.ReadLineFn = settings_read_line;
    h.ApplyAllFn = settings_apply_all;
    h.WriteAllFn = settings_write_all;
    h.UserData = this;
    g.SettingsHandlers.push_back(h);
    handler_context_ = &g;
}

void DockLayer::remove_settings_handler() {
    if (!handler_context_ || handler_context_ != GImGui) return;
    ImVector<ImGuiSettingsHandler>& hs = handler_context_->SettingsHandlers;
    for (int i = 0; i < hs.Size; ++i)
        if (hs[i].UserData == this) {
            hs.erase(hs.Data + i);
            break;
        }
    handler_context_ = nullptr;
}

void DockLayer::settings_clear(ImGuiContext*, ImGuiSettingsHandler* h) {
    auto* self = static_cast<DockLayer*>(h->UserData);
    for (auto& s : self->screens_) {
        s->root.reset();
        s->floating.clear();
    }
    self->pending_.clear();
}

void DockLayer::settings_read_init(ImGuiContext*, ImGuiSettingsHandler* h) {
    static_cast<DockLayer*>(h->UserData)->pending_.clear();
}

void* DockLayer::settings_read_open(ImGuiContext*, ImGuiSettingsHandler* h, const char* name) {
    auto* self = static_cast<DockLayer*>(h->UserData);
    if (self->pending_.size() >= 64) return nullptr;
    auto p = std::make_unique<Pending>();
    p->name = name ? name : "";
    self->pending_.push_back(std::move(p));
    return self->pending_.back().get();
}

void DockLayer::settings_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    auto* p = static_cast<Pending*>(entry);
    if (p && line && p->lines.size() < 4096) p->lines.emplace_back(line);
}

void DockLayer::settings_apply_all(ImGuiContext*, ImGuiSettingsHandler* h) {
    auto* self = static_cast<DockLayer*>(h->UserData);
    for (const auto& p : self->pending_) {
        DockScreen* s = self->screen(p->name);
        if (!s) {
            Log::get().warn("UI", "The layout file arranges a screen this version does not have (\"" +
                                      p->name.substr(0, 60) + "\"); that part is left out.");
            continue;
        }
        std::string error;
        if (!self->set_layout(p->name, p->lines, &error)) {
            s->root.reset();
            s->floating.clear();
            Log::get().warn("UI", "The saved layout of the " + s->label + " screen could not be read (" + error +
                                      "); the screen gets its default layout.");
        }
    }
    self->pending_.clear();
}

void DockLayer::settings_write_all(ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* out) {
    auto* self = static_cast<DockLayer*>(h->UserData);
    for (const auto& s : self->screens_) {
        if (!s->root) continue;
        out->appendf("[VhDock][%s]\n", s->name.c_str());
        for (const std::string& line : dock_lines(s->root.get(), s->floating)) out->appendf("%s\n", line.c_str());
        out->append("\n");
    }
}

}  // namespace vh::ui
