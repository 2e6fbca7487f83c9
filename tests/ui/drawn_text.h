// What a window drew inside a rectangle, read back from its draw list: the text from the glyph
// quads (each glyph's corner in the font atlas names it), line by line joined by '|', spaces
// unread, with the colours of the glyphs.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vh::test {

struct DrawnText {
    std::string text;
    std::vector<ImU32> colours;  // of the glyphs, in reading order
};

inline DrawnText drawn_text(const char* window, ImVec2 a, ImVec2 b) {
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs) glyphs[{g.U0, g.V0}] = &g;
    struct Seen {
        float line, x;
        unsigned codepoint;
        ImU32 colour;
    };
    std::vector<Seen> seen;
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return {};
    const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        const auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
        if (it == glyphs.end()) continue;
        const ImFontGlyph& g = *it->second;
        if (v[i + 1].uv.x != g.U1 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) continue;
        const ImVec2 p = v[i].pos, q = v[i + 2].pos;
        if (p.x < a.x || p.y < a.y || q.x > b.x || q.y > b.y) continue;
        const float scale = g.Y1 > g.Y0 ? (q.y - p.y) / (g.Y1 - g.Y0) : 1.0f;
        seen.push_back({p.y - g.Y0 * scale, p.x, g.Codepoint, v[i].col});
        i += 3;
    }
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& l, const Seen& r) {
        return std::fabs(l.line - r.line) > 0.5f ? l.line < r.line : l.x < r.x;
    });
    DrawnText out;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (i > 0 && std::fabs(seen[i].line - seen[i - 1].line) > 0.5f) out.text += '|';
        const unsigned c = seen[i].codepoint;
        if (c < 0x80) {
            out.text += static_cast<char>(c);
        } else if (c < 0x800) {
            out.text += static_cast<char>(0xC0 | (c >> 6));
            out.text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out.text += static_cast<char>(0xE0 | (c >> 12));
            out.text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.text += static_cast<char>(0x80 | (c & 0x3F));
        }
        out.colours.push_back(seen[i].colour);
    }
    return out;
}

// A text as drawn_text reads it back, to compare with: without spaces (not read) and line breaks.
inline std::string unspaced(std::string text) {
    std::erase(text, ' ');
    std::erase(text, '|');
    return text;
}

// All a window drew, as unspaced gives it ("##Tooltip_00": the tooltip shown).
inline std::string drawn_unspaced(const char* window) {
    return unspaced(drawn_text(window, ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f)).text);
}

}  // namespace vh::test
