// STL bytes, binary or text: counts that do not match the size, NaN and huge floats.
#include "fuzz/fuzz_target.h"

#include <string_view>

#include "stage/mesh_files.h"

namespace vh_fuzz_mesh_stl {

VH_FUZZ_TARGET(mesh_stl)(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vh::LoadedMesh mesh = vh::read_stl(bytes, {0.001, false});
    if (mesh.ok && mesh.indices.size() % 3 != 0) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_mesh_stl
