#include "ui/kit/fonts.h"

#include "app/log.h"
#include "ui/kit/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

// Written at build time from the npm font packages (cmake/embed_files.cmake); empty arrays
// when the packages were not installed.
extern const unsigned char vh_font_figtree_regular[];
extern const std::size_t vh_font_figtree_regular_size;
extern const unsigned char vh_font_figtree_semibold[];
extern const std::size_t vh_font_figtree_semibold_size;
extern const unsigned char vh_font_figtree_bold[];
extern const std::size_t vh_font_figtree_bold_size;
extern const unsigned char vh_font_barlow_semi_condensed_medium[];
extern const std::size_t vh_font_barlow_semi_condensed_medium_size;

namespace vh::ui {

namespace {

// Latin-1 and the interface's marks; the atlas keeps a pointer to it until it is built.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2022, 0x2022, 0x2026, 0x2026, 0x2039, 0x203A,
                           0x2192, 0x2192, 0x2212, 0x2212, 0x25B8, 0x25B8, 0};

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Font files read from disk stay for the whole run: the atlas does not own them.
const std::vector<unsigned char>& file_bytes(const char* path) {
    static std::map<std::string, std::vector<unsigned char>> files;
    auto it = files.find(path);
    if (it != files.end()) return it->second;
    std::vector<unsigned char> bytes;
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return files.emplace(path, std::move(bytes)).first->second;
}

// The atlas's FreeType builder fails the whole atlas on one face it cannot open, so each face
// is opened here first.
bool freetype_opens(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    const bool ok = FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face) == 0;
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

float baked_px(float px) { return std::max(1.0f, std::floor(px * ui_scale() + 0.5f)); }

// Adds one face at every size, with DejaVu merged in for what it lacks.
ImFont* add_bakes(const unsigned char* data, std::size_t size, const char* name, const char* fallback_path,
                  std::vector<FontBake>* bakes) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const std::vector<unsigned char>& fallback = file_bytes(fallback_path);
    const bool merge = !fallback.empty() && data != fallback.data() && freetype_opens(fallback.data(), fallback.size());
    ImFont* at14 = nullptr;
    for (float px : font_sizes()) {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        ImFormatString(cfg.Name, sizeof cfg.Name, "%.32s, %gpx", name, static_cast<double>(px));
        ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size),
                                                   baked_px(px), &cfg, kRanges);
        if (!font) continue;
        if (merge) {
            ImFontConfig m;
            m.MergeMode = true;
            m.FontDataOwnedByAtlas = false;
            m.OversampleH = 1;
            m.OversampleV = 1;
            ImFormatString(m.Name, sizeof m.Name, "DejaVu Sans into %.20s", name);
            atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(fallback.data()), static_cast<int>(fallback.size()),
                                        baked_px(px), &m, kRanges);
        }
        if (bakes) bakes->push_back({px, font});
        if (px == 14.0f) at14 = font;
    }
    return at14;
}

struct Face {
    const char* name;
    const char* family;
    const unsigned char* data;
    std::size_t size;
    const char* fallback;
};

}  // namespace

Fonts& fonts() {
    static Fonts f;
    return f;
}

const std::vector<float>& font_sizes() {
    static const std::vector<float> sizes = {11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 26, 30};
    return sizes;
}

const std::vector<unsigned>& interface_marks() {
    static const std::vector<unsigned> marks = {0x2014, 0x2013, 0x2026, 0x2022, 0x2039, 0x203A,
                                                0x2192, 0x2212, 0x25B8, 0x00B7, 0x00D7};
    return marks;
}

ImFont* load_font(const unsigned char* data, std::size_t size, const char* name) {
    if (!freetype_opens(data, size)) {
        Log::get().warn("UI", std::string("Could not load font ") + (name ? name : "") + "; using the default font.");
        return nullptr;
    }
    std::vector<FontBake> ignored;
    return add_bakes(data, size, name, kDejaVu, &ignored);
}

void load_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    Fonts& f = fonts();
    f = Fonts{};

    const Face faces[4] = {
        {"Figtree Regular", "Figtree", vh_font_figtree_regular, vh_font_figtree_regular_size, kDejaVu},
        {"Figtree SemiBold", "Figtree", vh_font_figtree_semibold, vh_font_figtree_semibold_size, kDejaVuBold},
        {"Figtree Bold", "Figtree", vh_font_figtree_bold, vh_font_figtree_bold_size, kDejaVuBold},
        {"Barlow Semi Condensed Medium", "Barlow Semi Condensed", vh_font_barlow_semi_condensed_medium,
         vh_font_barlow_semi_condensed_medium_size, kDejaVu},
    };
    ImFont** handles[4] = {&f.regular, &f.semibold, &f.bold, &f.condensed};
    // What stands in for each face that could not be used: empty when the face itself loaded.
    std::string stand_in[4];
    bool not_built_in = false;
    for (int i = 0; i < 4; ++i) {
        const Face& face = faces[i];
        if (face.size > 0 && freetype_opens(face.data, face.size)) {
            *handles[i] = add_bakes(face.data, face.size, face.name, face.fallback, &f.bakes[i]);
            if (*handles[i]) continue;
        }
        if (face.size > 0) {
            Log::get().warn("UI", std::string("Could not load font ") + face.name + "; using the default font.");
        } else {
            not_built_in = true;
        }
        // DejaVu Sans alone in its place.
        const std::vector<unsigned char>& dejavu = file_bytes(face.fallback);
        if (freetype_opens(dejavu.data(), dejavu.size())) {
            *handles[i] = add_bakes(dejavu.data(), dejavu.size(), "DejaVu Sans", face.fallback, &f.bakes[i]);
            stand_in[i] = "DejaVu Sans";
        } else {
            stand_in[i] = "-";  // filled from another slot below
        }
    }
    // The gaps: semibold from regular, bold from semibold, condensed from regular.
    auto fill = [&](int to, int from) {
        if (*handles[to]) return;
        *handles[to] = *handles[from];
        f.bakes[to] = f.bakes[from];
        if (*handles[to]) stand_in[to] = stand_in[from].empty() ? faces[from].name : stand_in[from];
    };
    fill(1, 0);
    fill(2, 1);
    fill(3, 0);
    if (!f.regular) {
        // Nothing could be read: the widget library's own font, for the default only.
        ImFontConfig cfg;
        cfg.SizePixels = baked_px(13);
        io.Fonts->AddFontDefault(&cfg);
        for (std::string& s : stand_in)
            if (s == "-" || s.empty()) s = "the built-in font";
    }
    for (std::string& s : stand_in)
        if (s == "-") s = "the built-in font";
    if (f.regular) io.FontDefault = f.regular;

    // "Figtree, Barlow Semi Condensed." when every face loaded; else what stands in for what.
    std::vector<std::string> loaded;
    std::map<std::string, std::vector<std::string>> replaced;  // stand-in -> faces
    const bool figtree_ok = stand_in[0].empty() && stand_in[1].empty() && stand_in[2].empty();
    if (figtree_ok) loaded.push_back("Figtree");
    for (int i = 0; i < 4; ++i) {
        if (stand_in[i].empty()) {
            if (i == 3 || !figtree_ok) loaded.push_back(i == 3 ? faces[i].family : faces[i].name);
        } else {
            replaced[stand_in[i]].push_back(faces[i].name);
        }
    }
    std::string line = "Fonts loaded: ";
    bool first = true;
    for (const std::string& name : loaded) {
        line += (first ? "" : ", ") + name;
        first = false;
    }
    for (auto& [by, names] : replaced) {
        // Name whole families where a stand-in replaces all of one.
        std::vector<std::string> shown;
        int figtree = 0;
        for (const std::string& n : names) figtree += n.rfind("Figtree", 0) == 0;
        if (figtree == 3) shown.push_back("Figtree");
        for (const std::string& n : names)
            if (figtree != 3 || n.rfind("Figtree", 0) != 0)
                shown.push_back(n == faces[3].name ? faces[3].family : n);
        std::string list;
        for (size_t k = 0; k < shown.size(); ++k)
            list += (k == 0 ? "" : (k + 1 == shown.size() ? " and " : ", ")) + shown[k];
        line += (first ? "" : ", ") + by + " in place of " + list;
        first = false;
    }
    if (not_built_in) line += " (the interface fonts were not installed when this program was built)";
    line += ".";
    f.log_line = line;
    Log::get().info("UI", line);
}

ImFont* font_at(FontSlot slot, float px) {
    const std::vector<FontBake>& bakes = fonts().bakes[static_cast<int>(slot)];
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const FontBake& b : bakes) {
        const float d = std::fabs(b.px - px);
        if (!best || d < best_distance) {
            best = b.font;
            best_distance = d;
        }
    }
    return best;
}

bool push_font(FontSlot slot, float px) {
    ImFont* font = font_at(slot, px);
    if (!font) return false;
    ImGui::PushFont(font);
    return true;
}

void pop_font(bool pushed) {
    if (pushed) ImGui::PopFont();
}

}  // namespace vh::ui
