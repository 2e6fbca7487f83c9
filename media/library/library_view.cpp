/*
 * Draws the media library: a column of source folders beside a table of the files in the chosen
 * one, which can be dragged or double-clicked into cues. Each frame first collects a finished
 * listing, then settles which source is chosen, starts a new listing if one is due, and draws.
 * Folder reading runs on a worker thread, one listing at a time, and its result is kept only if
 * its folder is still the chosen one. The chosen source and the listed folder are thus two
 * separate values, and the table appears only while they agree. Pictures go from the thumbnailer
 * into shared atlas pages; until one can be drawn, its row shows a word instead.
 */
#include "media/library/library_view.h"

#include "app/folders.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "media/library/media_payload.h"
#include "media/library/media_services.h"
#include "media/peaks.h"
#include "show/show.h"
#include "ui/images.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/waveform.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vh {

namespace {

constexpr std::uint32_t kind_violet = ui::rgba(0xB07CF2);
// Once the last scan is older than this, the chosen folder is read again, so files added or
// removed on disk appear without a click.
constexpr double relist_seconds = 10.0;

std::uint32_t kind_colour(std::int32_t kind) {
    return kind == static_cast<std::int32_t>(MediaKind::sound) ? ui::pal::green : kind_violet;
}

// The default also catches none and unknown numbers, so the result is never null.
const char* kind_word(std::int32_t kind) {
    switch (static_cast<MediaKind>(kind)) {
    case MediaKind::sound: return "SOUND";
    case MediaKind::still: return "STILL";
    default: return "VIDEO";
    }
}

// Refers to the item submitted last, so it has to be called before another item is added.
ImVec2 centre_of_item() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// Replaces the top byte, which holds the alpha; alpha must lie in 0 to 255, as higher bits would
// be shifted out. 112 gives a top byte of 0x70.
std::uint32_t with_alpha(std::uint32_t packed, std::uint32_t alpha) { return (packed & 0x00FFFFFFu) | (alpha << 24); }

// Text at a place in a face and size, cut before `right`.
void draw_text(ImDrawList* dl, ui::FontSlot slot, float px, ImVec2 at, std::uint32_t colour, const std::string& text,
               float right) {
    ImFont* font = ui::font_at(slot, px);
    if (!font) font = ImGui::GetFont();
    // The size comes from the font in hand, not from px, so measuring and drawing agree when the
    // default font stands in.
    const float size = font->FontSize;
    const std::string shown = ui::fit_text(font, size, text, right - at.x);
    dl->PushClipRect(ImVec2(at.x, at.y - 2), ImVec2(right, at.y + size + 4), true);
    dl->AddText(font, size, at, colour, shown.c_str());
    dl->PopClipRect();
    // Drawn text reaches the widget library's log (a copy of the page as text) like its own.
    ImGui::LogRenderedText(&at, shown.c_str(), shown.c_str() + shown.size());
}

}  // namespace

// --- the atlas --------------------------------------------------------------------------------

int ThumbnailAtlas::place(const std::string& path, const std::vector<std::uint8_t>& pixels) {
    // A path keeps its first answer, a refusal included, so later pixels for the same path are
    // ignored.
    if (auto it = cells_.find(path); it != cells_.end()) return it->second;
    if (used_ >= max_cells || pixels.size() != Thumbnail::bytes) {
        // Storing -1 makes the refusal last: cell_of then reports the path as known, and the
        // caller stops asking the thumbnailer for it.
        cells_[path] = -1;
        return -1;
    }
    // Cells are handed out in rising order and not given back, so a cell number fixes its page and
    // its place there for good.
    const int cell = used_++;
    cells_[path] = cell;
    const int page = cell / per_page;
    // Pages are created when the first cell on them is needed. A negative id is stored too, which
    // keeps pages_ in step with cell / per_page; cells on such a page have no texture.
    while (static_cast<int>(pages_.size()) <= page)
        pages_.push_back(UiImages::instance().create(page_width, page_height, "the library's thumbnails", true,
                                                      UiImages::Uploads::regions));
    if (pages_[static_cast<std::size_t>(page)] >= 0) {
        // Cells fill a page row by row: at = columns + 1 is the second cell of the second row, at
        // x = width and y = height of one thumbnail.
        const int at = cell % per_page;
        UiImages::instance().update_region(pages_[static_cast<std::size_t>(page)], (at % columns) * Thumbnail::width,
                                           (at / columns) * Thumbnail::height, pixels.data(), Thumbnail::width,
                                           Thumbnail::height);
    }
    return cell;
}

// Three kinds of answer: -2 for a path not placed yet, -1 for one refused, and 0 or more for a
// cell. thumbnail_texture relies on -2 and -1 being different.
int ThumbnailAtlas::cell_of(const std::string& path) const {
    auto it = cells_.find(path);
    return it == cells_.end() ? -2 : it->second;
}

// Gives the page's texture and the cell's corners as fractions of the page. The corners mean
// something only when the result is not null.
ImTextureID ThumbnailAtlas::texture(int cell, ImVec2& uv0, ImVec2& uv1) const {
    if (cell < 0 || cell >= used_) return nullptr;
    const int page = pages_[static_cast<std::size_t>(cell / per_page)];
    if (page < 0) return nullptr;
    const int at = cell % per_page;
    const float x = static_cast<float>((at % columns) * Thumbnail::width);
    const float y = static_cast<float>((at / columns) * Thumbnail::height);
    uv0 = ImVec2(x / page_width, y / page_height);
    uv1 = ImVec2((x + Thumbnail::width) / page_width, (y + Thumbnail::height) / page_height);
    // Placing a cell does not mean its pixels have reached the texture yet. Until they have, null
    // makes the row draw its word rather than whatever the page holds there.
    if (!UiImages::instance().region_uploaded(page, static_cast<int>(x), static_cast<int>(y))) return nullptr;
    return UiImages::instance().texture(page);
}

// --- the view ---------------------------------------------------------------------------------

LibraryView::LibraryView(ShowController& c) : controller(c), thumbnailer(std::make_unique<Thumbnailer>()) {}

LibraryView::~LibraryView() {
    *listing_stop_ = true;
    if (listing.valid()) listing.wait();
    thumbnailer.reset();
}

// Built anew from the show on each call, with the show's own media folder first, which makes it
// the default choice. A show without a folder has no such entry.
std::vector<std::string> LibraryView::sources() const {
    std::vector<std::string> out;
    const std::filesystem::path& folder = controller.show_folder();
    if (!folder.empty()) out.push_back(path_to_utf8(folder / "media"));
    for (const std::string& text : controller.history.show().library_folders)
        out.push_back(path_to_utf8(resolve_path(text, folder)));
    return out;
}

// Call this only when no listing is pending: assigning over a future from std::async waits for its
// task and would hold up the frame.
void LibraryView::scan(const std::string& folder) {
    listing_folder = folder;
    auto stop = listing_stop_;
    // The worker gets its own copy of the folder text and shares ownership of the flag; it does
    // not touch the view, so entries needs no lock.
    listing = std::async(std::launch::async, [folder, stop] { return list_library_folder(folder, stop.get()); });
}

void LibraryView::draw() {
    // The places are those of this frame alone; the drawing below fills them again.
    places.clear();
    const media::FfmpegStatus ffmpeg =
        controller.converter ? controller.converter->ffmpeg_status() : media::FfmpegStatus{};
    // Set ahead of draw_files, whose rows ask for thumbnails.
    thumbnailer->set_paths(controller.thumbs_folder(), ffmpeg.found ? ffmpeg.path : std::filesystem::path());
    // Thumbnail work is paused while any cue is running.
    thumbnailer->set_paused(!controller.status.playback.running.empty());

    // A wait of zero seconds only asks whether the worker is done. get() then empties the future,
    // which lets the code below start the next scan in the same frame.
    if (listing.valid() && listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        std::vector<Entry> result = listing.get();
        // After a switch of source during the scan, the result belongs to the old folder and is
        // dropped.
        if (listing_folder == source) {
            entries = std::move(result);
            listed_folder = listing_folder;
        }
    }
    const std::vector<std::string> list = sources();
    // A source that was removed, or whose path changed with the show's folder, gives way to the
    // first in the list.
    if (std::find(list.begin(), list.end(), source) == list.end()) source = list.empty() ? std::string() : list.front();
    const double now = ImGui::GetTime();
    if (!source.empty()) {
        // Another source counts as stale at once, however recent the last scan. If a scan is still
        // running, the new one waits for a later frame. An empty result also sets listed_folder,
        // so an unreadable folder is tried again only after the interval.
        const bool fresh = source == listed_folder && now - listing_started <= relist_seconds;
        if (!fresh && !listing.valid()) {
            scan(source);
            listing_started = now;
        }
    } else {
        entries.clear();
        listed_folder.clear();
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float left = std::min(avail.x * 0.35f, ui::scaled(190));
    draw_sources(left, avail.y);
    ImGui::SameLine();
    draw_files(ImGui::GetContentRegionAvail().x, avail.y);
}

void LibraryView::draw_sources(float width, float height) {
    if (ImGui::BeginChild("##libsrc", ImVec2(width, height))) {
        ui::section_caption("Sources");
        const std::filesystem::path& folder = controller.show_folder();
        if (!folder.empty()) draw_source_row(path_to_utf8(folder / "media"), "Show media", "the show's media folder", nullptr);
        // A copy: the rows get pointers into it, and these hold until this function returns,
        // whatever happens to the show's list meanwhile.
        const std::vector<std::string> stored = controller.history.show().library_folders;
        for (const std::string& text : stored) {
            const std::string path = path_to_utf8(resolve_path(text, folder));
            std::string label = file_name_of(path);
            if (label.empty()) label = path;
            // Known only for the listed folder, as no other folder's entries are held. An
            // unreadable folder and an empty one both list as nothing, hence the subtitle's
            // wording.
            const bool empty_here = path == listed_folder && entries.empty() && !listing.valid();
            // The stored text goes along beside the resolved path because removal looks for the
            // folder by its stored spelling.
            draw_source_row(path, label, empty_here ? "empty, or not found here" : "folder", &text);
        }
        ImGui::Spacing();
        if (ui::button("+ Add folder\u2026", ui::button_subtle, ImGui::GetContentRegionAvail().x))
            controller.pick_library_folder();
        places["add folder"] = centre_of_item();
        if (ImGui::IsItemHovered())
            ui::tooltip("A folder of media (a designer's drive, a shared folder) to drag from. Right-click a folder to "
                        "remove it.");
        ui::text_wrapped_colored(ui::pal::muted,
                                 "Or drop files here from your file manager: they are copied into the show's media "
                                 "folder. A folder dropped here is added as a folder.");
        if (folder.empty()) {
            ImGui::Spacing();
            ui::text_wrapped_colored(ui::pal::muted, "Save the show to list its own media folder here.");
        }
    }
    ImGui::EndChild();
}

// A null stored marks the show's own media folder, which gets no menu and so cannot be removed
// here.
void LibraryView::draw_source_row(const std::string& path, const std::string& label, const std::string& subtitle,
                                  const std::string* stored) {
    // The full path is the ID, since two folders in different places can carry the same label.
    ImGui::PushID(path.c_str());
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float height = ui::scaled(40);
    ImGui::InvisibleButton("##src", ImVec2(width, height));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    places["source " + label] = centre_of_item();
    // Acts on the press, not the release. The selection holds paths of the old source and is
    // cleared; the anchor may stay, because a shift-click that cannot find it among the rows
    // selects just the clicked one.
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        source = path;
        selection.clear();
    }
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ui::tooltip(path);
    // Read after the click is handled, so the new choice is highlighted in the same frame.
    const bool selected = path == source;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float round = ui::scaled(10);
    if (selected) {
        dl->AddRectFilled(a, b, ui::rgba(0xFFB03A, 34), round);
        dl->AddRect(a, b, ui::rgba(0xFFB03A, 140), round);
    } else if (hovered) {
        dl->AddRectFilled(a, b, ui::rgba(0xFFFFFF, 14), round);
    }
    const float right = b.x - ui::scaled(4);
    draw_text(dl, ui::FontSlot::semibold, 13, ImVec2(a.x + ui::scaled(10), a.y + ui::scaled(4)),
              selected ? ui::pal::accent : ui::pal::text, label, right);
    draw_text(dl, ui::FontSlot::regular, 13 * 0.9f, ImVec2(a.x + ui::scaled(10), a.y + ui::scaled(21)), ui::pal::muted,
              subtitle, right);
    // Belongs to the invisible button: the frame and texts above go straight to the draw list and
    // create no item of their own.
    if (stored && ImGui::BeginPopupContextItem("##srcmenu")) {
        if (ImGui::MenuItem("Remove from the library\u2026")) {
            ShowController* c = &controller;
            // Copied for the callback, as the string behind stored is gone once draw_sources
            // returns, and the confirmation may come later.
            const std::string text = *stored;
            controller.ask_delete("the folder " + path +
                                      " from the library (the folder and its files stay where they are)",
                                  [c, text] { c->remove_library_folder(text); }, true, "");
        }
        ImGui::TextDisabled("The folder and its files stay where they are.");
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// The files used by the main list's cues, as full normalised paths. The set is kept between frames
// and rebuilt in place, so the returned reference shows the new content after a later call.
const std::set<std::string>& LibraryView::files_in_use() {
    const Show& show = controller.history.show();
    const std::filesystem::path& show_folder = controller.show_folder();
    // The revision alone is not enough: another show can have the same number, and a new show
    // folder changes what relative paths resolve to.
    if (in_use_revision_ == controller.history.revision() && in_use_show_ == show.id && in_use_folder_ == show_folder)
        return in_use_;
    in_use_revision_ = controller.history.revision();
    in_use_show_ = show.id;
    in_use_folder_ = show_folder;
    in_use_.clear();
    for (const Cue& cue : show.main_list().cues) {
        // Normalising works on the text alone, without the disk: "a/../b.wav" becomes "b.wav". The
        // table normalises its paths the same way before looking them up.
        for (const Video& v : cue.videos)
            if (!v.file.empty()) in_use_.insert(path_to_utf8(resolve_path(v.file, show_folder).lexically_normal()));
        for (const Sound& s : cue.sounds)
            if (!s.file.empty()) in_use_.insert(path_to_utf8(resolve_path(s.file, show_folder).lexically_normal()));
    }
    return in_use_;
}

void LibraryView::draw_files(float width, float height) {
    if (!ImGui::BeginChild("##libfiles", ImVec2(width, height))) {
        // EndChild is due even when BeginChild returns false.
        ImGui::EndChild();
        return;
    }
    const std::set<std::string>& in_use = files_in_use();
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x * 0.6f, ui::scaled(260)));
    ImGui::InputTextWithHint("##libfilter", "Filter by name", filter, sizeof filter);
    ImGui::SameLine();
    std::string status;
    if (source.empty()) {
        status = "Add a folder to list its media.";
    } else if (listing.valid() && listed_folder != source) {
        status = "Reading the folder\u2026";
    } else {
        char line[160];
        std::snprintf(line, sizeof line, "%zu file%s. Drag onto a cue or the Timeline; double-click adds to the selected cue.",
                      entries.size(), entries.size() == 1 ? "" : "s");
        // With 5,000 files, the most a listing holds, the line has 83 characters, so the cut
        // leaves it whole.
        status = std::string(line).substr(0, 95);
    }
    ui::text_coloured(ui::pal::muted, status);

    // Between a click on a source and the arrival of its listing, entries still holds the old
    // folder's files, so no table is drawn.
    if (listed_folder == source && !source.empty()) {
        // Indices into entries, in entry order. They hold for this frame, since entries is
        // replaced only at the start of draw.
        std::vector<std::size_t> shown;
        shown.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (contains_ignoring_case(entries[i].name, filter) || contains_ignoring_case(entries[i].folder, filter))
                shown.push_back(i);
        // Built only when a click or a drag needs it, to avoid copying up to 5,000 paths for each
        // frame drawn.
        auto shown_paths = [&] {
            std::vector<std::string> out;
            out.reserve(shown.size());
            for (std::size_t i : shown) out.push_back(entries[i].path);
            return out;
        };
        const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                      ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
        // Rows exactly 44.5 px high, as the clipper counts them: no padding above and below cells.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 0));
        const bool table = ImGui::BeginTable("##lib", 4, flags);
        ImGui::PopStyleVar();
        if (table) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthStretch, 3.0f);
            ImGui::TableSetupColumn("Folder", ImGuiTableColumnFlags_WidthStretch, 1.5f);
            ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, ui::scaled(70));
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scaled(60));
            ImGui::TableHeadersRow();
            const float row_height = ui::scaled(44.5f);
            ImGuiListClipper clipper;
            // Only rows in view are submitted. The clipper works out positions from this height,
            // so it must match the height given to TableNextRow, or scrolling drifts.
            clipper.Begin(static_cast<int>(shown.size()), row_height);
            while (clipper.Step()) {
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    const Entry& e = entries[shown[static_cast<std::size_t>(r)]];
                    ImGui::PushID(e.path.c_str());
                    ImGui::TableNextRow(0, row_height);
                    ImGui::TableSetColumnIndex(0);
                    const bool selected = selection.count(e.path) != 0;
                    // The row's top: the selectable's box reaches half an item spacing above it.
                    const float row_top = ImGui::GetCursorScreenPos().y;
                    if (ImGui::Selectable("##row", selected,
                                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                              ImGuiSelectableFlags_AllowItemOverlap,
                                          ImVec2(0, row_height))) {
                        const ImGuiIO& io = ImGui::GetIO();
                        library_click(shown_paths(), selection, anchor, e.path, io.KeyCtrl, io.KeyShift);
                        // The click has already changed the selection by now; the double-click
                        // adds this one file, even when several are selected.
                        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) add_to_selected_cue({e.path});
                    }
                    places["row " + e.name] = centre_of_item();
                    // Must follow the selectable directly, as the drag starts from the last item.
                    if (ImGui::BeginDragDropSource()) {
                        // Dragging an unselected row carries that row alone and leaves the
                        // selection as it is.
                        dragged = library_dragged(shown_paths(), selection, e.path);
                        const std::string payload = make_media_payload(dragged);
                        // ImGui copies the bytes, so the local payload may go out of scope here.
                        ImGui::SetDragDropPayload(media_payload_type, payload.data(), payload.size());
                        char line[64];
                        std::snprintf(line, sizeof line, "%zu files", dragged.size());
                        ui::text(dragged.size() == 1 ? e.name : std::string(line));
                        ImGui::TextDisabled("Onto a cue: adds it. Between cues: a new cue. Onto the Timeline: at that time.");
                        ImGui::EndDragDropSource();
                    }
                    if (ImGui::IsItemHovered() && !ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
                        !ImGui::GetDragDropPayload())
                        ui::tooltip(e.path);
                    const ImVec2 row(ImGui::GetItemRectMin().x, row_top);
                    ImDrawList* dl = ImGui::GetWindowDrawList();
                    const ImVec2 box0(row.x, row.y + ui::scaled(2));
                    // 72 by 40.5 is 16:9, and 2 above plus 40.5 plus 2 below makes the row's 44.5.
                    const ImVec2 box1(box0.x + ui::scaled(72), box0.y + ui::scaled(40.5f));
                    const float corner = ui::scaled(4);
                    dl->AddRectFilled(box0, box1, ui::rgba(0x000000, 120), corner);
                    bool drew = false;
                    // Rows outside the clip area request neither peaks nor thumbnails.
                    if (ImGui::IsRectVisible(box0, box1)) {
                        if (e.kind == static_cast<std::int32_t>(MediaKind::sound)) {
                            if (controller.waveforms) {
                                const auto peaks = controller.waveforms->peaks(path_from_utf8(e.path));
                                if (peaks && !peaks->levels.empty()) {
                                    ui::WaveformSpan span;
                                    span.end = static_cast<double>(peaks->levels.size()) / kPeaksPerSecond;
                                    const float inner = (box1.x - box0.x) - ui::scaled(4);
                                    // Pixels per second that fit the whole sound into the box: at
                                    // scale 1 the inner width is 68, so 34 seconds give 2. The
                                    // floor of 0.1 seconds keeps a very short sound from giving a
                                    // huge value.
                                    const float pps = inner / static_cast<float>(std::max(span.end, 0.1));
                                    ui::draw_waveform(dl, *peaks, box0.x + ui::scaled(2), box1.x - ui::scaled(2),
                                                      box0.y + ui::scaled(3), box1.y - ui::scaled(3), span, 1.0f,
                                                      ui::rgba(0x3DD68C, 200), pps);
                                    drew = true;
                                }
                            }
                        } else {
                            ImVec2 uv0, uv1;
                            if (ImTextureID tex = thumbnail_texture(e.path, uv0, uv1)) {
                                dl->AddImageRounded(tex, box0, box1, uv0, uv1, IM_COL32_WHITE, corner);
                                drew = true;
                            }
                        }
                    }
                    // Reached while the picture or waveform is pending, and also when there is
                    // none to be had. The word is centred in the box.
                    if (!drew) {
                        ImFont* font = ui::font_at(ui::FontSlot::condensed, 11);
                        if (!font) font = ImGui::GetFont();
                        const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, kind_word(e.kind));
                        dl->AddText(font, font->FontSize,
                                    ImVec2((box0.x + box1.x - size.x) / 2, (box0.y + box1.y - size.y) / 2),
                                    kind_colour(e.kind), kind_word(e.kind));
                    }
                    dl->AddRect(box0, box1, with_alpha(kind_colour(e.kind), 112), corner);
                    // Column 0 is still the current one here, so this is the right edge of the
                    // File column, where the name and the kind are cut.
                    const float column_right = row.x + ImGui::GetColumnWidth();
                    draw_text(dl, ui::FontSlot::semibold, 13, ImVec2(row.x + ui::scaled(82), row.y + ui::scaled(4)),
                              ui::pal::text, e.name, column_right);
                    draw_text(dl, ui::FontSlot::condensed, 11, ImVec2(row.x + ui::scaled(82), row.y + ui::scaled(22)),
                              kind_colour(e.kind), kind_word(e.kind), column_right);
                    // The other cells' texts on the name's line.
                    const float text_top = row.y + ui::scaled(4);
                    ImGui::TableSetColumnIndex(1);
                    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_top));
                    ui::text_coloured(ui::pal::muted, e.folder);
                    ImGui::TableSetColumnIndex(2);
                    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_top));
                    ui::text_coloured(ui::pal::muted, binary_size_text(e.size));
                    ImGui::TableSetColumnIndex(3);
                    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_top));
                    // A comparison of text, so both sides must be normalised alike; see
                    // files_in_use.
                    if (in_use.count(path_to_utf8(path_from_utf8(e.path).lexically_normal())))
                        ui::text_coloured(ui::pal::green, "in use");
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
}

// Null means nothing to draw yet. Once a path has a cell or a refusal, the atlas answers and the
// thumbnailer is not asked again.
ImTextureID LibraryView::thumbnail_texture(const std::string& path, ImVec2& uv0, ImVec2& uv1) {
    const int known = atlas.cell_of(path);
    if (known != -2) return atlas.texture(known, uv0, uv1);
    const std::shared_ptr<const Thumbnail> thumb = thumbnailer->get(path);
    // Nothing is stored in this case, so the next frame the row is visible asks again.
    if (!thumb || thumb->pixels.empty()) return nullptr;
    // A refusal passes through as well: texture gives null for -1.
    return atlas.texture(atlas.place(path, thumb->pixels), uv0, uv1);
}

// With exactly one cue selected, the files join it. Otherwise they make a new cue, placed by the
// last selected cue or, with none selected, by the end of the list.
void LibraryView::add_to_selected_cue(const std::vector<std::string>& files) {
    const std::vector<const Cue*> chosen = controller.selected_cues();
    if (chosen.size() == 1) {
        controller.add_media_to_cue(files, chosen.front()->id, 0.0);
        return;
    }
    const CueList& list = controller.history.show().main_list();
    // With three cues and none selected, at is 2; an empty list gives -1.
    const int at = chosen.empty() ? static_cast<int>(list.cues.size()) - 1 : list.index_of(chosen.back()->id);
    controller.add_cue_with_media(files, at);
}

}  // namespace vh
