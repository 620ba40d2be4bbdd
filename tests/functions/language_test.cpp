// The mapping between host language codes, language identifiers and user locales.
#include <gtest/gtest.h>

#include "functions/texts.h"

namespace {

TEST(Language, CodesRequestTheirIdentifier) {
  struct Case {
    LONG code;
    WORD language;
  } cases[] = {
      {0, 0x0007},  {1, 0x0009},  {2, 0x0001},  {9, 0x0804},  {10, 0x001A}, {26, 0x0012},
      {31, 0x0016}, {35, 0x0024}, {36, 0x0000}, {37, 0x000A}, {41, 0x0022}, {42, 0x0000},
      {47, 0x0000}, {48, 0x0404}, {49, 0x0000}, {-2, 0x0000}, {0x7FFFFFFF, 0}, {-0x7FFFFFFF - 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageIdOfCode(c.code), c.language) << "code " << c.code;
}

TEST(Language, UserLocalesMapToTheCodeOfTheirPrimaryLanguage) {
  struct Case {
    LANGID locale;
    LONG code;
  } cases[] = {
      {0x0407, 0},   // German (Germany)
      {0x0807, 0},   // German (Switzerland): the primary language decides
      {0x0409, 1},   // English (United States)
      {0x0809, 1},   // English (United Kingdom)
      {0x0401, 2},   // Arabic
      {0x041A, 10},  // Croatian
      {0x0816, 31},  // Portuguese (Portugal)
      {0x0416, 31},  // Portuguese (Brazil)
      {0x0412, 26},  // Korean
      {0x0422, 41},  // Ukrainian
      {0x0804, 9},   // Chinese (PRC): Simplified
      {0x1004, 9},   // Chinese (Singapore): Simplified
      {0x0404, 48},  // Chinese (Taiwan): Traditional
      {0x0C04, 48},  // Chinese (Hong Kong): Traditional
      {0x1404, 48},  // Chinese (Macao): Traditional
      {0x0004, 1},   // Chinese without a region
      {0x0000, 1},   // neutral
      {0x0400, 1},   // process default
      {0x042A, 1},   // Vietnamese: no code
      {0x0439, 1},   // Hindi: no code
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageCodeOfLocale(c.locale), c.code) << std::hex << c.locale;
}

}  // namespace
