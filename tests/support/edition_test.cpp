// The edition adjustment of the display name on real fixtures.
#include "app/language.hpp"
#include "support/product_identity.hpp"
#include "support/version_info.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>

namespace {

std::wstring fixture(const wchar_t* name) {
  return qvtest::binary_dir() + L"\\tests\\support\\version_fixtures\\" + name + L".exe";
}

// Setup reads the version of an installed program of another edition: each
// file is named by its own SpecialBuild, whichever was asked first.
TEST(EditionFixture, EachFileIsNamedByItsOwnSpecialBuild) {
  SetProductId(kProductId);
  qv::set_language(2);
  qv::version_info plain(fixture(L"vfx_beta"));
  qv::version_info alpine(fixture(L"vfx_alpina"));
  ASSERT_EQ(plain.query(L"SpecialBuild"), L"");
  ASSERT_EQ(plain.product_name(), L"Tavimora 2");
  EXPECT_EQ(plain.display_name(), L"Tavimora 2");
  EXPECT_EQ(alpine.display_name(), L"Tavimora Alpina 2");
  EXPECT_EQ(plain.display_name(), L"Tavimora 2");
  EXPECT_EQ(qv::version_info(fixture(L"vfx_alpina")).display_name(), L"Tavimora Alpina 2");
  qv::set_language(0);
}

TEST(EditionFixture, TheAlpineEditionIsNamedSoInGermanOnly) {
  SetProductId(kProductId);
  qv::version_info info(fixture(L"vfx_alpina"));
  ASSERT_EQ(info.query(L"SpecialBuild"), L"Edition Alpina");
  qv::set_language(2);
  EXPECT_EQ(info.display_name(), L"Tavimora Alpina 2");
  EXPECT_EQ(info.display_text(), L"Tavimora Alpina 2 2.31t");
  EXPECT_EQ(info.product_name(), L"Tavimora 2");
  for (int language : {0, 1, 3}) {
    qv::set_language(language);
    EXPECT_EQ(info.display_name(), L"Tavimora 2") << language;
  }
  // Another product family keeps its name, even in German.
  qv::set_language(2);
  SetProductId(0x0302);
  EXPECT_EQ(info.display_name(), L"Tavimora 2");
  SetProductId(kProductId);
}

}  // namespace
