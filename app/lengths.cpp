/*
 * Turns lengths in metres into metric or imperial text, and typed text back into metres. For typed
 * text, plain_marks first reduces the marks and letters to a few ASCII forms, then Reader takes
 * one term after another, and parse_length adds the terms up in metres while it tracks which unit
 * systems occurred. The sign is taken off first and applied to the finished sum. For display,
 * values are rounded to the smallest shown step before they are split into parts.
 */
#include "app/lengths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace vh {

namespace {

constexpr double metres_per_inch = 0.0254;

std::string format(const char* fmt, double value) {
    char small[64];
    // snprintf returns the length the whole text needs, so a value such as 1e100, which has over
    // 100 digits, is formatted a second time into a string of that size. The extra byte there is
    // for the terminator and is cut off again.
    const int n = std::snprintf(small, sizeof small, fmt, value);
    if (n >= 0 && n < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

std::string metric_text(double metres) {
    // Whole millimetres decide the number of decimals: 1.5 gives 1500, a multiple of 10, and so
    // "1.50 m"; 1.234 gives 1234 and "1.234 m".
    const double mm = std::round(metres * 1000.0);
    std::string text = format(std::fmod(mm, 10.0) == 0.0 ? "%.2f m" : "%.3f m", mm / 1000.0);
    // A small negative length such as -0.0004 rounds to minus zero, which printf shows with its
    // sign.
    if (text == "-0.00 m") text = "0.00 m";
    return text;
}

std::string imperial_text(double metres) {
    // Rounding before the split lets a carry reach the feet: 0.3047 m is 191.94 sixteenths, rounds
    // to 192 and shows as 1' 0", not as 0' 12".
    const double sixteenths = std::round(std::fabs(metres) / metres_per_inch * 16.0);
    // Past about 1e306 m the count of sixteenths overflows: no length to show.
    if (!std::isfinite(sixteenths)) return "?";
    const bool negative = metres < 0 && sixteenths != 0.0;
    // A foot has 192 sixteenths of an inch. For 3.8227 m there are 2408: 12 feet take 2304, the
    // other 104 are 6 inches and 8 sixteenths, and dividing by the gcd 8 gives 12' 6 1/2".
    const double feet = std::floor(sixteenths / 192.0);
    // Exact below 2^53 sixteenths; beyond that only the feet mean anything.
    const int rest = static_cast<int>(std::clamp(sixteenths - feet * 192.0, 0.0, 191.0));
    const int inches = rest / 16;
    int num = rest % 16;
    int den = 16;
    if (num != 0) {
        const int g = std::gcd(num, den);
        num /= g;
        den /= g;
    }
    std::string text = negative ? "-" : "";
    text += format("%.0f", feet);
    text += "' ";
    if (num != 0 && inches != 0)
        text += std::to_string(inches) + " " + std::to_string(num) + "/" + std::to_string(den);
    else if (num != 0)
        text += std::to_string(num) + "/" + std::to_string(den);
    else
        text += std::to_string(inches);
    text += '"';
    return text;
}

// Typographic marks as their ASCII forms, and ASCII letters in lower case.
std::string plain_marks(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(typed[i]);
        // The marks handled here are three bytes long in UTF-8. Any other sequence, or one cut off
        // at the end, falls through and is copied byte by byte.
        if (c == 0xE2 && i + 2 < typed.size()) {
            const unsigned char b = static_cast<unsigned char>(typed[i + 1]);
            const unsigned char d = static_cast<unsigned char>(typed[i + 2]);
            char replaced = 0;
            if (b == 0x80 && (d == 0xB2 || d == 0x98 || d == 0x99)) replaced = '\'';
            else if (b == 0x80 && (d == 0xB3 || d == 0x9C || d == 0x9D)) replaced = '"';
            else if (b == 0x88 && d == 0x92) replaced = '-';
            if (replaced) {
                out += replaced;
                // The loop's own step passes the third byte.
                i += 2;
                continue;
            }
        }
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return out;
}

enum class Unit { none, feet, inches, metres, centimetres, millimetres };

struct UnitName {
    std::string_view text;
    Unit unit;
};

constexpr UnitName unit_names[] = {
    {"feet", Unit::feet},       {"foot", Unit::feet},       {"ft", Unit::feet},
    {"inches", Unit::inches},   {"inch", Unit::inches},     {"in", Unit::inches},
    {"metres", Unit::metres},   {"metre", Unit::metres},    {"meters", Unit::metres},
    {"meter", Unit::metres},    {"mm", Unit::millimetres},  {"cm", Unit::centimetres},
    {"m", Unit::metres},        {"'", Unit::feet},          {"\"", Unit::inches},
};

// A cursor over text that must outlive it, as it holds only a view. Lookahead runs on a copy of
// the position, and p_ moves once a piece is accepted.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool at_end() const { return p_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[p_]; }
    void skip() { ++p_; }
    void skip_space() {
        while (!at_end() && is_space(s_[p_])) ++p_;
    }

    // A term: a number, a number and a fraction, or a fraction; then perhaps a unit.
    bool term(double& value, Unit& unit) {
        double whole = 0;
        if (!number(whole)) return false;
        std::size_t q = p_;
        skip_space_at(q);
        if (q < s_.size() && s_[q] == '/') {
            ++q;
            skip_space_at(q);
            double den = 0;
            if (!number_at(q, den) || den == 0) return false;
            value = whole / den;
            p_ = q;
        } else {
            value = whole;
            double num = 0, den = 0;
            q = p_;
            skip_space_at(q);
            // For "6 1/2" this finds 1, then the slash and 2, and the value is 6.5. Without a
            // slash the second number is not consumed and becomes the next term; "6 1/0" also
            // stops after the 6, and the next term then refuses 1/0.
            if (number_at(q, num)) {
                skip_space_at(q);
                if (q < s_.size() && s_[q] == '/') {
                    ++q;
                    skip_space_at(q);
                    if (number_at(q, den) && den != 0) {
                        value = whole + num / den;
                        p_ = q;
                    }
                }
            }
        }
        unit = Unit::none;
        q = p_;
        skip_space_at(q);
        for (const UnitName& u : unit_names) {
            if (s_.substr(q, u.text.size()) != u.text) continue;
            const std::size_t after = q + u.text.size();
            // A name made of letters counts only when no letter follows. This keeps "m" from
            // matching the start of "mm", so the result does not hang on the order of the table.
            if (is_letter(u.text[0]) && after < s_.size() && is_letter(s_[after])) continue;
            unit = u.unit;
            p_ = after;
            break;
        }
        return true;
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    static bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void skip_space_at(std::size_t& q) const {
        while (q < s_.size() && is_space(s_[q])) ++q;
    }

    bool number(double& value) { return number_at(p_, value); }

    // Digits with at most one decimal separator, '.' or ','; a lone separator is no number.
    bool number_at(std::size_t& q, double& value) const {
        std::size_t i = q;
        std::string whole, fraction;
        while (i < s_.size() && is_digit(s_[i])) whole += s_[i++];
        if (i < s_.size() && (s_[i] == '.' || s_[i] == ',')) {
            std::size_t j = i + 1;
            while (j < s_.size() && is_digit(s_[j])) fraction += s_[j++];
            if (whole.empty() && fraction.empty()) return false;
            i = j;
        }
        if (whole.empty() && fraction.empty()) return false;
        // from_chars ignores the locale and expects a point, so a comma becomes one and an empty
        // side becomes 0: ",5" is read as "0.5" and "4." as "4.0".
        const std::string text = (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
        (void)end;
        // from_chars leaves v unchanged when the result is out of range, so the number would
        // otherwise read as 0.
        if (ec == std::errc::result_out_of_range) v = HUGE_VAL;
        value = v;
        // The position moves only on success; term relies on this when it tries for a fraction.
        q = i;
        return true;
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

}  // namespace

const char* length_units_name(LengthUnits units) {
    return units == LengthUnits::imperial ? "imperial" : "metric";
}

bool parse_length_units(std::string_view text, LengthUnits& units) {
    if (text == "metric") {
        units = LengthUnits::metric;
        return true;
    }
    if (text == "imperial") {
        units = LengthUnits::imperial;
        return true;
    }
    return false;
}

std::string length_text(double metres, LengthUnits units) {
    if (!std::isfinite(metres)) return "?";
    return units == LengthUnits::imperial ? imperial_text(metres) : metric_text(metres);
}

bool parse_length(std::string_view typed, LengthUnits units, double& metres, std::string& error) {
    const std::string plain = plain_marks(typed);
    const std::string not_a_length =
        "\"" + std::string(typed) + "\" is not a length (try 12' 6 1/2\" or 4.5 m)";
    // The reader looks into plain, while the messages quote the text as it was typed.
    Reader r(plain);
    r.skip_space();
    bool negative = false;
    if (r.peek() == '-' || r.peek() == '+') {
        negative = r.peek() == '-';
        r.skip();
    }
    r.skip_space();
    // A lone sign ends here too.
    if (r.at_end()) {
        error = "nothing typed";
        return false;
    }
    double sum = 0;
    bool after_feet = false, imperial = false, metric = false;
    for (;;) {
        r.skip_space();
        if (r.at_end()) break;
        // After feet a dash only separates, so 12'-6" is 12 feet plus 6 inches. Anywhere else past
        // the leading sign, a dash makes term fail.
        if (after_feet && r.peek() == '-') {
            r.skip();
            r.skip_space();
        }
        double value = 0;
        Unit unit = Unit::none;
        if (!r.term(value, unit)) {
            error = not_a_length;
            return false;
        }
        // A bare number taken as feet also sets after_feet below, so "12 6" in imperial units is
        // 12 feet 6 inches, 3.81 m.
        if (unit == Unit::none)
            unit = after_feet ? Unit::inches : units == LengthUnits::imperial ? Unit::feet : Unit::metres;
        switch (unit) {
            case Unit::feet: sum += value * 12.0 * metres_per_inch; break;
            case Unit::inches: sum += value * metres_per_inch; break;
            case Unit::millimetres: sum += value / 1000.0; break;
            case Unit::centimetres: sum += value / 100.0; break;
            case Unit::metres:
            case Unit::none: sum += value; break;
        }
        // The unit is settled by now, so bare numbers count as well: in imperial units "5 2 m" is
        // refused as a mix.
        const bool imperial_unit = unit == Unit::feet || unit == Unit::inches;
        imperial = imperial || imperial_unit;
        metric = metric || !imperial_unit;
        after_feet = unit == Unit::feet;
    }
    if (imperial && metric) {
        error = "\"" + std::string(typed) + "\" mixes feet or inches with metres";
        return false;
    }
    // A run of digits too long for a double is no length anyone meant.
    if (!std::isfinite(sum)) {
        error = not_a_length;
        return false;
    }
    // The sign covers the whole sum: -12' 6" is minus 12.5 feet, not minus 12 feet plus 6 inches.
    if (negative) sum = -sum;
    // Minus zero is stored as plain zero. This is the only write to metres, after every refusal.
    metres = sum == 0.0 ? 0.0 : sum;
    return true;
}

}  // namespace vh
