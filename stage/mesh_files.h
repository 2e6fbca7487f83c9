// Mesh files for mesh screens: glTF and GLB, Wavefront OBJ, binary and text STL, read into
// triangles in stage axes and metres. No reader throws; every failure is a mesh with ok false
// and a message for the operator.
#pragma once

#include "stage/stage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

struct MeshOptions {
    double units = 1.0;  // metres per unit of the file
    bool y_up = true;    // the file's Y axis is up (else its Z axis)
};

enum class MeshFormat : std::uint8_t { none = 0, obj = 1, stl = 2, gltf = 3, glb = 4 };

struct UvRange {
    bool has = false;
    bool inside = true;
    double u_min = 0, u_max = 0, v_min = 0, v_max = 0;
};

// From the name's extension, compared in lower case.
MeshFormat mesh_format_of(std::string_view path);
// "OBJ", "STL", "glTF", "GLB", else "unknown".
const char* mesh_format_name(MeshFormat format);
// What a newly chosen file starts with: STL millimetres with Z up, the rest metres with Y up.
MeshOptions mesh_defaults(MeshFormat format);

// The whole file; false when it cannot be opened or read.
bool read_file_bytes(const std::string& path, std::string& bytes);

LoadedMesh read_mesh_file(const std::string& path, const MeshOptions& options);
LoadedMesh read_obj(std::string_view text, const MeshOptions& options);
LoadedMesh read_stl(std::string_view bytes, const MeshOptions& options);
LoadedMesh read_stl_binary(std::string_view bytes, const MeshOptions& options);
LoadedMesh read_stl_text(std::string_view text, const MeshOptions& options);
LoadedMesh read_gltf(const std::string& path, const MeshOptions& options);
// The same from bytes already read; `folder` is where buffer files are looked for.
LoadedMesh read_gltf_bytes(std::string_view bytes, const std::string& folder, const MeshOptions& options);

// Finishes a mesh after its triangles were gathered: checks, picture coordinates, bounds.
void check_mesh(LoadedMesh& mesh);
// Picture coordinates seen from the front: across the mesh's width and down its height.
void project_uvs_from_front(LoadedMesh& mesh);
UvRange mesh_uv_range(const LoadedMesh& mesh);

// The buffer files a ".gltf" file names, decoded and relative to its folder (images are not
// listed); `all_inside` tells whether every one stays in or under that folder.
std::vector<std::string> gltf_external_files(const std::string& path, bool* all_inside);
// The same from the file's text.
std::vector<std::string> gltf_external_files_of(std::string_view json_text, bool* all_inside);

}  // namespace vh
