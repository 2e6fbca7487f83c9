// The entry points libFuzzer calls, handing each input to the chosen target.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace vh::fuzz {
namespace {
std::map<std::string, Target>& targets() {
    // Built on first use, because add_target runs while other files' statics are being set up, in
    // no fixed order between files.
    static std::map<std::string, Target> all;
    return all;
}
Target chosen = nullptr;

// "/out/fuzz_midi" gives "midi"; a name without the prefix gives an empty one, which leads to the
// list of targets.
std::string name_called_by(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    std::string name = slash ? slash + 1 : argv0;
    return name.rfind("fuzz_", 0) == 0 ? name.substr(5) : std::string();
}
}  // namespace

bool add_target(const char* name, Target target) {
    // A second target of the same name replaces the first.
    targets()[name] = target;
    return true;
}
}  // namespace vh::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    using namespace vh::fuzz;
    const char* env = std::getenv("VH_FUZZ_TARGET");
    // A non-empty variable wins over the program's name.
    std::string name = env && *env ? std::string(env) : (*argc > 0 ? name_called_by((*argv)[0]) : "");
    auto it = targets().find(name);
    if (it == targets().end()) {
        std::fprintf(stderr, "%s: which target? Set VH_FUZZ_TARGET or run it as fuzz_<target>. Targets:\n",
                     *argc > 0 ? (*argv)[0] : "fuzz_targets");
        for (const auto& [n, t] : targets()) std::fprintf(stderr, "  %s\n", n.c_str());
        std::exit(2);
    }
    chosen = it->second;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Set by then, as libFuzzer calls LLVMFuzzerInitialize before the first input.
    return vh::fuzz::chosen(data, size);
}
