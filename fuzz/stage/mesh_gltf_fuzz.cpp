// glTF text or GLB bytes (told by the first four bytes), and the buffer listing of the same text:
// accessors past their buffers, bad strides, node cycles, huge counts, chunk lengths past the end.
#include "fuzz/fuzz_target.h"

#include <string_view>

#include "stage/mesh_files.h"

namespace vh_fuzz_mesh_gltf {

VH_FUZZ_TARGET(mesh_gltf)(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // No folder: a buffer file the input names is looked for where nothing is.
    vh::LoadedMesh mesh = vh::read_gltf_bytes(bytes, "/nonexistent-fuzz-folder", {1.0, true});
    if (mesh.ok)
        for (std::uint32_t index : mesh.indices)
            if (index >= mesh.positions.size()) __builtin_trap();
    bool inside = true;
    for (const std::string& name : vh::gltf_external_files_of(bytes, &inside))
        if (name.find('\0') != std::string::npos) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_mesh_gltf
