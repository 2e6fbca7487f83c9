#pragma once
// JSON form of the pixel-driver project: the show's "lucimesh" section and Velloria's
// "project.json". Reading is tolerant: one warning per bad value, defaults after it.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "devices/project/project.h"

namespace vh::lu {

// The reader's sink: warnings are appended to the caller's list, each starting with `where`.
struct ProjectReadContext {
    std::vector<std::string>& warnings;
    std::string where;

    void read_int(const nlohmann::json& obj, const char* key, std::int32_t& field);
    void read_float(const nlohmann::json& obj, const char* key, float& field);
    void read_text(const nlohmann::json& obj, const char* key, std::string& field);
    void read_text_list(const nlohmann::json& obj, const char* key, std::vector<std::string>& field);
    void read_flag(const nlohmann::json& obj, const char* key, bool& field);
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
