// Mesh files: the readers' edge cases, hand-made glTF files, and the same model as the
// independent assimp tool reads it in every format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "stage/mesh_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// Owns a temporary directory for the length of one test. Files written through it share that
// directory, which lets a glTF find its buffer by a relative name, and they all go when the object
// does.
class MeshDir {
public:
    MeshDir() {
        std::random_device rd;
        // Two random numbers in the name keep parallel test runs out of each other's directories.
        path = fs::temp_directory_path() / ("vh_mesh_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~MeshDir() {
        std::error_code ec;
        // The error_code form reports failure without throwing. An exception leaving a destructor
        // would end the whole test program.
        fs::remove_all(path, ec);
    }
    // Returns the full path, ready for a reader. Writing the same name again replaces the old
    // contents.
    std::string write(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps CRLF and raw STL bytes unchanged. The temporary stream closes at the
        // end of this statement, so the file is complete before its path is returned.
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
    fs::path path;
};

const MeshOptions kPlain{1.0, false};  // file coordinates as they are

// Builds 84 + 50 * n bytes: header, count, then 12 bytes of normal, 36 of corners and 2 of
// attributes per triangle. The count is passed separately so that a test can make it disagree with
// the data. Numbers are copied in the host's byte order, so this relies on a little-endian
// machine, as the format does.
std::string binary_stl(const std::vector<std::array<float, 9>>& triangles, std::uint32_t count_field) {
    // A header of spaces cannot be taken for the word "solid" that opens a text STL.
    std::string bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&count_field), 4);
    for (const auto& t : triangles) {
        const float normal[3] = {0, 0, 1};
        bytes.append(reinterpret_cast<const char*>(normal), 12);
        bytes.append(reinterpret_cast<const char*>(t.data()), 36);
        bytes.append(2, '\0');
    }
    return bytes;
}

TEST(MeshFiles, FormatsAndDefaults) {
    struct Case {
        const char* name;
        MeshFormat format;
    } cases[] = {{"a/b.GLB", MeshFormat::glb}, {"x.Obj", MeshFormat::obj},   {"x.obj.bak", MeshFormat::none},
                 {"x.stl", MeshFormat::stl},   {"m.gltf", MeshFormat::gltf}, {"dir.v2/file", MeshFormat::none},
                 {"noext", MeshFormat::none},  {"d\\e.stl", MeshFormat::stl}};
    // Case is ignored and only the last extension of the file name counts: "x.obj.bak" is not an
    // OBJ, and the dot in "dir.v2/file" belongs to the directory.
    for (const Case& c : cases) EXPECT_EQ(mesh_format_of(c.name), c.format) << c.name;
    EXPECT_STREQ(mesh_format_name(MeshFormat::gltf), "glTF");
    // A value outside the enum must still give a printable name instead of indexing past the known
    // ones.
    EXPECT_STREQ(mesh_format_name(static_cast<MeshFormat>(9)), "unknown");
    // STL files carry no unit, so they are taken as millimetres with Z up.
    EXPECT_EQ(mesh_defaults(MeshFormat::stl).units, 0.001);
    EXPECT_FALSE(mesh_defaults(MeshFormat::stl).y_up);
    EXPECT_EQ(mesh_defaults(MeshFormat::none).units, 1.0);
    EXPECT_TRUE(mesh_defaults(MeshFormat::glb).y_up);
    // The extension is judged before the file is opened, so a missing "x.txt" gets the format
    // message and not the read error.
    EXPECT_EQ(read_mesh_file("x.txt", kPlain).message, "not a mesh file Cuevane reads (glTF, GLB, OBJ or STL)");
    EXPECT_EQ(read_mesh_file("/no/such/file.obj", kPlain).message, "the file could not be read");
}

TEST(MeshFiles, ObjAndStlEdgeCases) {
    // Each row is one input with its exact outcome. OBJ corners are looked up as their line is
    // read, which is why a face ahead of its vertices fails, while -3 with three vertices read so
    // far means the first of them.
    struct Case {
        const char* what;
        // A std::string, since binary STL data contains zero bytes that would cut a C string
        // short.
        std::string text;
        // A file is binary STL only if its size is exactly 84 + 50 * count; otherwise it is read
        // as text. In the wrapping row 85899346 * 50 = 4294967300, which is 4 in 32 bits. The four
        // extra bytes would then match, so the size has to be worked out in a wider type.
        bool stl;
        bool ok;
        const char* message;
        // Corners are written out per triangle and never shared, so a quad makes 6. A refused file
        // leaves 0, and a text STL keeps its complete triangles and drops an unfinished last one.
        std::size_t vertices;
    } cases[] = {
        {"empty OBJ", "", false, false, "the OBJ file holds no triangles", 0},
        {"quad fans into two", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", false, true, "", 6},
        {"negative corners", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\n", false, true, "", 3},
        {"face before vertices", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 1 1 0\n", false, false,
         "an OBJ face points past the file's vertices", 0},
        {"comment after corners", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3 # note\n", false, false,
         "an OBJ face points past the file's vertices", 0},
        {"two corners", "v 0 0 0\nv 1 0 0\nf 1 2\n", false, false, "the OBJ file holds no triangles", 0},
        {"CRLF lines", "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nf 1/1/1 2//2 3\r\n", false, true, "", 3},
        {"84-byte binary, no triangles", binary_stl({}, 0), true, false, "the STL file holds no triangles", 0},
        {"83 bytes read as text", std::string(83, 'x'), true, false, "the STL file holds no triangles", 0},
        {"count one byte off", binary_stl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, 1) + "x", true, false,
         "the STL file holds no triangles", 0},
        {"count that wraps in 32 bits", binary_stl({}, 85899346) + "1234", true, false,
         "the STL file holds no triangles", 0},
        {"binary triangle", binary_stl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, 1), true, true, "", 3},
        {"text cut mid-triangle",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
         "facet normal 0 0 1\nouter loop\nvertex 5 5 5\nvertex 6 6",
         true, true, "", 3},
        {"bad number ends reading", "vertex 0 0 0 vertex 1 0 0 vertex 7 x 9 vertex 1 1 1 vertex 2 2 2 vertex 3 3 3",
         true, true, "", 3},
    };
    for (const Case& c : cases) {
        const LoadedMesh m = c.stl ? read_stl(c.text, kPlain) : read_obj(c.text, kPlain);
        EXPECT_EQ(m.ok, c.ok) << c.what;
        EXPECT_EQ(m.message, c.message) << c.what;
        EXPECT_EQ(m.positions.size(), c.vertices) << c.what;
        if (m.ok) {
            // With one vertex per corner, there are as many indices as positions.
            EXPECT_EQ(m.indices.size(), m.positions.size()) << c.what;
        }
    }
    // The vertex cut short by a word that is not a number is (7, 0, 0).
    const LoadedMesh cut = read_stl("vertex 0 0 0 vertex 1 0 0 vertex 7 x 9", kPlain);
    ASSERT_TRUE(cut.ok);
    // Reading stops at the bad word and the missing numbers stay 0, yet this vertex still
    // completes the triangle.
    EXPECT_EQ(cut.positions[2], (std::array<double, 3>{7, 0, 0}));

    const LoadedMesh quad = read_obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", kPlain);
    // A quad fans out from its first corner into 1 2 3 and 1 3 4, so the second triangle begins
    // with corners 1 and 3 again.
    EXPECT_EQ(quad.positions[3], quad.positions[0]);
    EXPECT_EQ(quad.positions[4], quad.positions[2]);
    EXPECT_EQ(quad.positions[5], (std::array<double, 3>{0, 1, 0}));
}

TEST(MeshFiles, AxesUnitsAndPictureCoordinates) {
    // A "v" with two numbers is (1, 2, 0); Y up and units 1 put it at (1, 0, 2) on the stage.
    const LoadedMesh y_up = read_obj("v 1 2\nv 0 0 0\nv 0 0 1\nf 1 2 3\n", {1.0, true});
    ASSERT_TRUE(y_up.ok);
    EXPECT_EQ(y_up.positions[0], (std::array<double, 3>{1, 0, 2}));
    // Without vt lines there are no picture coordinates to claim.
    EXPECT_FALSE(y_up.has_uvs);

    // The default scale of 0.001 turns 1000, 2000, 3000 into 1, 2, 3. The axes keep their order
    // because STL is taken as Z up.
    const LoadedMesh mm = read_stl(binary_stl({{1000, 2000, 3000, 0, 0, 0, 0, 0, 1000}}, 1), mesh_defaults(MeshFormat::stl));
    ASSERT_TRUE(mm.ok);
    EXPECT_NEAR(mm.positions[0][0], 1, 1e-12);
    EXPECT_NEAR(mm.positions[0][1], 2, 1e-12);
    EXPECT_NEAR(mm.positions[0][2], 3, 1e-12);

    const LoadedMesh uv = read_obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.25 0.75\nf 1/1 2/1 3/1\n", kPlain);
    ASSERT_TRUE(uv.has_uvs);
    EXPECT_FLOAT_EQ(uv.uvs[0], 0.25f);
    // The file's v is turned over, 1 - 0.75 = 0.25.
    EXPECT_FLOAT_EQ(uv.uvs[1], 0.25f);
    EXPECT_FALSE(read_obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.25 0.75\nf 1 2 3\n", kPlain).has_uvs)
        << "vt lines no face uses";

    // A flat mesh (one height) gets v = 0.5 from the front; has_uvs stays false.
    LoadedMesh flat = read_obj("v 0 0 0\nv 2 0 0\nv 2 1 0\nf 1 2 3\n", kPlain);
    // Seen from the front, x becomes u and height becomes v. Here x runs from 0 to 2, giving u =
    // 0, 1, 1. The height range is 0, and dividing by it would not give a usable v, hence the
    // fixed 0.5.
    project_uvs_from_front(flat);
    ASSERT_EQ(flat.uvs.size(), 6u);
    EXPECT_FLOAT_EQ(flat.uvs[0], 0.0f);
    EXPECT_FLOAT_EQ(flat.uvs[2], 1.0f);
    // Coordinates are stored as u, v pairs, so the odd entries are the v values.
    for (int i = 1; i < 6; i += 2) EXPECT_FLOAT_EQ(flat.uvs[i], 0.5f);
    EXPECT_FALSE(flat.has_uvs);
    // The range describes only coordinates that came from the file, so projected ones report none.
    EXPECT_FALSE(mesh_uv_range(flat).has);

    LoadedMesh ranged = read_obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1.5 0.5\nf 1/1 2/2 3/1\n", kPlain);
    const UvRange r = mesh_uv_range(ranged);
    EXPECT_TRUE(r.has);
    // One u of 1.5 is enough to leave the 0 to 1 picture.
    EXPECT_FALSE(r.inside);
    EXPECT_FLOAT_EQ(r.u_max, 1.5f);

    LoadedMesh past;
    past.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    past.indices = {0, 1, 3};
    // The verdict is written into the mesh itself, as ok and message.
    check_mesh(past);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.message, "a face points past the file's vertices");
}

// A small glTF with the buffer as a data URI or a file; positions of one triangle, optional
// indices, and the node tree given as JSON.
std::string base64(const std::string& bytes) {
    // The standard alphabet, in which a character's position is its 6-bit value.
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Takes whole groups of three bytes. Writing the test as i + 2 < size avoids subtracting from
    // an unsigned size, which would wrap for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts come before the shifts because a plain char may be negative, and its sign bits
        // would then overwrite the neighbouring bytes.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 3; k >= 0; --k) out += table[(v >> (6 * k)) & 63];
    }
    // One byte left over gives two characters and two pads: "M" (77) becomes 19 and 16, so "TQ==".
    if (bytes.size() - i == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        // Two bytes left over give three characters and one pad: "Ma" becomes "TWE=".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string triangle_buffer() {
    // Nine floats make 36 bytes, the length that gltf_text declares for both the buffer and its
    // view.
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(p), sizeof p);
}

// The nodes come as ready JSON members, and mode is an optional fragment that must bring its own
// leading comma. position_count changes only what the accessor claims, while the buffer stays at
// 36 bytes.
std::string gltf_text(const std::string& uri, const std::string& nodes_and_scene, int position_count = 3,
                      const std::string& mode = "") {
    // No indices are given, so the positions are used in order, and a primitive without a mode is
    // a list of triangles.
    return R"({"asset":{"version":"2.0"},)" + nodes_and_scene +
           R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0})" + mode + R"(}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
           std::to_string(position_count) +
           R"(,"type":"VEC3"}],"bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36,"uri":")" + uri +
           R"("}]})";
}

TEST(MeshFiles, HandMadeGltf) {
    MeshDir dir;
    const std::string data_uri = "data:application/octet-stream;base64," + base64(triangle_buffer());
    // Nested TRS: the parent moves by (10, 0, 0) and scales by 2, the child turns 90 degrees
    // about Z (quaternion) and moves by (0, 1, 0).
    const std::string nested =
        R"("scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"translation":[10,0,0],"scale":[2,2,2],"children":[1]},)"
        R"({"rotation":[0,0,0.70710678,0.70710678],"translation":[0,1,0],"mesh":0}])";
    // The child's transform applies first and the parent's after it; within a node the order is
    // scale, rotation, translation.
    const LoadedMesh m = read_gltf(dir.write("nested.gltf", gltf_text(data_uri, nested)), kPlain);
    ASSERT_TRUE(m.ok) << m.message;
    ASSERT_EQ(m.positions.size(), 3u);
    // (1, 0, 0) turns to (0, 1, 0), moves to (0, 2, 0), scales to (0, 4, 0), moves to (10, 4, 0).
    EXPECT_NEAR(m.positions[1][0], 10, 1e-6);
    EXPECT_NEAR(m.positions[1][1], 4, 1e-6);
    // The origin is moved by the child to (0, 1, 0), doubled to (0, 2, 0) and carried by the
    // parent to (10, 2, 0).
    EXPECT_NEAR(m.positions[0][1], 2, 1e-6);

    // No scene is named here, and the reader must still find the node and draw its mesh.
    const std::string one_node = R"("nodes":[{"mesh":0}])";
    struct Case {
        const char* what;
        // Mode 5 is a triangle strip, which is skipped. A count of 400 asks for 4800 bytes out of
        // 36. The cycle rows must end and still yield the mesh, even where each node is another's
        // child and none stands out as a root.
        std::string text;
        const char* message;
    } cases[] = {
        {"missing .bin", gltf_text("gone.bin", one_node),
         "the glTF file's buffers could not be read (a missing .bin beside it?)"},
        {"not JSON", "{ this is not", "the file could not be read as glTF"},
        {"strip only", gltf_text(data_uri, one_node, 3, R"(,"mode":5)"), "the glTF file holds no triangles"},
        {"accessor past its buffer", gltf_text(data_uri, one_node, 400), "the glTF file holds no triangles"},
        {"a node cycle",
         gltf_text(data_uri, R"("scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"children":[1]},{"children":[0],"mesh":0}])"),
         ""},
        {"a node cycle, no scene", gltf_text(data_uri, R"("nodes":[{"children":[1]},{"children":[0],"mesh":0}])"), ""},
    };
    for (const Case& c : cases) {
        // The same file name is rewritten for each case, so a case must be read before the next
        // one is written.
        const LoadedMesh r = read_gltf(dir.write("case.gltf", c.text), kPlain);
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.ok, std::string(c.message).empty()) << c.what;
    }

    // The buffer file beside it, then as a GLB of the same document.
    dir.write("tri.bin", triangle_buffer());
    // The buffer has to be on disk first, as the reader looks for "tri.bin" beside the glTF file.
    EXPECT_TRUE(read_gltf(dir.write("file.gltf", gltf_text("tri.bin", one_node)), kPlain).ok);
    // Starts as false, so the true expected below can only come from the call.
    bool inside = false;
    EXPECT_EQ(gltf_external_files((dir.path / "file.gltf").string(), &inside), std::vector<std::string>{"tri.bin"});
    EXPECT_TRUE(inside);
    bool missing_inside = false;
    // Listing looks at the names in the JSON and not at the disk, so an absent buffer is still
    // reported.
    EXPECT_EQ(gltf_external_files(dir.write("m.gltf", gltf_text("gone.bin", one_node)), &missing_inside),
              std::vector<std::string>{"gone.bin"});
}

TEST(MeshFiles, GltfBufferListing) {
    // Names are percent-decoded before they are judged, so "..%2Fshared" is seen to leave the
    // directory. Repeats are listed once, and data URIs and empty names are not files. Absolute
    // paths and drive prefixes count as outside, an encoded zero byte drops the name but still
    // reports outside, and broken escapes such as "%G1" stay as written.
    struct Case {
        const char* buffers;
        std::vector<std::string> files;
        bool inside;
    } cases[] = {
        {R"([{"uri":"..%2Fshared%2Fa.bin"}])", {"../shared/a.bin"}, false},
        {R"([{"uri":"a.bin"},{"uri":"a.bin"},{"uri":"data:x"},{"uri":""}])", {"a.bin"}, true},
        {R"([{"uri":"/abs.bin"}])", {"/abs.bin"}, false},
        {R"([{"uri":"c:x.bin"}])", {"c:x.bin"}, false},
        {R"([{"uri":"bad%00name.bin"}])", {}, false},
        {R"([{"uri":"%"},{"uri":"%G1"},{"uri":"sub%20dir/b.bin"}])", {"%", "%G1", "sub dir/b.bin"}, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails.
        bool inside = !c.inside;
        EXPECT_EQ(gltf_external_files_of(std::string(R"({"buffers":)") + c.buffers + "}", &inside), c.files)
            << c.buffers;
        EXPECT_EQ(inside, c.inside) << c.buffers;
    }
    bool inside = false;
    EXPECT_TRUE(gltf_external_files_of("not json", &inside).empty());
    // A document that cannot be parsed names no files, so nothing lies outside.
    EXPECT_TRUE(inside);
    // A GLB lists no external files here, and the flag may be left out by passing null.
    EXPECT_TRUE(gltf_external_files("model.glb", nullptr).empty());
}

// --- against assimp -----------------------------------------------------------------------------

std::string run_output(const std::string& command) {
    std::string out;
    // A command that cannot be started and one that prints nothing both give an empty string. The
    // exit status is not passed on, so callers judge by the text or by the files produced.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        // Waits for the command to finish, so files it writes are complete when this function
        // returns.
        pclose(pipe);
    }
    return out;
}

// What the tool reports about one model. The numbers mean something only once ok is set.
struct AssimpInfo {
    std::size_t faces = 0;
    double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    bool ok = false;
};

AssimpInfo assimp_info(const fs::path& file) {
    AssimpInfo info;
    // The quotes keep a path with spaces in one piece. Error output is dropped so that only the
    // report is searched.
    const std::string text = run_output("assimp info '" + file.string() + "' 2>/dev/null");
    // The match holds iterators into the text, which therefore has to outlive each use of it.
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(Faces:\s+(\d+))"))) info.faces = std::stoul(m[1]);
    const std::regex point(R"(\(([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)\))");
    if (std::regex_search(text, m, std::regex(R"(Minimum point\s+)" + std::string(R"(\(([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)\))"))))
        for (int i = 0; i < 3; ++i) info.min[i] = std::stod(m[i + 1]);
    if (std::regex_search(text, m, std::regex(R"(Maximum point\s+)" + std::string(R"(\(([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)\))")))) {
        for (int i = 0; i < 3; ++i) info.max[i] = std::stod(m[i + 1]);
        // Set last, and only if the high corner was found and at least one face was counted.
        info.ok = info.faces > 0;
    }
    return info;
}

TEST(MeshFiles, SameModelAsAssimpReadsIt) {
    // The test depends on an installed program, so it is skipped, not failed, where that program
    // is absent.
    if (run_output("command -v assimp").empty()) GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    MeshDir dir;
    // A curved wall of 24 x 8 quads with picture coordinates, off the origin.
    std::string obj;
    // 24 by 8 quads need 25 * 9 = 225 vertices and split into 384 triangles.
    const int across = 24, down = 8;
    for (int j = 0; j <= down; ++j)
        for (int i = 0; i <= across; ++i) {
            // The angle runs from -0.6 to 0.6 radians on a radius of 5. At i = 12 it is 0, which
            // puts the vertex at x = 1.5, z = 2. The offsets make the bounds differ from axis to
            // axis, so a swapped or mirrored axis shows.
            const double a = -0.6 + 1.2 * i / across;
            char line[128];
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", 5 * std::sin(a) + 1.5, 0.25 + 0.5 * j,
                          -5 * (1 - std::cos(a)) + 2);
            obj += line;
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", static_cast<double>(i) / across,
                          static_cast<double>(j) / down);
            obj += line;
        }
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            // OBJ counts from 1 and a row holds 25 vertices. The first quad is 1, 2, 27, 26, which
            // goes around its edge without crossing.
            const int a = j * (across + 1) + i + 1, b = a + 1, c = a + across + 2, d = a + across + 1;
            // Each v line was written together with its vt line, so one number serves for both.
            obj += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" +
                   std::to_string(b) + " " + std::to_string(c) + "/" + std::to_string(c) + " " + std::to_string(d) +
                   "/" + std::to_string(d) + "\n";
        }
    const std::string source = dir.write("wall.obj", obj);
    struct Export {
        const char* file;
        const char* format;
    } exports[] = {{"out.obj", "obj"}, {"bin.stl", "stlb"}, {"text.stl", "stl"}, {"sep.gltf", "gltf2"},
                   {"one.glb", "glb2"}};
    for (const Export& e : exports) {
        const fs::path out = dir.path / e.file;
        // Running inside the directory lets the tool write a separate glTF buffer beside its file
        // under a relative name.
        run_output("cd '" + dir.path.string() + "' && assimp export wall.obj " + e.file + " -f" + e.format +
                   " >/dev/null 2>&1");
        // The export's exit status is not seen, so the output file itself is the proof that it
        // worked.
        ASSERT_TRUE(fs::exists(out)) << e.file;
        const AssimpInfo want = assimp_info(out);
        ASSERT_TRUE(want.ok) << e.file;
        // assimp reports file coordinates: read them as they are (Z up, metres).
        const LoadedMesh got = read_mesh_file(out.string(), kPlain);
        ASSERT_TRUE(got.ok) << e.file << ": " << got.message;
        // Three indices make a triangle, and the tool's face count is the independent figure to
        // match.
        EXPECT_EQ(got.indices.size() / 3, want.faces) << e.file;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got.min[i], want.min[i], 1e-4) << e.file << " min " << i;
            EXPECT_NEAR(got.max[i], want.max[i], 1e-4) << e.file << " max " << i;
        }
        // STL has no place for picture coordinates, so only the other formats must bring them
        // through.
        if (std::string(e.format) != "stl" && std::string(e.format) != "stlb") {
            EXPECT_TRUE(got.has_uvs) << e.file;
        }
    }
    if (fs::exists(dir.path / "sep.gltf")) {
        bool inside = false;
        const auto files = gltf_external_files((dir.path / "sep.gltf").string(), &inside);
        ASSERT_EQ(files.size(), 1u);
        // The listed name is relative to the glTF file, so it is joined to that directory before
        // looking for it.
        EXPECT_TRUE(fs::exists(dir.path / files[0]));
        EXPECT_TRUE(inside);
    }
    (void)source;
}

}  // namespace
}  // namespace vh
