/*
 * Turns OBJ and STL bytes into a LoadedMesh of separate triangles in stage axes, with Z up,
 * choosing the reader from the path's extension. read_mesh_file hands glTF and GLB on by path and
 * loads the other two formats whole into memory. The text readers cut words with next_word and
 * parse them with the number helpers, and Axes scales and turns each point as it is stored. The
 * readers here finish in check_mesh, which sets ok and the bounds, so it must run after the last
 * triangle is added and before project_uvs_from_front, which does nothing while ok is false.
 */
#include "stage/mesh_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vh {
namespace {

constexpr const char* kNotMesh = "not a mesh file Cuevane reads (glTF, GLB, OBJ or STL)";
constexpr const char* kUnreadable = "the file could not be read";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The next whitespace-separated word of `text` from `pos`; empty at the end.
std::string_view next_word(std::string_view text, std::size_t& pos) {
    const std::size_t n = text.size();
    while (pos < n && is_space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < n && !is_space(text[pos])) ++pos;
    // At the end of the text start equals n, which substr accepts, giving the empty view that
    // callers take as "no more words". The view points into `text`, so it lives no longer than
    // that buffer.
    return text.substr(start, pos - start);
}

// A whole word as a number; a value that is not finite counts as no number, so no NaN reaches
// bounds or the renderer.
bool parse_number(std::string_view word, double& value) {
    if (word.empty()) return false;
    const char* first = word.data();
    const char* last = first + word.size();
    // from_chars takes a leading minus but not a plus, so the plus is stepped over by hand.
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) {
        if (ec == std::errc::result_out_of_range && end == last) {
            value = 0.0;  // too large or too small for a double: read as 0
            return true;
        }
        return false;
    }
    // from_chars also accepts words such as "nan" and "inf"; they become 0 and still count as
    // read, so the numbers after them on the line keep their places.
    if (!std::isfinite(value)) value = 0.0;
    return true;
}

// Returns 0 for an empty, malformed or overflowing word. OBJ indices count from 1 forwards or from
// -1 backwards, so 0 is free to mean "no index".
std::int64_t parse_index(std::string_view word) {
    std::int64_t value = 0;
    if (word.empty()) return 0;
    const char* first = word.data();
    const char* last = first + word.size();
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return 0;
    return value;
}

// Maps a file's point to stage axes, scaled by s. With y_up the point is turned a quarter about X:
// (1, 2, 3) at scale 1 becomes (1, -3, 2), so the file's up lands on Z. This is a rotation and not
// a mirror, so triangles keep their winding for a positive s.
struct Axes {
    double s;
    bool y_up;
    std::array<double, 3> operator()(double x, double y, double z) const {
        if (y_up) return {s * x, -s * z, s * y};
        return {s * x, s * y, s * z};
    }
};

LoadedMesh failed(const char* message) {
    LoadedMesh mesh;
    mesh.message = message;
    return mesh;
}

// Builds a little-endian value byte by byte, so neither the host's byte order nor the alignment of
// p matters. The casts through unsigned char stop bytes of 0x80 and above from being sign-extended
// into the higher bits. The caller must have four readable bytes at p.
std::uint32_t read_u32(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

float read_f32(const char* p) {
    const std::uint32_t bits = read_u32(p);
    float f;
    // Copying the bits with memcpy reinterprets them without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&f, &bits, 4);
    return f;
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

MeshFormat mesh_format_of(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "set.v2/mesh" has no extension,
    // although rfind finds a dot in it.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return MeshFormat::none;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "obj") return MeshFormat::obj;
    if (ext == "stl") return MeshFormat::stl;
    if (ext == "gltf") return MeshFormat::gltf;
    if (ext == "glb") return MeshFormat::glb;
    return MeshFormat::none;
}

const char* mesh_format_name(MeshFormat format) {
    switch (format) {
    case MeshFormat::obj: return "OBJ";
    case MeshFormat::stl: return "STL";
    case MeshFormat::gltf: return "glTF";
    case MeshFormat::glb: return "GLB";
    default: return "unknown";
    }
}

MeshOptions mesh_defaults(MeshFormat format) {
    if (format == MeshFormat::stl) return {0.001, false};
    return {1.0, true};
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    // The unique_ptr closes the file on each return path, and it does not call fclose when fopen
    // gave null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A short read means either the end of the file or an error, and ferror below tells them
        // apart. On an error `bytes` keeps what was read so far, so callers must look at the
        // result first.
        if (got < sizeof buffer) break;
    }
    return std::ferror(file.get()) == 0;
}

LoadedMesh read_mesh_file(const std::string& path, const MeshOptions& options) {
    const MeshFormat format = mesh_format_of(path);
    if (format == MeshFormat::none) return failed(kNotMesh);
    if (format == MeshFormat::gltf || format == MeshFormat::glb) return read_gltf(path, options);
    std::string bytes;
    if (!read_file_bytes(path, bytes)) return failed(kUnreadable);
    return format == MeshFormat::obj ? read_obj(bytes, options) : read_stl(bytes, options);
}

LoadedMesh read_obj(std::string_view text, const MeshOptions& options) {
    LoadedMesh mesh;
    const Axes axes{options.units, options.y_up};
    std::vector<std::array<double, 3>> vertices;
    // Kept flat, so the number of pairs is size() / 2 and pair k, counted from 1, starts at 2 * (k
    // - 1).
    std::vector<float> pairs;  // u, v per "vt"
    bool any_uv = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> corners;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::string_view line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::size_t pos = 0;
        const std::string_view statement = next_word(line, pos);
        if (statement == "v" || statement == "vt") {
            double values[3] = {0, 0, 0};
            const int wanted = statement == "v" ? 3 : 2;
            for (int i = 0; i < wanted; ++i)
                if (!parse_number(next_word(line, pos), values[i])) {
                    // parse_number may already have stored the leading digits of a word such as
                    // "1.5abc" before rejecting it, so the value is set back to 0. The remaining
                    // values keep their initial 0: "v 1 x 3" gives (1, 0, 0).
                    values[i] = 0.0;
                    break;
                }
            if (wanted == 3) {
                vertices.push_back(axes(values[0], values[1], values[2]));
            } else {
                pairs.push_back(static_cast<float>(values[0]));
                // OBJ measures v upwards from the bottom of the picture, while the mesh stores it
                // downwards from the top, as project_uvs_from_front does: 0.25 becomes 0.75.
                pairs.push_back(static_cast<float>(1.0 - values[1]));
            }
        } else if (statement == "f") {
            corners.clear();
            for (std::string_view word = next_word(line, pos); !word.empty(); word = next_word(line, pos)) {
                const std::size_t slash = word.find('/');
                // When there is no slash, npos makes substr take the whole word. "7/2/5" gives v 7
                // and vt 2, and the normal index is ignored; "7//5" leaves vt at 0.
                std::int64_t v = parse_index(word.substr(0, slash));
                std::int64_t vt = 0;
                if (slash != std::string_view::npos) {
                    const std::string_view rest = word.substr(slash + 1);
                    vt = parse_index(rest.substr(0, rest.find('/')));
                }
                const auto vertex_count = static_cast<std::int64_t>(vertices.size());
                const auto pair_count = static_cast<std::int64_t>(pairs.size() / 2);
                // Negative indices count back from the latest entry read so far: with 8 vertices,
                // -1 becomes 8 and -8 becomes 1. One that reaches too far back ends at 0 or below
                // and is caught by the range test.
                if (v < 0) v += vertex_count + 1;
                if (vt < 0) vt += pair_count + 1;
                // A bad vertex fails the whole file, since there is no position to use. A bad vt
                // is let through, and that corner gets (0, 0) instead.
                if (v <= 0 || v > vertex_count) return failed("an OBJ face points past the file's vertices");
                corners.emplace_back(v, vt);
            }
            // Splits the polygon into a fan around its first corner: five corners give (0, 1, 2),
            // (0, 2, 3) and (0, 3, 4). A face with fewer than three corners adds nothing.
            for (std::size_t i = 2; i < corners.size(); ++i) {
                for (const auto& [v, vt] : {corners[0], corners[i - 1], corners[i]}) {
                    // The index is taken before the push, so it names the position about to be
                    // added. Corners are not shared between triangles, which lets one vertex carry
                    // different picture coordinates in different faces.
                    mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
                    mesh.positions.push_back(vertices[static_cast<std::size_t>(v - 1)]);
                    if (vt >= 1 && vt <= static_cast<std::int64_t>(pairs.size() / 2)) {
                        mesh.uvs.push_back(pairs[static_cast<std::size_t>(2 * (vt - 1))]);
                        mesh.uvs.push_back(pairs[static_cast<std::size_t>(2 * (vt - 1) + 1)]);
                        any_uv = true;
                    } else {
                        // Filler keeps uvs at two floats per position; check_mesh drops the whole
                        // list if the lengths disagree.
                        mesh.uvs.push_back(0.0f);
                        mesh.uvs.push_back(0.0f);
                    }
                }
            }
        }
    }
    // If no corner had a usable vt, the list is all filler and must go, or check_mesh would report
    // picture coordinates the file does not have.
    if (!any_uv) mesh.uvs.clear();
    if (mesh.indices.empty()) return failed("the OBJ file holds no triangles");
    check_mesh(mesh);
    return mesh;
}

LoadedMesh read_stl(std::string_view bytes, const MeshOptions& options) {
    if (bytes.size() >= 84) {
        // 64-bit arithmetic: a huge count must not wrap round to a small file's size.
        const std::uint64_t count = read_u32(bytes.data() + 80);
        // The exact size decides, not the first word, because a binary header may also begin with
        // "solid". Twelve triangles need 84 + 50 * 12 = 684 bytes; a file of a different size is
        // read as text.
        if (static_cast<std::uint64_t>(bytes.size()) == 84 + 50 * count) return read_stl_binary(bytes, options);
    }
    return read_stl_text(bytes, options);
}

LoadedMesh read_stl_binary(std::string_view bytes, const MeshOptions& options) {
    const Axes axes{options.units, options.y_up};
    LoadedMesh mesh;
    // The count comes from the bytes present rather than from the header field, so the loop stays
    // inside the buffer even when called directly. A partial record at the end is ignored.
    const std::uint64_t count = bytes.size() < 84 ? 0 : (bytes.size() - 84) / 50;
    mesh.positions.reserve(3 * count);
    mesh.indices.reserve(3 * count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const char* record = bytes.data() + 84 + 50 * i;
        for (int corner = 0; corner < 3; ++corner) {
            // A record holds a 12-byte normal, three corners of 12 bytes and 2 further bytes. The
            // normal is skipped, so the corners start at offsets 12, 24 and 36.
            const char* p = record + 12 + 12 * corner;
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
            mesh.positions.push_back(axes(finite_or_zero(read_f32(p)), finite_or_zero(read_f32(p + 4)),
                                          finite_or_zero(read_f32(p + 8))));
        }
    }
    if (mesh.positions.empty()) return failed("the STL file holds no triangles");
    check_mesh(mesh);
    return mesh;
}

LoadedMesh read_stl_text(std::string_view text, const MeshOptions& options) {
    const Axes axes{options.units, options.y_up};
    LoadedMesh mesh;
    std::size_t pos = 0;
    bool stop = false;
    for (std::string_view word = next_word(text, pos); !word.empty() && !stop; word = next_word(text, pos)) {
        // Only the vertex lines matter: facets and loops are not tracked, and each three corners
        // in a row form a triangle.
        if (word != "vertex") continue;
        double xyz[3] = {0, 0, 0};
        for (double& value : xyz)
            if (!parse_number(next_word(text, pos), value)) {
                value = 0.0;
                stop = true;
                break;
            }
        mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
        mesh.positions.push_back(axes(xyz[0], xyz[1], xyz[2]));
    }
    // Drops corners left over from an unfinished triangle: 8 corners become 6. Indices and
    // positions grew one for one, so popping both keeps them in step.
    while (mesh.indices.size() % 3 != 0) {
        mesh.indices.pop_back();
        mesh.positions.pop_back();
    }
    if (mesh.positions.empty()) return failed("the STL file holds no triangles");
    check_mesh(mesh);
    return mesh;
}

void check_mesh(LoadedMesh& mesh) {
    // Cleared first, so that each early return leaves the mesh marked unusable.
    mesh.ok = false;
    const std::size_t count = mesh.positions.size();
    if (count == 0 || mesh.indices.size() < 3) {
        // A more specific message set earlier by a reader is kept.
        if (mesh.message.empty()) mesh.message = "the file holds no triangles";
        return;
    }
    for (std::uint32_t index : mesh.indices)
        if (index >= count) {
            mesh.message = "a face points past the file's vertices";
            return;
        }
    if (mesh.uvs.size() != 2 * count) mesh.uvs.clear();
    mesh.has_uvs = !mesh.uvs.empty();
    // Starting from a real point rather than from 0 keeps the origin out of the bounds of a mesh
    // that lies away from it.
    mesh.min = mesh.positions.front();
    mesh.max = mesh.positions.front();
    for (const auto& p : mesh.positions)
        for (int i = 0; i < 3; ++i) {
            mesh.min[i] = std::min(mesh.min[i], p[i]);
            mesh.max[i] = std::max(mesh.max[i], p[i]);
        }
    mesh.ok = true;
    mesh.message.clear();
}

// Replaces any coordinates the mesh had, using the bounds from check_mesh. With x from -2 to 2, a
// point at x = 1 gets u = 0.75; v runs from 0 at the highest z to 1 at the lowest.
void project_uvs_from_front(LoadedMesh& mesh) {
    if (!mesh.ok) return;
    const double across = mesh.max[0] - mesh.min[0];
    const double up = mesh.max[2] - mesh.min[2];
    mesh.uvs.resize(2 * mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const auto& p = mesh.positions[i];
        // A mesh with practically no width would divide by zero, so its points all take the middle
        // of the picture; the next line does the same for height.
        mesh.uvs[2 * i] = static_cast<float>(across > 1e-12 ? (p[0] - mesh.min[0]) / across : 0.5);
        mesh.uvs[2 * i + 1] = static_cast<float>(up > 1e-12 ? (mesh.max[2] - p[2]) / up : 0.5);
    }
}

UvRange mesh_uv_range(const LoadedMesh& mesh) {
    UvRange range;
    // Without coordinates the default range is returned: has is false but inside is true, so has
    // must be tested to tell the two cases apart.
    if (!mesh.has_uvs || mesh.uvs.size() < 2) return range;
    range.has = true;
    range.u_min = range.u_max = mesh.uvs[0];
    range.v_min = range.v_max = mesh.uvs[1];
    for (std::size_t i = 0; i + 1 < mesh.uvs.size(); i += 2) {
        range.u_min = std::min<double>(range.u_min, mesh.uvs[i]);
        range.u_max = std::max<double>(range.u_max, mesh.uvs[i]);
        range.v_min = std::min<double>(range.v_min, mesh.uvs[i + 1]);
        range.v_max = std::max<double>(range.v_max, mesh.uvs[i + 1]);
    }
    // The small margin lets coordinates that miss 0 or 1 by float rounding still count as inside.
    range.inside = range.u_min >= -0.0001 && range.v_min >= -0.0001 && range.u_max <= 1.0001 && range.v_max <= 1.0001;
    return range;
}

}  // namespace vh
