// Language code -1 without a settings key: the user locale decides. Built once per
// locale; TBX_LOCALE_CODE is the host language code that the locale of the run stands for
// (LC_ALL set by the test registration), TBX_LOCALE_PRIMARY its primary language and
// TBX_LOCALE_SUITE the test suite's name.
#include <gtest/gtest.h>

#include "tests/functions/texts_host.h"

namespace {

using namespace tbxtest;

class TBX_LOCALE_SUITE : public TextsTest {};

TEST_F(TBX_LOCALE_SUITE, WithoutSettingsTheUserLocaleDecides) {
  ASSERT_EQ(PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())), TBX_LOCALE_PRIMARY)
      << "the test does not run in the locale it was registered for";
  RemoveLanguageSetting();
  std::vector<Wide> fromLocale = HostTexts(tbx::LanguageFromSettings);
  std::vector<Wide> expected = HostTexts(TBX_LOCALE_CODE);
  bool stored = TBX_LOCALE_CODE != 26;  // Korean has no texts
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Utf8Of(fromLocale[i]), Utf8Of(expected[i])) << "text " << kTextIds[i];
    EXPECT_EQ(fromLocale[i].empty(), !stored) << "text " << kTextIds[i];
  }
}

}  // namespace
