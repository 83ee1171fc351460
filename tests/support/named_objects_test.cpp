// The application identifier and the two global kernel objects, observed
// from other processes: this program carries the product's version
// resource and the common-controls 6.0 manifest, so the support library's
// start-up runs here as it does in setup.exe.
#include "support/app_identity.hpp"
#include "support/handle.hpp"
#include "tests/common/test_support.hpp"
#include "tests/support/holder_client.hpp"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <algorithm>
#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using qvtest::kInstallerMutexName;
using qvtest::kInstallerSemaphoreName;
using qvtest::object_holder;
using qvtest::probe_mutex;

std::wstring installer_lock_name() { return qv::application_id() + qv::kInstanceLockSuffix; }

// A name of this test's own, for objects no other program uses.
std::wstring own_name(const wchar_t* what) {
  return L"QvTest." + std::wstring(what) + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         std::to_wstring(::GetTickCount());
}

class InstallerObjects : public ::testing::Test {
protected:
  static void SetUpTestSuite() { qv::startup(); }
};

TEST_F(InstallerObjects, IdentifierIsTheApplicationIdOfTheOwnVersionResource) {
  EXPECT_EQ(qv::application_id(), L"Tavimora2");
  EXPECT_EQ(L"Global\\" + installer_lock_name(), kInstallerMutexName);
}

TEST_F(InstallerObjects, StartupAddedThisProcessesUnitToTheInstallerSemaphore) {
  qv::unique_handle semaphore(::OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, kInstallerSemaphoreName));
  ASSERT_TRUE(semaphore) << "the semaphore is not named " << qvtest::narrow(kInstallerSemaphoreName);
  EXPECT_EQ(qv::running_instances().held(), 1);
  // Alone, the count is this program's own unit, and asking does not change it.
  EXPECT_EQ(qv::running_instances().count(), 1u);
  EXPECT_EQ(qv::running_instances().count(), 1u);
  LONG previous = -1;
  ASSERT_TRUE(::ReleaseSemaphore(semaphore.get(), 1, &previous));
  ::WaitForSingleObject(semaphore.get(), 0);
  EXPECT_EQ(previous, 1);
}

TEST_F(InstallerObjects, ARunningProductCountsAsASecondProgramUntilItEnds) {
  {
    object_holder product(L"semaphore", kInstallerSemaphoreName);
    ASSERT_TRUE(product.holding());
    EXPECT_EQ(qv::running_instances().count(), 2u);
    EXPECT_EQ(qv::running_instances().count(), 2u);
    EXPECT_EQ(product.stop(), 0);
  }
  EXPECT_EQ(qv::running_instances().count(), 1u);
}

TEST_F(InstallerObjects, ASecondInstallerCannotTakeTheLockAndDoesNotWait) {
  object_holder first(L"mutex", kInstallerMutexName);
  ASSERT_TRUE(first.holding());
  qv::named_mutex lock(installer_lock_name(), false, true);
  ASSERT_NE(lock.handle(), nullptr);
  EXPECT_FALSE(lock.owned());
  DWORD start = ::GetTickCount();
  EXPECT_FALSE(lock.try_lock());
  EXPECT_LT(::GetTickCount() - start, 1000u);
  EXPECT_FALSE(lock.owned());

  // Once the first one has gone, the lock is ours, and other processes see it held.
  EXPECT_EQ(first.stop(), 0);
  EXPECT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.owned());
  EXPECT_EQ(probe_mutex(kInstallerMutexName), 1);
}

TEST_F(InstallerObjects, DestroyingAnOwnedLockReleasesIt) {
  // A second handle keeps the mutex in existence after the lock is gone.
  qv::named_mutex keeper(installer_lock_name(), false, true);
  {
    qv::named_mutex lock(installer_lock_name(), false, true);
    ASSERT_TRUE(lock.try_lock());
    EXPECT_EQ(probe_mutex(kInstallerMutexName), 1);
  }
  EXPECT_EQ(probe_mutex(kInstallerMutexName), 0);
}

TEST_F(InstallerObjects, AnAbandonedLockCountsAsAcquired) {
  qv::named_mutex lock(installer_lock_name(), false, true);
  {
    object_holder crashed(L"abandon", kInstallerMutexName);
    ASSERT_TRUE(crashed.holding());
    crashed.stop();  // it has ended without releasing the mutex
  }
  EXPECT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.owned());
  EXPECT_EQ(probe_mutex(kInstallerMutexName), 1);
}

TEST_F(InstallerObjects, DestructionAfterUnlockDoesNotReleaseAgain) {
  // The thread holds the mutex twice (two objects); the second object gives
  // its hold back with unlock. Were its destructor to release once more, the
  // first object's hold would be gone too.
  qv::named_mutex first(installer_lock_name(), false, true);
  ASSERT_TRUE(first.try_lock());
  {
    qv::named_mutex second(installer_lock_name(), false, true);
    ASSERT_TRUE(second.try_lock());
    second.unlock();
    EXPECT_FALSE(second.owned());
  }
  EXPECT_EQ(probe_mutex(kInstallerMutexName), 1);
  first.unlock();
  EXPECT_EQ(probe_mutex(kInstallerMutexName), 0);
}

TEST_F(InstallerObjects, InitialOwnershipOfAnExistingLockWaitsForItsOwner) {
  object_holder first(L"mutex", kInstallerMutexName);
  ASSERT_TRUE(first.holding());
  std::atomic<bool> owned{false}, released{false}, created_after_release{false};
  qv::unique_handle created(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread creator([&] {
    std::unique_ptr<qv::named_mutex> lock = std::make_unique<qv::named_mutex>(installer_lock_name(), true, true);
    created_after_release = released.load();
    owned = lock->owned();
    // The mutex belongs to this thread: release it from here.
    lock.reset();
    ::SetEvent(created.get());
  });
  // The creation is still waiting for the other owner a while later.
  const DWORD early = ::WaitForSingleObject(created.get(), 400);
  EXPECT_EQ(early, static_cast<DWORD>(WAIT_TIMEOUT)) << "the creation did not wait for the other owner";
  released = true;
  EXPECT_EQ(first.stop(), 0);
  creator.join();
  EXPECT_TRUE(owned);
  EXPECT_TRUE(created_after_release) << "the creation returned before the other owner let go";
}

TEST(GlobalObjects, CreationKeepsTheLastErrorOfTheCreatingCall) {
  std::wstring name = own_name(L"mutex");
  qv::unique_handle first(qv::create_global_mutex(false, name));
  ASSERT_TRUE(first);
  EXPECT_EQ(::GetLastError(), 0u);
  qv::unique_handle second(qv::create_global_mutex(false, name));
  ASSERT_TRUE(second);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  std::wstring semaphore_name = own_name(L"semaphore");
  qv::unique_handle s1(qv::create_global_semaphore(0, 10, semaphore_name));
  ASSERT_TRUE(s1);
  qv::unique_handle s2(qv::create_global_semaphore(0, 10, semaphore_name));
  ASSERT_TRUE(s2);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

// One entry of a kernel object's access list, its identifier as text.
struct entry {
  int type;
  int flags;
  DWORD mask;
  std::string who;
  bool operator<(const entry& o) const { return who < o.who; }
  bool operator==(const entry& o) const {
    return type == o.type && flags == o.flags && mask == o.mask && who == o.who;
  }
};

void PrintTo(const entry& e, std::ostream* out) {
  *out << "{type " << e.type << ", flags " << e.flags << ", mask 0x" << std::hex << e.mask << std::dec << ", "
       << e.who << "}";
}

// The access list of the object `name` as GetSecurityInfo reads it back
// through a handle of its own, sorted by identifier.
template <typename Open>
std::vector<entry> object_entries(Open open, const std::wstring& name) {
  std::vector<entry> out;
  qv::unique_handle object(open(READ_CONTROL, FALSE, name.c_str()));
  if (!object) return out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(object.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &sd) != ERROR_SUCCESS)
    return out;
  qv::local_memory<void> held(sd);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) break;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    std::string who = "?";
    if (::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) {
      who = qvtest::narrow(text);
      ::LocalFree(text);
    }
    out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask, who});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Other users may only wait for the mutex (and release it once theirs), or
// wait for the semaphore and add and take back a unit; Administrators and
// SYSTEM have all access. Nothing is inherited, the handle neither.
TEST(GlobalObjects, OthersMayOnlySynchroniseAdministratorsAndSystemHaveAllAccess) {
  const std::wstring mutex_name = own_name(L"dacl-mutex"), semaphore_name = own_name(L"dacl-semaphore");
  qv::unique_handle mutex(qv::create_global_mutex(false, mutex_name));
  qv::unique_handle semaphore(qv::create_global_semaphore(0, 0x7FFFFFFF, semaphore_name));
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(semaphore);

  const int allowed = ACCESS_ALLOWED_ACE_TYPE;
  const std::vector<entry> mutex_expected = {{allowed, 0, SYNCHRONIZE, "S-1-1-0"},
                                             {allowed, 0, MUTEX_ALL_ACCESS, "S-1-5-18"},
                                             {allowed, 0, MUTEX_ALL_ACCESS, "S-1-5-32-544"}};
  const std::vector<entry> semaphore_expected = {{allowed, 0, SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, "S-1-1-0"},
                                                 {allowed, 0, SEMAPHORE_ALL_ACCESS, "S-1-5-18"},
                                                 {allowed, 0, SEMAPHORE_ALL_ACCESS, "S-1-5-32-544"}};
  EXPECT_EQ(object_entries(::OpenMutexW, L"Global\\" + mutex_name), mutex_expected);
  EXPECT_EQ(object_entries(::OpenSemaphoreW, L"Global\\" + semaphore_name), semaphore_expected);

  for (HANDLE h : {mutex.get(), semaphore.get()}) {
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(h, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  }
}

// The rights the list gives everyone are enough for what the programs do
// with the objects' handles: take and give back the mutex, count with the
// semaphore, and give a unit back.
TEST(GlobalObjects, EveryonesRightsAreEnoughToLockAndToCount) {
  const std::wstring mutex_name = own_name(L"rights-mutex"), semaphore_name = own_name(L"rights-semaphore");
  qv::unique_handle creator(qv::create_global_mutex(false, mutex_name));
  qv::unique_handle counter(qv::create_global_semaphore(0, 0x7FFFFFFF, semaphore_name));
  ASSERT_TRUE(creator && counter);

  qv::unique_handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + mutex_name).c_str()));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(::WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(::ReleaseMutex(mutex.get()));

  qv::unique_handle semaphore(
      ::OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, (L"Global\\" + semaphore_name).c_str()));
  ASSERT_TRUE(semaphore);
  LONG previous = -1;
  EXPECT_TRUE(::ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(::WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);

  // The creators' own handles do the same.
  EXPECT_EQ(::WaitForSingleObject(creator.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(::ReleaseMutex(creator.get()));
  EXPECT_TRUE(::ReleaseSemaphore(counter.get(), 1, &previous));
  EXPECT_EQ(::WaitForSingleObject(counter.get(), 0), WAIT_OBJECT_0);
}

TEST(GlobalObjects, ACounterHoldsOneUnitPerObjectAndGivesItBack) {
  std::wstring name = own_name(L"counter");
  qv::instance_counter mine(name);
  EXPECT_EQ(mine.held(), 1);
  EXPECT_EQ(mine.count(), 1u);
  {
    qv::instance_counter other(name);
    EXPECT_EQ(mine.count(), 2u);
  }
  EXPECT_EQ(mine.count(), 1u);
}

TEST(GlobalObjects, ObjectsThatCannotBeCreatedAreNeitherLockedNorCounted) {
  // A path below a directory that does not exist in the object namespace.
  std::wstring bad = L"NoSuchDirectory." + own_name(L"x") + L"\\object";
  qv::named_mutex lock(bad, false, true);
  if (lock.handle()) GTEST_SKIP() << "this system created an object under a missing directory";
  EXPECT_FALSE(lock.try_lock());
  EXPECT_FALSE(lock.owned());
  qv::instance_counter counter(bad);
  EXPECT_EQ(counter.handle(), nullptr);
  EXPECT_EQ(counter.held(), 0);
  EXPECT_EQ(counter.count(), 0u);
}

TEST(ApplicationId, FallsBackToProductNameThenToTheFileName) {
  struct row {
    const wchar_t* application_id;
    const wchar_t* product_name;
    const wchar_t* executable;
    const wchar_t* expected;
  };
  const row rows[] = {
      {L"Tavimora2", L"Tavimora 2", L"C:\\Setup\\setup.exe", L"Tavimora2"},
      {L"", L"Tavimora 2", L"C:\\Setup\\setup.exe", L"Tavimora 2"},
      {L"", L"", L"C:\\Setup\\setup.exe", L"setup"},
      {L"", L"", L"C:\\dotted.folder\\setup", L"setup"},
      {L"", L"", L"C:\\Setup\\setup.1.exe", L"setup.1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(qvtest::narrow(r.executable));
    EXPECT_EQ(qv::choose_application_id(r.application_id, r.product_name, r.executable), r.expected);
  }
}

// Real programs whose version resource lacks the identifier: the probe
// writes the identifier its own start-up computed.
std::wstring identifier_of(const std::wstring& program) {
  std::wstring out = qvtest::scratch_folder(L"identity") + L"\\id.txt";
  long code = qvtest::run_process(qvtest::quote(program) + L" " + qvtest::quote(out), 60000);
  if (code != 0) return L"<exit code " + std::to_wstring(code) + L">";
  return qvtest::widen(qvtest::read_file(out));
}

TEST(ApplicationId, AProgramWithoutApplicationIdIsNamedByItsProductName) {
  EXPECT_EQ(identifier_of(qvtest::binary_dir() + L"\\tests\\support\\product_name_probe.exe"), L"Probe Product");
}

TEST(ApplicationId, AProgramWithNeitherIsNamedByItsFileName) {
  EXPECT_EQ(identifier_of(qvtest::binary_dir() + L"\\tests\\support\\noid\\setup.exe"), L"setup");
}

}  // namespace
