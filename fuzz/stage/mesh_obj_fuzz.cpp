// OBJ text: any bytes, read as a mesh and finished; never throws, never reads out of bounds.
#include "fuzz/fuzz_target.h"

#include <string_view>

#include "stage/mesh_files.h"

namespace vh_fuzz_mesh_obj {

VH_FUZZ_TARGET(mesh_obj)(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vh::LoadedMesh mesh = vh::read_obj(text, {1.0, true});
    vh::project_uvs_from_front(mesh);
    (void)vh::mesh_uv_range(mesh);
    if (mesh.ok)
        for (std::uint32_t index : mesh.indices)
            if (index >= mesh.positions.size()) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_mesh_obj
