/*
 * Provides what several layer sections share: an editable name field, the display name of a Tavik
 * item, and the open state of folds. Name fields draw from the layer's current name and use one
 * file-wide edit state, keyed by layer id, for the field being typed in. A changed name is only
 * reported through the result and *out; storing it is up to the caller.
 */
#include "ui/cues/fields.h"

#include "controller/show_controller.h"
#include "show/cue.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <cstdio>

namespace vh {

namespace {

// The one edit state of all layer name fields.
struct NameEdit {
    // Empty when no name field is being edited.
    std::string layer;
    char buffer[256] = {};
    // A field left by clicking straight into another name field, whose text waits to be read.
    std::string left;
    char left_buffer[256] = {};
};
NameEdit g_name;

}  // namespace

bool layer_name_field(std::string_view layer_id, std::string_view name, std::string_view hint, float width,
                      std::string* out) {
    ImGui::PushID(layer_id.data(), layer_id.data() + layer_id.size());
    // Computed under the same ID scope as the input further down, so it equals that input's ID and
    // can be tested before the field is drawn.
    const ImGuiID item = ImGui::GetID("##lname");
    ImGui::PopID();
    if (g_name.layer == layer_id && !ui::typed_into(item)) g_name.layer.clear();
    const bool editing = g_name.layer == layer_id;
    if (!editing && !ui::fill_buffer(g_name.buffer, sizeof g_name.buffer, name)) {
        // Too long for the field: shown whole, and left alone.
        ImGui::PushID(layer_id.data(), layer_id.data() + layer_id.size());
        ImGui::PushTextWrapPos(0);
        ui::text(name);
        ImGui::PopTextWrapPos();
        char note[96];
        std::snprintf(note, sizeof note, "Too long to edit here (%zu characters).", name.size());
        ui::hint(note);
        ImGui::PopID();
        return false;
    }
    char local[sizeof g_name.buffer];
    if (!editing) ui::fill_buffer(local, sizeof local, name);
    // A field that isn't being edited works on a local copy of the name, so it keeps following
    // changes made elsewhere.
    char* buffer = editing ? g_name.buffer : local;
    bool changed = false;
    ImGui::PushID(layer_id.data(), layer_id.data() + layer_id.size());
    ImGui::SetNextItemWidth(width);
    const std::string placeholder(hint);
    ImGui::InputTextWithHint("##lname", placeholder.c_str(), buffer, sizeof g_name.buffer,
                             ImGuiInputTextFlags_AutoSelectAll);
    if (ImGui::IsItemHovered())
        ui::tooltip("The layer's name in the cue list, the Timeline and here. Empty: its file's name.");
    if (ImGui::IsItemActive()) {
        if (!editing) {
            if (!g_name.layer.empty()) {
                g_name.left = g_name.layer;
                ui::fill_buffer(g_name.left_buffer, sizeof g_name.left_buffer, g_name.buffer);
            }
            ui::fill_buffer(g_name.buffer, sizeof g_name.buffer, buffer);
        }
        g_name.layer = std::string(layer_id);
    } else if (ImGui::IsItemDeactivated() && (g_name.layer == layer_id || g_name.left == layer_id)) {
        const char* typed = buffer;
        if (g_name.layer == layer_id) {
            if (!ui::field_comes_back()) g_name.layer.clear();
        } else {
            g_name.left.clear();
            typed = g_name.left_buffer;
        }
        // Compares contents, not pointers. Typing something and then restoring the old name counts
        // as an edit for ImGui but reports no change here.
        if (ImGui::IsItemDeactivatedAfterEdit() && name != typed) {
            if (out) *out = typed;
            changed = true;
        }
    }
    ImGui::PopID();
    return changed;
}

// The item's own name wins without a lookup. Otherwise the prefix of its fixture decides where
// target_id is searched, and a device or canvas that is not found falls through to the generic
// name.
std::string tavik_item_name(const ShowController& controller, const TavikItem& item) {
    if (!item.name.empty()) return item.name;
    const lu::Project& project = controller.history.show().lucimesh;
    const std::string target = item.target_id();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (item.fixture.rfind("tavik:", 0) == 0) {
        if (const lu::Tavik* t = project.find_tavik(target)) return t->name;
    } else if (item.fixture.rfind("canvas:", 0) == 0) {
        if (const lu::Canvas* c = project.find_canvas(target)) return c->name + " canvas";
    }
    return "Tavik item";
}

// try_emplace inserts only when the key is missing, so a later call with another default doesn't
// reset a fold the operator has changed. The reference stays usable when more folds are added,
// because std::map doesn't move its entries.
bool& fold_open(FoldMap& folds, const std::string& key, bool default_open) {
    return folds.try_emplace(key, default_open).first->second;
}

}  // namespace vh
