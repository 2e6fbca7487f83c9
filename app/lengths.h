#pragma once
// Lengths on the stage, shown and typed in the computer's units: metres, or feet and inches.
// Every length is held in metres.

#include <string>
#include <string_view>

namespace vh {

enum class LengthUnits : int { metric = 0, imperial = 1 };

// "imperial" for imperial, "metric" for anything else.
const char* length_units_name(LengthUnits units);
// True and the units for exactly "metric" or "imperial".
bool parse_length_units(std::string_view text, LengthUnits& units);

// "1.50 m", "1.234 m" (to the millimetre); or feet and inches to the sixteenth, reduced:
// "12' 6 1/2\"", "0' 1/2\"", "1' 0\"". "?" for NaN and infinities.
std::string length_text(double metres, LengthUnits units);

// A typed length: "4.5 m", "450 cm", "4500mm", "12' 6 1/2\"", "12'-6\"", "12 ft 6.5 in",
// "1 m 10 cm", with typographic primes and quotation marks too. A bare number is in feet for
// imperial units and in metres for metric ones; after a term in feet it is in inches. False
// with a message ("nothing typed", "\"…\" is not a length (…)", "\"…\" mixes feet or inches
// with metres") when the text is refused; the output is then untouched.
bool parse_length(std::string_view typed, LengthUnits units, double& metres, std::string& error);

}  // namespace vh
