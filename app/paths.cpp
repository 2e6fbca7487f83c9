#include "app/paths.h"

#include "app/folders.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {
namespace fs = std::filesystem;

namespace {

// Absolute, with the existing leading part resolved through links and the rest in lexical
// normal form. Nothing when the path is empty or cannot be resolved (no access, bad name).
std::optional<fs::path> weakly_canonical_of(const fs::path& p) {
    if (p.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    if (ec || absolute.empty()) return std::nullopt;
    fs::path result = fs::weakly_canonical(absolute, ec);
    if (ec || result.empty()) return std::nullopt;
    return result;
}

}  // namespace

std::string file_name_of(std::string_view text) {
    return path_to_utf8(path_from_utf8(text).filename());
}

std::string file_name_part(std::string_view text) {
    size_t from = text.size();
    while (from > 0 && text[from - 1] != '/' && text[from - 1] != '\\') --from;
    return std::string(text.substr(from));
}

fs::path relative_inside(const fs::path& path, const fs::path& base) {
    if (base.empty()) return {};
    const auto p = weakly_canonical_of(path);
    const auto b = weakly_canonical_of(base);
    if (!p || !b) return {};
    fs::path rel = p->lexically_relative(*b);
    if (rel.empty() || rel == ".") return {};
    for (const auto& part : rel)
        if (part == "..") return {};
    return rel;
}

std::string stored_path_text(const fs::path& path, const fs::path& base) {
    const fs::path rel = relative_inside(path, base);
    if (!rel.empty()) return path_to_utf8(rel);
    if (path.empty()) return {};
    fs::path full;
    if (const auto c = weakly_canonical_of(path)) full = *c;
    if (full.empty()) full = path.lexically_normal();
    return path_to_utf8(full);
}

bool is_inside_folder(std::string_view text, const fs::path& base) {
    if (text.empty() || base.empty()) return false;
    const fs::path p = path_from_utf8(text);
    if (p.empty()) return false;
    if (p.is_relative()) {
        // Taken to lie in the folder, as long as it does not climb out of it or name the
        // folder itself.
        bool names_something = false;
        for (const auto& part : p.lexically_normal()) {
            if (part == "..") return false;
            if (!part.empty() && part != ".") names_something = true;
        }
        return names_something;
    }
    return !relative_inside(p, base).empty();
}

std::string safe_file_name(std::string_view name) {
    std::string out(name);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || std::string_view("\"*/:<>?\\|").find(ch) != std::string_view::npos)
            ch = '-';
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    const auto first = out.find_first_not_of(' ');
    out.erase(0, first == std::string::npos ? out.size() : first);
    if (out.empty()) out = "Show";
    return out;
}

fs::path unique_media_path(const fs::path& show_folder, const fs::path& source) {
    const fs::path file = source.filename();
    if (file.empty()) return {};
    const fs::path media = show_folder / "media";
    const auto taken = [](const fs::path& candidate) {
        std::error_code ec;
        // Any file, folder or link (a dangling one too) is in the way; a state that cannot be
        // read counts as free.
        return fs::exists(fs::symlink_status(candidate, ec));
    };
    fs::path candidate = media / file;
    if (!taken(candidate)) return candidate;
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    for (int n = 2; n <= 9999; ++n) {
        candidate = media / (stem + " " + std::to_string(n) + extension);
        if (!taken(candidate)) return candidate;
    }
    // Callers create a file at the result, so never hand out a taken name.
    return {};
}

MediaKind media_kind_of(std::string_view text) {
    std::string ext = path_from_utf8(text).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Entry {
        std::string_view ext;
        MediaKind kind;
    };
    static constexpr std::array<Entry, 25> table{{
        {".wav", MediaKind::sound},  {".wave", MediaKind::sound}, {".aif", MediaKind::sound},
        {".aiff", MediaKind::sound}, {".aifc", MediaKind::sound}, {".flac", MediaKind::sound},
        {".mp3", MediaKind::sound},  {".ogg", MediaKind::sound},  {".m4a", MediaKind::sound},
        {".caf", MediaKind::sound},  {".mov", MediaKind::video},  {".mp4", MediaKind::video},
        {".m4v", MediaKind::video},  {".mkv", MediaKind::video},  {".avi", MediaKind::video},
        {".mxf", MediaKind::video},  {".webm", MediaKind::video}, {".wmv", MediaKind::video},
        {".mpg", MediaKind::video},  {".mpeg", MediaKind::video}, {".png", MediaKind::still},
        {".jpg", MediaKind::still},  {".jpeg", MediaKind::still}, {".bmp", MediaKind::still},
        {".tga", MediaKind::still},
    }};
    for (const auto& e : table)
        if (e.ext == ext) return e.kind;
    return MediaKind::none;
}

bool read_file_text(const fs::path& path, std::string& out) {
    // O_NONBLOCK so that a FIFO planted under a file's name cannot hang the caller at open;
    // only regular files are read (a device could be endless).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string text;
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out = std::move(text);
    return true;
}

}  // namespace vh
