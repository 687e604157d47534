// The reading of a decimal number as the nearest single, for the text formats the program
// reads (OBJ meshes).
#pragma once

#include <string_view>

namespace platform {

// Reads all of `text` as a decimal number into `value`: an optional '-', digits with an
// optional '.' (at least one digit on either side of it), and an optional exponent ('e' or
// 'E', an optional sign, digits). The result is the single nearest the number, subnormals
// included. Returns false, leaving `value` alone, on anything else (spaces, a '+' in front,
// hexadecimal, "inf", "nan") and on a number too large for a single or so small that it reads
// as zero although it is not.
bool ReadDecimalFloat(std::string_view text, float& value);

}  // namespace platform
