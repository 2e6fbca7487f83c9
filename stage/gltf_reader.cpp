// glTF and GLB through tinygltf. The library parses the document and loads the buffers; the node
// walk, world transforms and accessor reads are ours, and every read is checked against its view
// and buffer, since the file comes from outside.
#include "stage/mesh_files.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace vh {
namespace {

using Matrix = std::array<double, 16>;  // column-major

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives a * b, which applies b first and then a, so a parent's matrix goes on the left. The
// element at (row, col) is [col * 4 + row], which puts the translation in elements 12 to 14.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    return out;
}

// The node's own matrix when it has all 16 numbers, otherwise one built from translation, rotation
// and scale. A part with the wrong number of values keeps its default, so a node with none of them
// gives the identity.
Matrix local_matrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        Matrix m{};
        for (int i = 0; i < 16; ++i) m[i] = node.matrix[i];
        return m;
    }
    double t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
    if (node.translation.size() == 3)
        for (int i = 0; i < 3; ++i) t[i] = node.translation[i];
    if (node.rotation.size() == 4)
        for (int i = 0; i < 4; ++i) q[i] = node.rotation[i];
    if (node.scale.size() == 3)
        for (int i = 0; i < 3; ++i) s[i] = node.scale[i];
    // The quaternion is in x, y, z, w order and is used as given, so the formula needs one of unit
    // length. A quarter turn about Y, (0, 0.7071, 0, 0.7071), makes the first column (0, 0, -1): X
    // turns to -Z.
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // T * R * S, column-major.
    return {(1 - 2 * (y * y + z * z)) * s[0], (2 * (x * y + z * w)) * s[0], (2 * (x * z - y * w)) * s[0], 0,
            (2 * (x * y - z * w)) * s[1], (1 - 2 * (x * x + z * z)) * s[1], (2 * (y * z + x * w)) * s[1], 0,
            (2 * (x * z + y * w)) * s[2], (2 * (y * z - x * w)) * s[2], (1 - 2 * (x * x + y * y)) * s[2], 0,
            t[0], t[1], t[2], 1};
}

// Zero stands for a type that is not read here, such as a matrix; AccessorReader then stays
// invalid.
int component_count(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
    }
}

int component_size(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// A strided view of one accessor's elements; `valid` false when any element would fall outside
// its buffer view or buffer. An accessor without a view reads as zeros.
class AccessorReader {
public:
    // Each early return leaves valid_ false, so callers must test valid() before they read. An
    // index of -1, passed for an attribute or index list that is absent, ends here too.
    AccessorReader(const tinygltf::Model& model, int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return;
        const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
        count_ = a.count;
        components_ = component_count(a.type);
        type_ = a.componentType;
        normalized_ = a.normalized;
        const int size = component_size(type_);
        if (components_ == 0 || size == 0) return;
        const std::uint64_t element = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(components_);
        if (a.bufferView < 0) {
            valid_ = true;  // all zeros
            return;
        }
        if (static_cast<std::size_t>(a.bufferView) >= model.bufferViews.size()) return;
        const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) return;
        const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
        // A byteStride of 0 means tightly packed elements. Refusing a stride smaller than one
        // element also keeps the division further down from dividing by zero.
        const std::uint64_t stride = view.byteStride ? view.byteStride : element;
        if (stride < element) return;
        // Offset plus length could wrap around, so the length is compared with what is left after
        // the offset.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) return;
        if (count_ > 0) {
            // offset + stride * (count - 1) + element <= view length, without overflow
            if (a.byteOffset > view.byteLength) return;
            // The last element must end inside the view. Three positions of 12 bytes in a 36-byte
            // view pass, as (36 - 12) / 12 = 2 covers count - 1 = 2; a fourth gives 3 > 2 and is
            // refused.
            const std::uint64_t room = view.byteLength - a.byteOffset;
            if (element > room) return;
            if ((count_ - 1) > (room - element) / stride) return;
        }
        base_ = data.data() + view.byteOffset + a.byteOffset;
        stride_ = stride;
        valid_ = true;
    }

    bool valid() const { return valid_; }
    std::uint64_t count() const { return count_; }
    int components() const { return components_; }

    // Component c of element i. Neither is checked here: the constructor proved the range for i
    // below count() and c below components(). Normalized 8-bit and 16-bit integers are scaled to
    // 0..1, or to -1..1 when signed.
    double read(std::uint64_t i, int c) const {
        if (!base_) return 0.0;
        const unsigned char* p = base_ + i * stride_ + static_cast<std::uint64_t>(c * component_size(type_));
        switch (type_) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            // Copied with memcpy because the file's offsets need not be aligned for the type.
            std::memcpy(&f, p, 4);
            // One NaN or infinity would spread through the world transform into all three
            // coordinates, so it reads as 0.
            return std::isfinite(f) ? f : 0.0;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized_ ? p[0] / 255.0 : p[0];
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const auto v = static_cast<signed char>(p[0]);
            // The signed range has one more negative step: -128 / 127 lies below -1 and is held at
            // -1.
            return normalized_ ? std::max(v / 127.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized_ ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return normalized_ ? std::max(v / 32767.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return 0.0;
        }
    }

    // Reads the first component only, which is why add_node turns away index accessors with more
    // than one.
    std::uint64_t read_index(std::uint64_t i) const {
        if (!base_) return 0;
        const unsigned char* p = base_ + i * stride_;
        switch (type_) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return ~std::uint64_t{0};
        }
    }

private:
    // Points into the model's buffer data and owns nothing, so a reader must not outlive the
    // model. While it is null, every read gives 0.
    const unsigned char* base_ = nullptr;
    std::uint64_t stride_ = 0;
    std::uint64_t count_ = 0;
    int components_ = 0;
    int type_ = 0;
    bool normalized_ = false;
    bool valid_ = false;
};

// Judges by the text after the last dot, with ASCII capitals lowered, so "Wood.PNG" counts as an
// image.
bool is_image_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "ktx2" || ext == "webp" || ext == "bmp" ||
           ext == "gif";
}

// The file callbacks: paths are taken as they are (no shell-style expansion), images are never
// read, and a buffer file that is missing or unreadable is noted, so the two failures are told
// apart without looking at the library's texts.
struct FileNotes {
    bool buffer_failed = false;
};

// A missing image is not noted, because the mesh does not depend on it; any other name asked for
// counts as a buffer.
bool file_exists(const std::string& path, void* user) {
    std::error_code error;
    const bool there = std::filesystem::is_regular_file(std::filesystem::path(path), error);
    if (!there && !is_image_name(path)) static_cast<FileNotes*>(user)->buffer_failed = true;
    return there;
}

std::string expand_path(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    if (is_image_name(path)) {
        if (err) *err += "images are not read\n";
        return false;
    }
    std::string bytes;
    if (!read_file_bytes(path, bytes)) {
        static_cast<FileNotes*>(user)->buffer_failed = true;
        if (err) *err += "could not read " + path + "\n";
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

bool write_whole_file(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Reports success without decoding anything, so an image inside the file does not stop the load.
bool no_images(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

// Appends the triangles of one node after another to a single mesh. It keeps the arrays in step:
// each position comes with two uv floats, and the indices count across the whole mesh.
struct Gatherer {
    const tinygltf::Model& model;
    const MeshOptions& options;
    LoadedMesh& mesh;
    bool any_uv = false;

    void add_node(const tinygltf::Node& node, const Matrix& world) {
        if (node.mesh < 0 || static_cast<std::size_t>(node.mesh) >= model.meshes.size()) return;
        for (const tinygltf::Primitive& prim : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
            // Strips, fans, lines and points are skipped. A mode of -1 means none was given, which
            // glTF takes as triangles.
            if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            const auto pos_it = prim.attributes.find("POSITION");
            if (pos_it == prim.attributes.end()) continue;
            const AccessorReader positions(model, pos_it->second);
            if (!positions.valid() || positions.components() != 3) continue;
            const auto uv_it = prim.attributes.find("TEXCOORD_0");
            const AccessorReader uvs(model, uv_it == prim.attributes.end() ? -1 : uv_it->second);
            // Texture coordinates that are fewer than the vertices are ignored altogether, so the
            // loop below cannot read past their end.
            const bool has_uv = uvs.valid() && uvs.components() == 2 && uvs.count() >= positions.count();
            const AccessorReader indices(model, prim.indices);
            // The last check before anything is appended, so a skipped primitive leaves nothing
            // half-added.
            if (prim.indices >= 0 && (!indices.valid() || indices.components() != 1)) continue;
            // The number of vertices before this primitive, added to its own indices: with 24
            // already there, its index 3 becomes 27.
            const std::uint64_t base = mesh.positions.size();
            const double s = options.units;
            for (std::uint64_t i = 0; i < positions.count(); ++i) {
                const double x = positions.read(i, 0), y = positions.read(i, 1), z = positions.read(i, 2);
                const double wx = world[0] * x + world[4] * y + world[8] * z + world[12];
                const double wy = world[1] * x + world[5] * y + world[9] * z + world[13];
                const double wz = world[2] * x + world[6] * y + world[10] * z + world[14];
                // Y up to Z up is a quarter turn about X: (1, 2, 3) becomes (1, -3, 2). As a
                // rotation and not a mirroring, it keeps the winding of the triangles.
                if (options.y_up)
                    mesh.positions.push_back({s * wx, -s * wz, s * wy});
                else
                    mesh.positions.push_back({s * wx, s * wy, s * wz});
                // Zeros hold the place when this primitive has no coordinates, since another one
                // in the mesh may have them.
                mesh.uvs.push_back(has_uv ? static_cast<float>(uvs.read(i, 0)) : 0.0f);
                mesh.uvs.push_back(has_uv ? static_cast<float>(uvs.read(i, 1)) : 0.0f);
            }
            any_uv = any_uv || has_uv;
            // A value too large for 32 bits becomes 0xffffffff; a plain cast would wrap it to a
            // small number that could name a real vertex.
            auto index_of = [](std::uint64_t value) {
                return value > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(value);
            };
            if (prim.indices >= 0) {
                for (std::uint64_t i = 0; i < indices.count(); ++i) mesh.indices.push_back(index_of(indices.read_index(i) + base));
            } else {
                // Without an index list, each three vertices in a row form a triangle, so the
                // indices count up from base.
                for (std::uint64_t i = 0; i < positions.count(); ++i) mesh.indices.push_back(index_of(base + i));
            }
        }
    }
};

LoadedMesh failed_gltf(const char* message) {
    LoadedMesh mesh;
    mesh.message = message;
    return mesh;
}

}  // namespace

// The folder is passed along because a glTF file names its buffers relative to itself.
LoadedMesh read_gltf(const std::string& path, const MeshOptions& options) {
    std::string bytes;
    if (!read_file_bytes(path, bytes)) return failed_gltf("the file could not be read");
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return read_gltf_bytes(bytes, folder, options);
}

LoadedMesh read_gltf_bytes(std::string_view bytes, const std::string& folder, const MeshOptions& options) {
    constexpr const char* kNotGltf = "the file could not be read as glTF";
    constexpr const char* kNoBuffers = "the glTF file's buffers could not be read (a missing .bin beside it?)";
    if (bytes.size() > 0xffffffffu) return failed_gltf(kNotGltf);  // the library counts in 32 bits
    LoadedMesh mesh;
    try {
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        // The loader holds a pointer to these notes and the callbacks write through it, so they
        // must live until loading is done.
        FileNotes notes;
        loader.SetFsCallbacks({&file_exists, &expand_path, &read_whole_file, &write_whole_file, &notes});
        loader.SetImageLoader(&no_images, nullptr);
        std::string error, warning;
        // GLB is told by its first four bytes and not by a file name; the size test keeps memcmp
        // inside a very short input.
        const bool glb = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
        const bool loaded =
            glb ? loader.LoadBinaryFromMemory(&model, &error, &warning,
                                              reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<unsigned int>(bytes.size()), folder)
                : loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(),
                                             static_cast<unsigned int>(bytes.size()), folder);
        if (!loaded) return failed_gltf(notes.buffer_failed ? kNoBuffers : kNotGltf);

        Gatherer gather{model, options, mesh};
        const std::size_t node_count = model.nodes.size();
        std::vector<char> visited(node_count, 0);
        if (model.defaultScene >= 0 && static_cast<std::size_t>(model.defaultScene) < model.scenes.size()) {
            std::vector<std::pair<int, Matrix>> stack;
            for (int root : model.scenes[static_cast<std::size_t>(model.defaultScene)].nodes) stack.emplace_back(root, kIdentity);
            // A stack of its own instead of recursion, so a deeply nested file cannot use up the
            // call stack. Each entry pairs a node with its parent's world matrix.
            while (!stack.empty()) {
                // Copied and not referenced, because pop_back destroys the entry.
                const auto [index, parent] = stack.back();
                stack.pop_back();
                // A node seen already (a cycle, or a node shared by two parents) is taken once.
                if (index < 0 || static_cast<std::size_t>(index) >= node_count || visited[static_cast<std::size_t>(index)])
                    continue;
                visited[static_cast<std::size_t>(index)] = 1;
                const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
                const Matrix world = multiply(parent, local_matrix(node));
                gather.add_node(node, world);
                for (int child : node.children) stack.emplace_back(child, world);
            }
        } else {
            // With no usable default scene, every node is taken. Nodes list only their children,
            // so the parents are worked out first; the first parent to claim a node keeps it, and
            // a node listing itself is ignored.
            std::vector<int> parent(node_count, -1);
            for (std::size_t i = 0; i < node_count; ++i)
                for (int child : model.nodes[i].children)
                    if (child >= 0 && static_cast<std::size_t>(child) < node_count &&
                        parent[static_cast<std::size_t>(child)] < 0 && static_cast<std::size_t>(child) != i)
                        parent[static_cast<std::size_t>(child)] = static_cast<int>(i);
            for (std::size_t i = 0; i < node_count; ++i) {
                Matrix world = local_matrix(model.nodes[i]);
                // Up the parent chain; at most one step per node, so a cycle ends.
                int up = parent[i];
                for (std::size_t steps = 0; up >= 0 && steps < node_count; ++steps) {
                    // Each ancestor is multiplied on the left, so a node at x = 1 under a parent
                    // at x = 2 ends at x = 3.
                    world = multiply(local_matrix(model.nodes[static_cast<std::size_t>(up)]), world);
                    up = parent[static_cast<std::size_t>(up)];
                }
                gather.add_node(model.nodes[i], world);
            }
        }
        // From here uvs is either empty or holds two floats for each vertex.
        if (!gather.any_uv) mesh.uvs.clear();
    } catch (...) {
        return failed_gltf(kNotGltf);  // the library ran out of memory or met what it cannot take
    }
    // Also covers a file that loads well but whose primitives were all skipped.
    if (mesh.positions.empty()) return failed_gltf("the glTF file holds no triangles");
    check_mesh(mesh);
    return mesh;
}

// Another format or an unreadable file gives an empty list with `all_inside` true, so that result
// does not show that the file was read.
std::vector<std::string> gltf_external_files(const std::string& path, bool* all_inside) {
    if (all_inside) *all_inside = true;
    if (mesh_format_of(path) != MeshFormat::gltf) return {};
    std::string text;
    if (!read_file_bytes(path, text)) return {};
    return gltf_external_files_of(text, all_inside);
}

// The buffer files the document names, percent-decoded, each once and in document order. Images
// are not listed, as the mesh does not need them. Text that does not parse gives an empty list,
// since the parser is told not to throw.
std::vector<std::string> gltf_external_files_of(std::string_view json_text, bool* all_inside) {
    if (all_inside) *all_inside = true;
    std::vector<std::string> files;
    const nlohmann::json doc = nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return files;
    const auto buffers = doc.find("buffers");
    if (buffers == doc.end() || !buffers->is_array()) return files;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (const nlohmann::json& buffer : *buffers) {
        if (!buffer.is_object()) continue;
        const auto uri = buffer.find("uri");
        if (uri == buffer.end() || !uri->is_string()) continue;
        const std::string& raw = uri->get_ref<const std::string&>();
        // A "data:" URI carries its bytes in the document itself and needs no file.
        if (raw.empty() || raw.rfind("data:", 0) == 0) continue;
        std::string decoded;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Only a % with two hex digits after it is decoded: "my%20mesh.bin" becomes "my
            // mesh.bin", while "100%" stays as it is. Decoding comes before the tests below, so
            // "%2e%2e" is seen as "..".
            if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 &&
                hex(raw[i + 2]) >= 0) {
                decoded += static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2]));
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        // Goes by the text alone and is strict: ".." counts even in "a..b.bin", and a colon
        // catches drive letters and URL schemes. front() is valid because raw is not empty and
        // each step adds a character.
        const bool outside = decoded.find("..") != std::string::npos || decoded.front() == '/' ||
                             decoded.front() == '\\' || decoded.find(':') != std::string::npos;
        // A NUL byte would cut the name short wherever it is used as a path: never listed.
        const bool nul = decoded.find('\0') != std::string::npos;
        // A name that points outside is still listed, and only the flag tells the caller; a name
        // with a NUL sets the flag and is dropped.
        if ((outside || nul) && all_inside) *all_inside = false;
        if (nul) continue;
        if (std::find(files.begin(), files.end(), decoded) == files.end()) files.push_back(decoded);
    }
    return files;
}

}  // namespace vh
