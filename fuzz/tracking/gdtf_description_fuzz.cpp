// A GDTF file's "description.xml" as anyone may write it, and the Offset texts inside it.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tracking/gdtf.h"

namespace vh_fuzz_gdtf_description {

VH_FUZZ_TARGET(gdtf_description)(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view offset = text.substr(0, 48);
    if (tindrel::gdtf_offset_channel(offset) < 0 || tindrel::gdtf_offset_count(offset) < 0) std::abort();

    const tindrel::GdtfRead read = tindrel::parse_gdtf_description(text, "fallback");
    if (!read.ok && read.error.empty()) std::abort();
    if (!read.ok) return 0;
    const nlohmann::json& d = read.definition;
    if (!d.is_object() || !d["name"].is_string() || d["name"].get_ref<const std::string&>().empty()) std::abort();
    if (!d["modes"].is_array()) std::abort();
    for (const auto& mode : d["modes"])
        if (mode["channel_span"].get<long long>() < static_cast<long long>(mode["functions"].size())) std::abort();

    // As the import takes it in: a document, its unaimable modes, and library text.
    nlohmann::json doc = nlohmann::json::object();
    tindrel::add_definition(doc, d);
    std::vector<tindrel::ModeProblem> problems;
    tindrel::report_unaimable_modes(doc, d["name"].get<std::string>(), problems);
    std::string out;
    tindrel::write_fixture_library(doc, out, nullptr);
    if (!nlohmann::json::accept(out)) std::abort();
    return 0;
}

}  // namespace vh_fuzz_gdtf_description
