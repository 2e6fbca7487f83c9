// The Media panel: the show's media jobs on its "In this show" page (copying files in, finding
// missing files, importing a folder, packaging the show); files dropped on it are copied into
// the show's media folder.
#pragma once

#include "ui/kit/panel.h"

#include <cstdint>

namespace vh {

class ShowController;

class MediaPanel : public Panel {
public:
    explicit MediaPanel(ShowController& controller);
    const char* window_name() const override { return "Media###media"; }
    const char* title() const override { return "Media"; }
    void draw_contents() override;

    // 0 Library, 1 In this show.
    int page = 0;
    // The typed-folder field that is open: 0 none, 1 find missing files, 2 package, 3 import.
    std::int32_t folder_box = 0;
    char folder_text[1024] = {};

private:
    void draw_files();
    void draw_import();
    void draw_package();
    // The typed-folder field with its action and close buttons; true when the action was pressed
    // with a text.
    bool folder_field(const char* hint, const char* field, const char* action, const char* close);

    ShowController& controller_;
};

}  // namespace vh
