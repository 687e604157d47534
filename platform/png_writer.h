// Images of the screen: the exact 320 x 200 frame, one palette entry per DAC register, or a
// picture of it to share at a larger scale.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/vga_palette.h"

namespace platform {

// Writes `pixels` (machine::kVideoBytes colour indices, row 0 first) as an 8-bit indexed PNG
// whose palette holds all 256 DAC registers, each level as Level8(v). The file appears whole
// (a PendingFile). On failure returns false, sets `error`
// to one line, and leaves no file behind.
bool WritePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
              std::string& error);

// The frame as a picture to share: WritePng's exact frame when `outputScale` is 0, otherwise
// ScaleFrame's picture at that scale (output_scale.h), indexed with the DAC as palette where
// the scale keeps indices and 8-bit RGB where it does not. Appears whole, like WritePng's.
bool WriteFramePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
                   int outputScale, std::string& error);

// WriteFramePng's picture into `file`, opened for `path`, and not yet put in place: for a
// name that must not replace a file (a screenshot's), put with PendingFile::CommitNewAs.
bool EncodeFramePng(PendingFile& file, const std::string& path, const uint8_t* pixels,
                    const DacTable& dac, int outputScale, std::string& error);

}  // namespace platform
