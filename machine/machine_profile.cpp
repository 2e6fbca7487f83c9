/*
 * Turns a machine profile into JSON text and back. Writing builds one document from the struct and
 * marks it with a kind. Reading checks that kind first, then fills a fresh profile through small
 * typed readers: an absent key leaves the struct's default, and a value of the wrong type throws
 * WrongType. read_machine_profile catches that at the outer edge and hands over the new profile
 * only after the whole document was read.
 */
#include "machine/machine_profile.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "show/json_text.h"

namespace vh {

using nlohmann::json;

namespace {

// Written by write_machine_profile and demanded by read_machine_profile; with another text here,
// profiles already saved would be refused.
constexpr const char* profile_kind = "cuevane-machine-profile";

// A non-finite rate cannot be written as a JSON number; 0 ("not measured") is what a reader
// can take from it.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// A wrong kind of value ends the read with the library's own wording of the type error.
struct WrongType {
    // For text where a number is wanted: "type must be number, but is string".
    std::string description;
};

[[noreturn]] void wrong_type(const char* wanted, const json& v) {
    throw WrongType{std::string("type must be ") + wanted + ", but is " + v.type_name()};
}

// Integers past 2^53 can be rounded here, which is why read_u64 takes whole numbers without coming
// through this function.
double number_of(const json& v) {
    switch (v.type()) {
        case json::value_t::number_integer: return static_cast<double>(v.get<int64_t>());
        case json::value_t::number_unsigned: return static_cast<double>(v.get<uint64_t>());
        case json::value_t::number_float: return v.get<double>();
        default: wrong_type("number", v);
    }
}

// Absent and null differ: an absent key keeps what `out` held, while a null is a value of the
// wrong type and ends the whole read.
void read_text(const json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (!it->is_string()) wrong_type("string", *it);
    out = it->get<std::string>();
}

void read_double(const json& obj, const char* key, double& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    out = number_of(*it);
}

// Fractions are cut towards zero; values past the type's range are held at its ends, so no
// file can make the conversion undefined.
void read_u64(const json& obj, const char* key, uint64_t& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    // Has to come before the integer test, which is true for unsigned numbers as well: a count
    // above the int64_t range would come out negative there and end as 0.
    if (it->is_number_unsigned()) {
        out = it->get<uint64_t>();
        return;
    }
    if (it->is_number_integer()) {
        const int64_t v = it->get<int64_t>();
        out = v < 0 ? 0 : static_cast<uint64_t>(v);
        return;
    }
    // What is left is a fraction or a type that number_of refuses.
    const double d = number_of(*it);
    // Written as a negation so that NaN lands here too. 1.9 gives 1, -3.5 gives 0, and 1e30 is
    // held at the largest uint64_t; the bound below is 2^64, the first double that no longer fits.
    if (!(d > 0)) out = 0;
    else if (d >= 18446744073709551616.0) out = std::numeric_limits<uint64_t>::max();
    else out = static_cast<uint64_t>(d);
}

// Unlike the other number readers this one takes true and false, as 1 and 0. A double holds every
// int32_t exactly, so the way through number_of loses nothing: 59.94 gives 59 and 3e9 gives
// 2147483647.
void read_i32(const json& obj, const char* key, int32_t& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (it->is_boolean()) {
        out = it->get<bool>() ? 1 : 0;
        return;
    }
    const double d = std::trunc(number_of(*it));
    if (std::isnan(d)) out = 0;
    else if (d <= -2147483648.0) out = std::numeric_limits<int32_t>::min();
    else if (d >= 2147483647.0) out = std::numeric_limits<int32_t>::max();
    else out = static_cast<int32_t>(d);
}

void read_bool(const json& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (!it->is_boolean()) wrong_type("boolean", *it);
    out = it->get<bool>();
}

// A "cpu", "drive", "gpus" or "displays" of the wrong kind is passed over as if absent, but a
// wrong value inside one still throws and fails the whole profile.
MachineProfile profile_from(const json& doc) {
    MachineProfile p;
    read_text(doc, "name", p.name);
    read_text(doc, "made", p.made);
    read_text(doc, "os", p.os);
    read_u64(doc, "memory_bytes", p.memory_bytes);
    read_double(doc, "unpack_bytes_per_s_core", p.unpack_bytes_per_s_core);
    if (auto it = doc.find("cpu"); it != doc.end() && it->is_object()) {
        read_text(*it, "name", p.cpu_name);
        read_i32(*it, "cores", p.cpu_cores);
    }
    if (auto it = doc.find("drive"); it != doc.end() && it->is_object()) {
        read_double(*it, "bytes_per_s", p.drive_bytes_per_s);
        read_u64(*it, "measured_bytes", p.drive_measured_bytes);
        read_text(*it, "path", p.drive_path);
        read_text(*it, "when", p.drive_when);
    }
    if (auto it = doc.find("gpus"); it != doc.end() && it->is_array()) {
        for (const json& e : *it) {
            // A skipped entry leaves no gap, so positions in the list can differ from those in the
            // file.
            if (!e.is_object()) continue;
            MachineProfile::Gpu g;
            read_text(e, "name", g.name);
            read_text(e, "vendor", g.vendor);
            read_text(e, "type", g.type);
            read_u64(e, "memory_bytes", g.memory_bytes);
            read_bool(e, "used", g.used);
            p.gpus.push_back(std::move(g));
        }
    }
    if (auto it = doc.find("displays"); it != doc.end() && it->is_array()) {
        for (const json& e : *it) {
            if (!e.is_object()) continue;
            MachineProfile::Display d;
            read_text(e, "name", d.name);
            read_i32(e, "width", d.width);
            read_i32(e, "height", d.height);
            read_i32(e, "refresh_hz", d.refresh_hz);
            p.displays.push_back(std::move(d));
        }
    }
    return p;
}

}  // namespace

// The pointer leads into `gpus` and is good only until that list changes. With two GPUs and the
// second in use, the second is returned; with neither in use, the first.
const MachineProfile::Gpu* MachineProfile::costing_gpu() const {
    for (const Gpu& g : gpus)
        if (g.used) return &g;
    return gpus.empty() ? nullptr : &gpus.front();
}

std::string write_machine_profile(const MachineProfile& p) {
    // Made an array at once, so a computer without GPUs is written with [] instead of null.
    json gpus = json::array();
    for (const MachineProfile::Gpu& g : p.gpus)
        gpus.push_back({{"name", g.name},
                        {"vendor", g.vendor},
                        {"type", g.type},
                        {"memory_bytes", g.memory_bytes},
                        {"used", g.used}});
    json displays = json::array();
    for (const MachineProfile::Display& d : p.displays)
        displays.push_back({{"name", d.name}, {"width", d.width}, {"height", d.height}, {"refresh_hz", d.refresh_hz}});
    json doc = {
        {"kind", profile_kind},
        {"version", 1},
        {"name", p.name},
        {"made", p.made},
        {"os", p.os},
        {"cpu", {{"name", p.cpu_name}, {"cores", p.cpu_cores}}},
        {"memory_bytes", p.memory_bytes},
        {"gpus", std::move(gpus)},
        {"displays", std::move(displays)},
        {"unpack_bytes_per_s_core", finite_or_zero(p.unpack_bytes_per_s_core)},
        {"drive",
         {{"bytes_per_s", finite_or_zero(p.drive_bytes_per_s)},
          {"measured_bytes", p.drive_measured_bytes},
          {"path", p.drive_path},
          {"when", p.drive_when}}},
    };
    return dump_indented(doc);
}

bool read_machine_profile(const std::string& text, MachineProfile& profile, std::string& error) {
    try {
        json doc;
        if (!parse_json_bounded(text, doc).ok || !doc.is_object()) {
            error = "it is not JSON";
            return false;
        }
        auto kind = doc.find("kind");
        // The string test must precede get, which throws on other types and would turn this
        // refusal into the "could not be read" error.
        if (kind == doc.end() || !kind->is_string() || kind->get<std::string>() != profile_kind) {
            error = "it is not a Cuevane machine profile";
            return false;
        }
        // Read into a local first: a throw halfway through leaves the caller's profile untouched.
        MachineProfile read = profile_from(doc);
        profile = std::move(read);
        return true;
    } catch (const WrongType& e) {
        error = "a value has the wrong type (" + e.description + ")";
    } catch (const std::exception& e) {
        // Only memory running out can get here; the caller's profile stays as it was.
        error = std::string("it could not be read (") + e.what() + ")";
    }
    return false;
}

}  // namespace vh
