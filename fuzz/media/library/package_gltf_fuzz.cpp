// A glTF file on a show's mesh screen names its buffer files; the package copies them beside
// the mesh. Whatever the names, every copy must land inside the package's media folder, and a
// buffer must keep its place relative to the mesh so the packaged mesh still finds it.
#include "fuzz/fuzz_target.h"
#include "media/library/media_jobs.h"
#include "show/show.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vh_fuzz_package_gltf {

namespace fs = std::filesystem;

// Files a name may reach: beside the mesh, below it, above it and at the root of the folder.
// Made once per run and taken away when it ends.
struct Files {
    fs::path root = fs::temp_directory_path() / ("vh_fuzz_package_" + std::to_string(::getpid()));
    Files() {
        for (const char* name : {"m/a.bin", "m/sub/b.bin", "m/c d.bin", "up.bin", "m/scene.gltf"}) {
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name) << "x";
        }
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const fs::path& folder() {
    static const Files files;
    return files.root;
}

bool inside(const fs::path& path, const fs::path& folder_path) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder_path);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

VH_FUZZ_TARGET(package_gltf)(const uint8_t* data, size_t size) {
    const fs::path mesh = folder() / "m" / "mesh.gltf";
    std::ofstream(mesh, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    vh::Show show;
    vh::Screen screen(vh::ScreenShape::mesh, "Mesh");
    screen.id = "m1";
    screen.mesh_path = mesh.string();
    show.stage.screens.push_back(screen);
    const fs::path package = folder() / "Pkg";
    const vh::PackageContents c = vh::collect_package_contents(show, folder() / "Show", package, {}, {});
    const auto found = c.copy_map.find(mesh);
    if (found == c.copy_map.end() || c.screen_map.at("m1") != found->second) __builtin_trap();
    const fs::path mesh_folder = found->second.parent_path();
    for (const auto& [source, destination] : c.copy_map) {
        if (!inside(destination, package / "media")) __builtin_trap();
        // A buffer sits where the packaged mesh looks for it.
        if (source != mesh && (source.lexically_relative(mesh.parent_path()) !=
                               destination.lexically_relative(mesh_folder)))
            __builtin_trap();
    }
    return 0;
}

}  // namespace vh_fuzz_package_gltf
