#pragma once
// JSON forms of the show's records, shared by the show file and the cue clipboard.
// Only .cpp files that already include nlohmann/json.hpp should call these.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vh {

struct Cue;
struct Sound;
struct Video;
struct Vamp;
struct LayerEnd;
struct LayerFades;
struct OutputConfig;
struct InputsConfig;
struct Stage;
struct Show;
struct ReadContext;
struct LayerFollow;

// Cues (with their devamps, fades, Tavik items and layer keys).
nlohmann::json cue_to_json(const Cue& cue);
Cue cue_from_json(const nlohmann::json& value, std::vector<std::string>& warnings, size_t position);

// Sound and video layers.
nlohmann::json sound_to_json(const Sound& sound);
Sound sound_from_json(const nlohmann::json& value, ReadContext& cue_ctx, size_t index);
nlohmann::json video_to_json(const Video& video);
Video video_from_json(const nlohmann::json& value, ReadContext& cue_ctx, size_t index);
void vamps_to_json(nlohmann::json& layer, const std::vector<Vamp>& vamps, double loop_crossfade);
void vamps_from_json(const nlohmann::json& layer, ReadContext& ctx, std::vector<Vamp>& vamps,
                     double loop_crossfade);
std::vector<int32_t> normalise_output_list(std::vector<int32_t> outputs);

// A video layer's following of a tracked performer: null when it names no tracker.
LayerFollow read_layer_follow(const nlohmann::json& value, const std::string& where,
                              std::vector<std::string>& warnings);
nlohmann::json write_layer_follow(const LayerFollow& follow);

// Layer ends, fade keys and fade curves.
void layer_end_to_json(nlohmann::json& layer, const LayerEnd& end, bool replace);
void layer_end_from_json(const nlohmann::json& layer, ReadContext& ctx, LayerEnd& end, bool& replace);
void fade_keys_to_json(nlohmann::json& layer, const LayerFades& keys, double fade_in, double fade_out);
void fade_keys_from_json(const nlohmann::json& layer, ReadContext& ctx, LayerFades& keys, double fade_in,
                         double fade_out);
void curve_from_json(const nlohmann::json& layer, ReadContext& ctx, const char* key, uint8_t& curve);
bool fade_keys_implied(const LayerFades& keys, double fade_in, double fade_out);

// Sections of the show document.
nlohmann::json output_to_json(const OutputConfig& output);
bool output_from_json(const nlohmann::json& value, std::vector<std::string>& warnings, std::set<int32_t>& ids,
                      OutputConfig& out);
nlohmann::json inputs_to_json(const InputsConfig& inputs);
void inputs_from_json(const nlohmann::json& value, std::vector<std::string>& warnings, InputsConfig& inputs);
bool stage_has_content(const Stage& stage);
nlohmann::json stage_to_json(const Stage& stage);
void stage_from_json(const nlohmann::json& value, std::vector<std::string>& warnings, Stage& stage);
void check_stage_references(const Show& show, std::vector<std::string>& warnings);

}  // namespace vh
