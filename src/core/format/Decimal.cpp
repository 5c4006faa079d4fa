#include "core/format/Decimal.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace tw {
namespace {

// The double's exact value in fixed notation: a double has at most 1074
// binary fraction digits, hence at most 1074 decimal ones.
std::string exactDigits(double value) {
    std::vector<char> buffer(1500);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 1074);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

QString formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    const bool negative = std::signbit(value);
    std::string digits = exactDigits(std::fabs(value));
    const auto point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    fraction.resize(std::max<std::size_t>(fraction.size(), static_cast<std::size_t>(decimals) + 1), '0');
    // Ties away from zero: anything from half a unit up rounds the magnitude up.
    const bool up = fraction[static_cast<std::size_t>(decimals)] >= '5';
    std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
    if (up) {
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[static_cast<std::size_t>(i)] == '9') {
                kept[static_cast<std::size_t>(i)] = '0';
            } else {
                ++kept[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) kept.insert(kept.begin(), '1');
    }
    const std::size_t wholeSize = kept.size() - static_cast<std::size_t>(decimals);
    std::string text = kept.substr(0, wholeSize);
    if (decimals > 0) text += "." + kept.substr(wholeSize);
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    if (negative && !zero) text.insert(text.begin(), '-');
    return QString::fromStdString(text);
}

} // namespace tw
