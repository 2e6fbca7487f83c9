// Fields the inspector's layer sections share: a layer's name field, the name a Tavik item
// is shown under, and the remembered open or closed folds of a section.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vh {

class ShowController;
struct TavikItem;

// The name field of a layer, with the name the layer takes when left empty as placeholder.
// True when the operator left the field after editing it and the text differs from the
// current name; *out then holds the text as typed (may be empty). A name longer than the
// field's 255 bytes is shown, not edited, so it is never cut.
bool layer_name_field(std::string_view layer_id, std::string_view name, std::string_view hint, float width,
                      std::string* out);

// The name a Tavik item is shown under: its own; else its device's; else its canvas's name and
// " canvas"; else "Tavik item".
std::string tavik_item_name(const ShowController& controller, const TavikItem& item);

// Open flags of a section's folds, by fold name (one map per section object).
using FoldMap = std::map<std::string, bool>;

// The open flag of a fold, added with its default the first time it is asked for.
bool& fold_open(FoldMap& folds, const std::string& key, bool default_open);
template <class Section>
bool& fold_open(Section& section, const std::string& key, bool default_open) {
    return fold_open(section.folds, key, default_open);
}

}  // namespace vh
