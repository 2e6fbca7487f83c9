/*
 * Turns GDTF archives into fixture library definitions: description.xml is unpacked into memory
 * with libzip under a size cap, parsed with pugixml and rebuilt as JSON modes. Failures travel as
 * values, so a file that cannot be read becomes a not_read entry and the batch goes on with the
 * next path. Definitions go into the caller's JSON document one by one, so a later file with the
 * same final name replaces an earlier one. Channels on another DMX break keep their place in the
 * mode and are noted on the side. The batch import at the end starts from an empty document and
 * words the outcome as report lines.
 */
#include "tracking/gdtf.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <map>
#include <pugixml.hpp>

#include "app/folders.h"
#include "app/paths.h"
#include "app/texts.h"

namespace tindrel {

using nlohmann::json;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, which has to outlive it. A text made only of
// cuttable characters comes back empty. Without line_ends a carriage return or line feed stays and
// stops the cutting.
std::string_view cut(std::string_view text, bool line_ends) {
    auto cuttable = [&](char c) { return blank(c) || (line_ends && (c == '\r' || c == '\n')); };
    while (!text.empty() && cuttable(text.front())) text.remove_prefix(1);
    while (!text.empty() && cuttable(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal integer as a standard string-to-int conversion reads it: leading white space,
// a sign, digits; what follows the digits is ignored. False for no digits or out of range.
bool read_int(std::string_view text, long long& out) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the value stays far below the long long limit however many
        // digits follow. One past INT_MAX passes here because -2147483648 is a valid int; the
        // range check after the sign refuses +2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (digits == 0) return false;
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX) return false;
    out = value;
    return true;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

GdtfRead failure(std::string error) {
    GdtfRead r;
    r.error = std::move(error);
    return r;
}

}  // namespace

int gdtf_offset_channel(std::string_view offset) {
    // Without a comma find gives npos and substr takes the whole text; "5,6" gives "5".
    const std::string_view first = cut(offset.substr(0, offset.find(',')), false);
    long long value = 0;
    if (first.empty() || !read_int(first, value)) return 0;
    // GDTF offsets start at 1; a negative one would place the function before the fixture.
    return value < 1 ? 0 : static_cast<int>(value);
}

// A piece counts when it holds something other than blanks and tabs, number or not: "1,2" gives 2,
// "1,,3" gives 2, an empty text 0, and "x" gives 1 although its channel is 0.
int gdtf_offset_count(std::string_view offset) {
    int count = 0;
    for (;;) {
        const std::size_t comma = offset.find(',');
        const std::string_view piece = offset.substr(0, comma);
        if (std::any_of(piece.begin(), piece.end(), [](char c) { return !blank(c); })) ++count;
        if (comma == std::string_view::npos) break;
        offset.remove_prefix(comma + 1);
    }
    return count;
}

json gdtf_modes(const pugi::xml_node& fixture_type, std::vector<GdtfChannelBreak>* breaks) {
    json modes = json::array();
    const pugi::xml_node dmx_modes = fixture_type.child("DMXModes");
    if (!dmx_modes) return modes;
    for (const pugi::xml_node mode : dmx_modes.children("DMXMode")) {
        const std::string mode_name = mode.attribute("Name").value();
        json functions = json::array();
        long long span = 0;
        std::map<std::string, int> seen;  // attribute -> channels with it so far
        if (const pugi::xml_node channels = mode.child("DMXChannels")) {
            for (const pugi::xml_node channel : channels.children("DMXChannel")) {
                // pugixml answers with null nodes and empty text for what is missing, so a channel
                // without a LogicalChannel still gets an entry, with an empty attribute.
                std::string attribute = channel.child("LogicalChannel").attribute("Attribute").value();
                if (!attribute.empty()) {
                    // Counted per mode under the name without suffix: three "Dimmer" channels
                    // become "Dimmer", "Dimmer_1" and "Dimmer_2".
                    const int n = seen[attribute]++;
                    if (n > 0) attribute += "_" + std::to_string(n);
                }
                const std::string_view offset = channel.attribute("Offset").value();
                const int count = gdtf_offset_count(offset);
                // A channel without an offset still takes one place: the offsets "1,2", "" and "3"
                // give 2 + 1 + 1 = 4. The cap keeps the later cast to int in range.
                span = std::min<long long>(span + std::max(count, 1), INT_MAX);
                const char* data_type = count >= 3 ? "24Bit" : count == 2 ? "16Bit" : "8Bit";
                functions.push_back(
                    {{"attribute", attribute}, {"channel", gdtf_offset_channel(offset)}, {"data_type", data_type}});
                const pugi::xml_attribute dmx_break = channel.attribute("DMXBreak");
                long long break_number = 0;
                const std::string_view break_text = cut(dmx_break.value(), true);
                // An absent DMXBreak is not noted; a present one is, unless it reads as 1, so "2"
                // and "Overwrite" both are.
                if (breaks && dmx_break && !(read_int(break_text, break_number) && break_number == 1))
                    breaks->push_back({mode_name, attribute, std::string(break_text)});
            }
        }
        modes.push_back({{"name", mode_name}, {"channel_span", static_cast<int>(span)}, {"functions", functions}});
    }
    return modes;
}

GdtfRead parse_gdtf_description(std::string_view xml, const std::string& fallback_name) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) return failure(std::string("XML parse error: ") + parsed.description());
    const pugi::xml_node fixture_type = doc.child("GDTF").child("FixtureType");
    if (!fixture_type) return failure("no FixtureType in description.xml");
    GdtfRead r;
    std::string name(cut(fixture_type.attribute("Name").value(), true));
    // A Name of nothing but white space is empty after the cut and takes the fallback too.
    if (name.empty()) name = fallback_name;
    r.definition = json::object();
    r.definition["name"] = name;
    r.definition["manufacturer"] = std::string(cut(fixture_type.attribute("Manufacturer").value(), true));
    r.definition["modes"] = gdtf_modes(fixture_type, &r.breaks);
    r.ok = true;
    return r;
}

GdtfRead read_gdtf_file(const std::string& path, const std::string& fallback_name) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return failure("could not open as zip: " + path);
    // At the root only: "folder/description.xml" is another file.
    const zip_int64_t index = zip_name_locate(archive, "description.xml", ZIP_FL_NOCASE);
    if (index < 0) {
        zip_discard(archive);
        return failure("no description.xml in: " + path);
    }
    const std::string too_large = "description.xml is larger than 64 MiB in: " + path;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An early refusal when the archive states a size over the cap. When it states none, the loop
    // below still holds the limit.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > max_description_bytes) {
        zip_discard(archive);
        return failure(too_large);
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        zip_discard(archive);
        return failure("failed to extract description.xml from: " + path);
    }
    std::string text;
    std::vector<char> chunk(1 << 16);
    bool failed = false, large = false;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        // The archive's own size can lie: the cap holds on what is actually unpacked.
        if (text.size() + static_cast<std::size_t>(n) > max_description_bytes) {
            large = true;
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // The entry is closed before the archive it belongs to, and the flags are judged only after
    // both, so a failed or oversized read releases them too. Discarding closes the archive without
    // writing to it.
    zip_fclose(file);
    zip_discard(archive);
    if (large) return failure(too_large);
    if (failed) return failure("failed to extract description.xml from: " + path);
    return parse_gdtf_description(text, fallback_name);
}

GdtfImport import_gdtf(json& document, const std::vector<std::string>& paths) {
    GdtfImport result;
    for (const std::string& path : paths) {
        const std::string fallback = vh::path_from_utf8(path).stem().string();
        GdtfRead read = read_gdtf_file(path, fallback);
        if (!read.ok) {
            result.files.push_back({path, GdtfOutcome::not_read, {}, read.error});
            ++result.not_read;
            continue;
        }
        json& definition = read.definition;
        definition["source"] = "user";
        std::string name = definition["name"].get<std::string>();
        // Settled before the lookup, so the lookup and the stored definition use the same name:
        // "Spot" becomes "Spot [User]", and a name that already ends that way is not marked twice.
        if (!ends_with(name, " [User]")) name += " [User]";
        definition["name"] = name;
        if (!library_has_fixture(document, name)) {
            add_definition(document, definition);
            result.files.push_back({path, GdtfOutcome::added, name, {}});
            ++result.added;
        } else {
            replace_definition(document, definition);
            result.files.push_back({path, GdtfOutcome::replaced, name, {}});
            ++result.replaced;
        }
        // Comes after the definition is in the document, since the check is given the document and
        // the final name rather than the definition itself.
        report_unaimable_modes(document, name, result.problems);
        for (const GdtfChannelBreak& b : read.breaks) result.breaks.push_back({name, b.mode, b.attribute, b.dmx_break});
    }
    return result;
}

}  // namespace tindrel

namespace vh {

// Lines are appended to `report`, so what it already holds stays: first the files in the order
// given, then the modes, then the breaks.
int import_gdtf_files(const std::vector<std::string>& paths, std::string& definitions,
                      std::vector<std::string>& report) {
    nlohmann::json document = nlohmann::json::object();
    const tindrel::GdtfImport result = tindrel::import_gdtf(document, paths);
    // Names and paths come from outside: the log and the interface get valid UTF-8.
    for (const tindrel::GdtfFileResult& file : result.files) {
        const std::string name = file_name_of(file.path);
        report.push_back(valid_utf8(file.outcome == tindrel::GdtfOutcome::not_read
                                        ? name + ": not read (" + file.error + ")"
                                        : name + ": " + file.name));
    }
    for (const tindrel::ModeProblem& p : result.problems)
        report.push_back(valid_utf8(p.fixture + " (" + p.mode + "): " + p.reason + "; Tindrel cannot aim this mode"));
    for (const tindrel::GdtfBreakNote& b : result.breaks)
        report.push_back(valid_utf8(b.fixture + " (" + b.mode + "): " +
                                    (b.attribute.empty() ? std::string("a channel") : b.attribute) +
                                    " is on DMX break " + b.dmx_break + "; placed as on break 1"));
    tindrel::write_fixture_library(document, definitions, nullptr);
    return result.added + result.replaced;
}

}  // namespace vh
