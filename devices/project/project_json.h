#pragma once
// JSON form of the pixel-driver project: the show's "lucimesh" section and Velloria's
// "project.json". Reading is tolerant: one warning per bad value, defaults after it.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/json_fields.h"
#include "devices/project/project.h"

namespace vh::lu {

// The reader's sink: warnings are appended to the caller's list, each starting with `where`.
// Its member readers (read_int, read_float, read_text, read_text_list, and read_flag, which is
// FieldReader's read_bool) pass over an absent or null key and warn
// `where: "key" is not what was expected; default used.` for any other kind they do not take.
struct ProjectReadContext : FieldReader {
    ProjectReadContext(std::vector<std::string>& list, std::string where_text);

    void read_flag(const nlohmann::json& obj, const char* key, bool& field) { read_bool(obj, key, field); }
    // An absent key or null empties the field; a text is taken; anything else warns.
    void read_optional_text(const nlohmann::json& obj, const char* key, std::string& field);
};

// False (with `error` set, the project untouched) only when the value is not an object.
bool read_project(const nlohmann::json& value, Project& project, std::vector<std::string>& warnings,
                  std::string& error);
nlohmann::json write_project(const Project& project);

// A Velloria project folder (its "project.json") or the file itself.
bool import_velloria_folder(const std::filesystem::path& path, Project& project, std::vector<std::string>& warnings,
                            std::string& error);

}  // namespace vh::lu
