// The quality table of the encoder: a preset number of the settings record
// to lame's quality setting (0 slowest and best .. 9 fastest). A preset only
// chooses how hard lame searches, never the bitrate; a number outside the
// table gets lame's own default.
#pragma once

#include <cstdint>

int lameQualityForPreset(int32_t preset);
