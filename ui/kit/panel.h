// The base of every dockable window of the interface, and the group panel that shows other
// panels as pages listed on its left.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vh {

class Panel {
public:
    Panel() = default;
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    virtual ~Panel() = default;
    // Title, "###" and the id under which the layout file keeps the window's place.
    virtual const char* window_name() const = 0;
    // The short title of menus and group page lists.
    virtual const char* title() const = 0;
    // The body, drawn inside the panel's window.
    virtual void draw_contents() = 0;

    // Draws the window for this frame: docked where the dock layer has it, or floating. A body
    // that throws is logged once and its window's stacks are put right, so a fault in one panel
    // never ends the program.
    void draw();

    bool open = true;    // false: no window at all; the dock layer keeps its place
    bool docked = true;  // whether the window was docked when last drawn

private:
    bool body_failure_logged_ = false;
};

// The id part of a window name: after "###", else the whole name.
std::string window_id(const char* window_name);

class GroupPanel : public Panel {
public:
    GroupPanel(std::string window_name, std::string title, std::string id);
    const char* window_name() const override { return window_name_.c_str(); }
    const char* title() const override { return title_.c_str(); }
    void draw_contents() override;

    void add(std::unique_ptr<Panel> page);
    // Shows the first page whose title is exactly this text; nothing changes when none is.
    void select(const char* title);

    std::vector<std::unique_ptr<Panel>> pages;
    int selected = 0;

private:
    std::string window_name_;
    std::string title_;
    std::string id_;
};

}  // namespace vh
