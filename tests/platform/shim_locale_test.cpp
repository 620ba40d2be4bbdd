// win32shim only: the code pages and the user locale follow the POSIX locale variables,
// and the WIN32SHIM_ACP / WIN32SHIM_LCID overrides.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/win32.h"

namespace {

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // saved_ is filled in this order and TearDown pairs the two by index, so the list fixes which
  // value goes back to which variable.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG", "WIN32SHIM_ACP", "WIN32SHIM_LCID"};
  // Unsetting all five first keeps the locale of the machine that runs the tests out of the
  // results.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // The flag separates a variable that was unset from one that was set but empty, which the
      // string alone could not show.
      saved_.push_back(value ? std::make_pair(true, std::string(value)) : std::make_pair(false, std::string()));
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) setenv(kNames[i], saved_[i].second.c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  std::vector<std::pair<bool, std::string>> saved_;
};

// One value for LC_ALL and what it must yield: the ANSI page, the OEM page and the locale id.
struct LocaleCase {
  const char* value;
  UINT ansi, oem;
  LCID lcid;
};

TEST_F(LocaleEnvironment, LocaleNamesGiveCodePagesAndLocale) {
  // The encoding suffix does not change the pages: de_DE.UTF-8 still gives 1252 and 850. A
  // modifier can: sr_RS gives 1251 and 855, sr_RS@latin gives 1250 and 852, while de_DE@euro
  // equals de_DE. The unknown xx_YY gives the same results as C.
  const LocaleCase cases[] = {
      {"C", 1252, 437, 0x0409},           {"POSIX", 1252, 437, 0x0409},        {"C.UTF-8", 1252, 437, 0x0409},
      {"en_US.UTF-8", 1252, 437, 0x0409}, {"en_GB.UTF-8", 1252, 850, 0x0809},  {"de_DE.UTF-8", 1252, 850, 0x0407},
      {"de_AT", 1252, 850, 0x0C07},       {"de_DE@euro", 1252, 850, 0x0407},   {"fr_FR.UTF-8", 1252, 850, 0x040C},
      {"fr_CA", 1252, 850, 0x0C0C},       {"es_ES.UTF-8", 1252, 850, 0x0C0A},  {"es_MX", 1252, 850, 0x080A},
      {"it_IT", 1252, 850, 0x0410},       {"pt_BR", 1252, 850, 0x0416},        {"pt_PT", 1252, 850, 0x0816},
      {"nl_NL", 1252, 850, 0x0413},       {"sv_SE", 1252, 850, 0x041D},        {"ja_JP.UTF-8", 932, 932, 0x0411},
      {"ja", 932, 932, 0x0411},           {"zh_CN.UTF-8", 936, 936, 0x0804},   {"zh_SG", 936, 936, 0x1004},
      {"zh_TW.UTF-8", 950, 950, 0x0404},  {"zh_HK", 950, 950, 0x0C04},         {"ko_KR.UTF-8", 949, 949, 0x0412},
      {"ru_RU.UTF-8", 1251, 866, 0x0419}, {"uk_UA", 1251, 866, 0x0422},        {"bg_BG", 1251, 866, 0x0402},
      {"sr_RS", 1251, 855, 0x281A},       {"sr_RS@latin", 1250, 852, 0x241A},  {"cs_CZ", 1250, 852, 0x0405},
      {"pl_PL.UTF-8", 1250, 852, 0x0415}, {"hu_HU", 1250, 852, 0x040E},        {"hr_HR", 1250, 852, 0x041A},
      {"el_GR.UTF-8", 1253, 737, 0x0408}, {"tr_TR.UTF-8", 1254, 857, 0x041F},  {"he_IL", 1255, 862, 0x040D},
      {"ar_EG", 1256, 720, 0x0C01},       {"lt_LT", 1257, 775, 0x0427},        {"vi_VN", 1258, 1258, 0x042A},
      {"th_TH", 874, 874, 0x041E},        {"xx_YY", 1252, 437, 0x0409},
  };
  for (const LocaleCase& c : cases) {
    // The variable changes within one process, so the calls must read it again each time; a cached
    // first answer would fail from the first row that differs.
    setenv("LC_ALL", c.value, 1);
    EXPECT_EQ(GetACP(), c.ansi) << c.value;
    EXPECT_EQ(GetOEMCP(), c.oem) << c.value;
    EXPECT_EQ(GetUserDefaultLCID(), c.lcid) << c.value;
    EXPECT_EQ(GetUserDefaultLangID(), LANGIDFROMLCID(c.lcid)) << c.value;
  }
}

TEST_F(LocaleEnvironment, VariablesAreReadInPosixOrder) {
  EXPECT_EQ(GetACP(), 1252u) << "nothing set";
  // The variables are added from the weakest to the strongest, each with a different code page, so
  // each step shows the newer one taking over.
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(GetACP(), 1251u);
  setenv("LC_CTYPE", "ja_JP.UTF-8", 1);
  EXPECT_EQ(GetACP(), 932u) << "LC_CTYPE before LANG";
  setenv("LC_ALL", "el_GR.UTF-8", 1);
  EXPECT_EQ(GetACP(), 1253u) << "LC_ALL before LC_CTYPE";
  setenv("LC_ALL", "", 1);
  EXPECT_EQ(GetACP(), 932u) << "an empty variable counts as unset";
}

TEST_F(LocaleEnvironment, OverridesWin) {
  // Alone this would give 1252 and 0x0407, so the values expected below can only come from the
  // overrides.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("WIN32SHIM_ACP", "932", 1);
  // The locale override is read as hexadecimal with or without 0x, while the code page override is
  // decimal.
  setenv("WIN32SHIM_LCID", "0411", 1);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
  CPINFO info;
  // CP_ACP must resolve to the overridden page: 932 uses up to two bytes per character and has
  // 0x81 as a lead byte, which 1252 does not.
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  setenv("WIN32SHIM_ACP", "not a number", 1);
  setenv("WIN32SHIM_LCID", "0x0c07", 1);
  // The page falls back to the one LC_ALL gives for de_DE, while the locale override, which is
  // readable, still applies.
  EXPECT_EQ(GetACP(), 1252u) << "an unreadable override is ignored";
  EXPECT_EQ(GetUserDefaultLCID(), 0x0C07u);
}

}  // namespace
