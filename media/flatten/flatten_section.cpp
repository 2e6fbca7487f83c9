#include "media/flatten/flatten_section.h"

#include "ui/kit/widgets.h"

namespace vh {

FlattenSection::FlattenSection(ShowController& controller) : controller_(controller) {}

void FlattenSection::draw(const Cue&) {
    ui::divider();
    ui::section_caption("Lock and flatten");
    ui::stand_in_line("Locking this cue and flattening its layers into one movie comes here.");
}

}  // namespace vh
