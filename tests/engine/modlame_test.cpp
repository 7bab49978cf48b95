/*
 * Compares LameErrorText with the exact text expected for codes 0 to 5, and expects empty text for
 * the codes tried outside that range.
 */
#include "engine/modgeneral.h"

#include <gtest/gtest.h>

namespace {

TEST(LameErrorText, EveryCodeOfTheTableAndNothingElse)
{
    // 6 and -1 sit just past either end of the table, so an off-by-one bounds check fails here.
    const std::pair<int32_t, const char *> cases[] = {
        {0, "Ni Napake"},
        {1, "Napačen format"},
        {2, "Napačni parametri formata"},
        {3, "Obdelava ni možna"},
        {4, "Napačna obdelava"},
        {5, "Pomnilnik je premali"},
        {6, ""},
        {-1, ""},
        {INT32_MIN, ""},
        {INT32_MAX, ""},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(LameErrorText(code), QString::fromUtf8(text)) << code;
}

} // namespace
