// The read offset correction of each drive, in sample pairs, kept in the
// settings store ("My own Program", group "Startup options") under the
// key "readoffset." followed by the drive's identification text, percent-
// encoded so that no character of it can split the key into groups. A drive
// with no value, or a value that is not a whole number within +-99,999,
// reads as 0. Disc images are exact: their callers use 0 and store nothing.
#pragma once

#include <QString>

#include <cstdint>

int32_t storedReadOffset(const QString &idText);
void storeReadOffset(const QString &idText, int32_t offset);
