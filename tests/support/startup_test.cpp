// The process start-up of setup.exe as it really runs: this program links
// app/startup.cpp with its static objects (the DLL search, processor check,
// process locale, support library start-up, default hooks, the application
// object) and looks at what they left behind when main runs.
#include "app/install_app.hpp"
#include "support/product_identity.hpp"
#include "app/startup_trace.hpp"
#include "support/process_locale.hpp"
#include "support/app_identity.hpp"
#include "support/message_box.hpp"
#include "tests/support/holder_client.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <locale>

namespace {

TEST(Startup, StaticObjectsRanInTheirFixedOrder) {
  const std::vector<std::wstring> expected = {L"dll search", L"processor", L"locale",
                                              L"support",    L"hooks",     L"application"};
  EXPECT_EQ(StartupTrace(), expected);
}

// After start-up a library loaded by its bare name is looked for in the
// system folder only: a DLL beside the program is not found, one of the
// system folder still is.
TEST(Startup, LibrariesAreNoLongerLookedForInTheProgramsFolder) {
  wchar_t own[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  std::wstring folder(own, n);
  folder.erase(folder.find_last_of(L'\\'));
  const std::wstring name = L"qv_beside_program_" + std::to_wstring(::GetCurrentProcessId()) + L".dll";
  const std::wstring beside = folder + L"\\" + name;
  ASSERT_TRUE(::CopyFileW((qvtest::binary_dir() + L"\\tests\\e2e\\qv_dll_probe.dll").c_str(), beside.c_str(), FALSE));

  HMODULE planted = ::LoadLibraryW(name.c_str());
  const DWORD error = ::GetLastError();
  if (planted) ::FreeLibrary(planted);
  HMODULE system = ::LoadLibraryW(L"version.dll");
  if (system) ::FreeLibrary(system);
  ::DeleteFileW(beside.c_str());
  ::DeleteFileW((beside + L".loaded").c_str());

  EXPECT_EQ(planted, nullptr) << "the DLL beside the program was loaded";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_NE(system, nullptr);
}

TEST(Startup, TheProcessLocaleIsInstalled) {
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
  EXPECT_NE(dynamic_cast<const qv::windows_ctype*>(&ctype), nullptr);
  EXPECT_FALSE(std::locale() == std::locale::classic());
}

TEST(Startup, TheSupportLibraryStartedWithTheProductsIdentifier) {
  EXPECT_EQ(qv::application_id(), L"Tavimora2");
  EXPECT_EQ(qv::running_instances().held(), 1);
  EXPECT_EQ(qv::running_instances().count(), 1u);
}

TEST(Startup, TheHooksHaveTheirDefaultsAndTheApplicationsIcon) {
  qv::message_box_hooks& hooks = qv::get_message_box_hooks();
  ASSERT_TRUE(hooks.title && hooks.owner && hooks.enable_modeless && hooks.icon);
  // Before InitInstance the title is the executable's name without extension.
  EXPECT_EQ(hooks.title(), L"app_startup_test");
  EXPECT_NE(hooks.icon(), nullptr);
  EXPECT_EQ(hooks.icon(), GetInstallApp().m_hIcon.get());
  // No window exists: no owner and nothing to re-enable.
  EXPECT_EQ(hooks.owner(), std::make_pair(HWND(nullptr), HWND(nullptr)));
}

TEST(Startup, TheApplicationObjectHoldsEmptySettingsAndAnUnownedLock) {
  CInstallApp& app = GetInstallApp();
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(GetProductId(), 258u);
  EXPECT_EQ(app.m_nEarlierState, EarlierState::None);
  EXPECT_TRUE(app.m_strEarlierVersion.empty());
  EXPECT_TRUE(app.m_strInstallFolder.empty());
  EXPECT_TRUE(app.m_strMenuFolder.empty());
  EXPECT_TRUE(app.m_strTempFolder.empty());
  EXPECT_FALSE(app.m_bMenuShortcut);
  EXPECT_FALSE(app.m_bDesktopShortcut);
  EXPECT_FALSE(app.m_bAdvanced);
  EXPECT_FALSE(app.m_bInstalled);
  EXPECT_EQ(app.m_nEarlierVersion, 0u);
  std::wstring version = L"untouched";
  EXPECT_EQ(app.GetEarlierState(&version), EarlierState::None);
  EXPECT_EQ(version, L"untouched");

  // The lock was named with the identifier, so the start-up ran before it.
  ASSERT_NE(app.m_instanceLock.handle(), nullptr);
  EXPECT_FALSE(app.m_instanceLock.owned());
  EXPECT_EQ(qvtest::probe_mutex(qvtest::kInstallerMutexName), 0);
}

}  // namespace
