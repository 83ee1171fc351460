// The security layer: well-known identifiers, the access-list builder on
// lists made in memory with the system's own functions, the control bits,
// the administrator test, token privileges, and what Wine can show of the
// grant on real files (it does not keep file access lists).
#include "support/errors.hpp"
#include "support/security.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Builds a well-known SID into a buffer of SECURITY_MAX_SID_SIZE bytes, the largest a SID can be,
// so any type fits. The domain is null, so only types that need no domain are asked for. The
// pointer from get points into the vector and lives only as long as this object.
struct well_known {
  std::vector<BYTE> bytes;
  explicit well_known(WELL_KNOWN_SID_TYPE type) : bytes(SECURITY_MAX_SID_SIZE) {
    DWORD size = static_cast<DWORD>(bytes.size());
    ::CreateWellKnownSid(type, nullptr, bytes.data(), &size);
  }
  PSID get() { return bytes.data(); }
};

// An access list made with the system's functions from a table of entries.
struct ace_spec {
  // Only the allowed and denied types are handled: make_acl sends every other type to
  // AddAccessDeniedAceEx.
  BYTE type;  // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
  BYTE flags;
  DWORD mask;
  PSID who;
};
// The buffer is a vector of 32-bit words rather than bytes so the list starts DWORD-aligned, as
// access lists must. EXPECT is used instead of ASSERT because gtest's fatal assertions work only
// in functions returning void. 1024 bytes holds the 20-entry table of
// AFullListLeavesRoomForTheNewEntryExactly: 8 header bytes plus 20 entries of 20 bytes each is
// 408.
std::vector<std::uint32_t> make_acl(const std::vector<ace_spec>& entries) {
  std::vector<std::uint32_t> buffer(1024 / 4);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  EXPECT_TRUE(::InitializeAcl(acl, 1024, ACL_REVISION));
  for (const ace_spec& e : entries) {
    // Inheritance flags pass through untouched, so a table can plant entries that look inherited
    // without any parent.
    BOOL ok = e.type == ACCESS_ALLOWED_ACE_TYPE ? ::AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.mask, e.who)
                                                : ::AddAccessDeniedAceEx(acl, ACL_REVISION, e.flags, e.mask, e.who);
    EXPECT_TRUE(ok);
  }
  return buffer;
}

struct ace_seen {
  BYTE type, flags;
  DWORD mask;
  std::vector<BYTE> who;
};
// Reads every entry through the ACCESS_ALLOWED_ACE layout, which the denied type shares (header,
// mask, SID). It copies each SID's bytes so tests can compare them with EXPECT_EQ on vectors. A
// GetAce failure stops the loop early, and the size assertions then catch the short list.
std::vector<ace_seen> entries_of(PACL acl) {
  std::vector<ace_seen> out;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) break;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID who = &allowed->SidStart;
    auto* bytes = static_cast<BYTE*>(who);
    out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                   std::vector<BYTE>(bytes, bytes + ::GetLengthSid(who))});
  }
  return out;
}

// Copies exactly GetLengthSid bytes, which is the same form entries_of stores, so the two compare
// directly.
std::vector<BYTE> bytes_of(PSID sid) {
  auto* b = static_cast<BYTE*>(sid);
  return std::vector<BYTE>(b, b + ::GetLengthSid(sid));
}

class AccessList : public ::testing::Test {
protected:
  well_known users{WinBuiltinUsersSid}, everyone{WinWorldSid}, admins{WinBuiltinAdministratorsSid},
      system{WinLocalSystemSid}, creator{WinCreatorOwnerSid};
};

// Traced: the explicit Users entry and the inherited one are both removed. The new entry goes
// after the last explicit entry, which is the Administrators deny, and before the first inherited
// one. 6 - 2 + 1 gives the 5 entries checked, and the others keep their order.
TEST_F(AccessList, UsersEntriesAreReplacedByOneAfterTheExplicitAndBeforeTheInherited) {
  std::vector<std::uint32_t> existing = make_acl({
      {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, everyone.get()},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, users.get()},  // replaced
      {ACCESS_DENIED_ACE_TYPE, 0, DELETE, admins.get()},
      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE | OBJECT_INHERIT_ACE, FILE_ALL_ACCESS, system.get()},
      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_GENERIC_EXECUTE, users.get()},  // dropped
      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, GENERIC_ALL, creator.get()},
  });
  std::vector<std::uint32_t> built =
      qv::build_users_acl(reinterpret_cast<PACL>(existing.data()), users.get(), 0x1F01FF, 3);
  auto* acl = reinterpret_cast<PACL>(built.data());
  ASSERT_TRUE(::IsValidAcl(acl));
  std::vector<ace_seen> seen = entries_of(acl);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].who, bytes_of(everyone.get()));
  EXPECT_EQ(seen[1].who, bytes_of(admins.get()));
  EXPECT_EQ(seen[1].type, ACCESS_DENIED_ACE_TYPE);
  EXPECT_EQ(seen[1].mask, static_cast<DWORD>(DELETE));
  EXPECT_EQ(seen[2].who, bytes_of(users.get()));
  EXPECT_EQ(seen[2].type, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(seen[2].mask, 0x1F01FFu);
  // The mask and flags come back exactly as passed, so build_users_acl does not adjust them.
  EXPECT_EQ(seen[2].flags, 3);
  EXPECT_EQ(seen[3].who, bytes_of(system.get()));
  EXPECT_EQ(seen[3].flags, INHERITED_ACE | OBJECT_INHERIT_ACE);
  EXPECT_EQ(seen[4].who, bytes_of(creator.get()));
  int users_entries = 0;
  for (const ace_seen& s : seen) users_entries += s.who == bytes_of(users.get());
  EXPECT_EQ(users_entries, 1);
}

// An inherited entry comes first here, so the new entry is placed before it, at the front. The
// explicit Everyone entry that already sat after the inherited one is not moved ahead of it.
TEST_F(AccessList, ExplicitEntriesAfterAnInheritedOneStayAfterIt) {
  std::vector<std::uint32_t> existing = make_acl({
      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, GENERIC_READ, system.get()},
      {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, everyone.get()},
  });
  std::vector<std::uint32_t> built =
      qv::build_users_acl(reinterpret_cast<PACL>(existing.data()), users.get(), 0x13019F, 0);
  std::vector<ace_seen> seen = entries_of(reinterpret_cast<PACL>(built.data()));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].who, bytes_of(users.get()));
  EXPECT_EQ(seen[0].mask, 0x13019Fu);
  EXPECT_EQ(seen[0].flags, 0);
  EXPECT_EQ(seen[1].who, bytes_of(system.get()));
  EXPECT_EQ(seen[2].who, bytes_of(everyone.get()));
}

TEST_F(AccessList, ANullOrEmptyListBecomesTheUsersEntryAlone) {
  std::vector<std::uint32_t> empty = make_acl({});
  std::vector<std::uint32_t> only_users = make_acl({{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, users.get()}});
  // Covers three inputs: no list, a list with no entries, and a list whose only entry is for
  // Users. The old GENERIC_ALL entry for Users does not survive, and only the new mask is kept.
  for (PACL existing : {PACL(nullptr), reinterpret_cast<PACL>(empty.data()), reinterpret_cast<PACL>(only_users.data())}) {
    std::vector<std::uint32_t> built = qv::build_users_acl(existing, users.get(), 0x13019F, 0);
    auto* acl = reinterpret_cast<PACL>(built.data());
    ASSERT_TRUE(::IsValidAcl(acl));
    std::vector<ace_seen> seen = entries_of(acl);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].who, bytes_of(users.get()));
    EXPECT_EQ(seen[0].mask, 0x13019Fu);
    EXPECT_EQ(seen[0].type, ACCESS_ALLOWED_ACE_TYPE);
  }
}

// Twenty distinct masks keep every Everyone entry separate, so 20 + 1 entries must come out.
TEST_F(AccessList, AFullListLeavesRoomForTheNewEntryExactly) {
  // Many entries: the new list is sized from the old one's bytes in use.
  std::vector<ace_spec> many;
  for (int i = 0; i < 20; ++i) many.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, DWORD(i + 1), everyone.get()});
  std::vector<std::uint32_t> existing = make_acl(many);
  std::vector<std::uint32_t> built =
      qv::build_users_acl(reinterpret_cast<PACL>(existing.data()), users.get(), 0x1F01FF, 3);
  auto* acl = reinterpret_cast<PACL>(built.data());
  ASSERT_TRUE(::IsValidAcl(acl));
  EXPECT_EQ(entries_of(acl).size(), 21u);
  // The size in the list's header must not claim more bytes than the vector returned actually
  // holds.
  EXPECT_LE(acl->AclSize, built.size() * 4);
}

TEST(ControlBits, AutoInheritedWinsOverProtected) {
  struct row {
    SECURITY_DESCRIPTOR_CONTROL existing, expected;
  };
  // Rows show that PROTECTED alone is kept, and that AUTO_INHERITED gives the same result with or
  // without PROTECTED. The present, self-relative and inherit-request bits alone give nothing.
  const row rows[] = {
      {SE_DACL_PROTECTED, SE_DACL_PROTECTED},
      {SE_DACL_AUTO_INHERITED, 0x0500},
      {SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED, 0x0500},
      {0, 0},
      {SE_DACL_AUTO_INHERIT_REQ | SE_DACL_PRESENT | SE_SELF_RELATIVE, 0},
  };
  // The failing input is printed in hex so the bit pattern can be read.
  for (const row& r : rows) EXPECT_EQ(qv::granted_control_bits(r.existing), r.expected) << std::hex << r.existing;
}

TEST(WellKnownSids, TheThreeIdentifiers) {
  struct row {
    qv::well_known_sid which;
    WELL_KNOWN_SID_TYPE type;
  };
  // Each row pairs a qv identifier with the system's own type. EqualSid and the length check
  // together require the same bytes, not just an equal prefix.
  for (const row& r : {row{qv::well_known_sid::everyone, WinWorldSid},
                       row{qv::well_known_sid::administrators, WinBuiltinAdministratorsSid},
                       row{qv::well_known_sid::users, WinBuiltinUsersSid},
                       row{qv::well_known_sid::local_system, WinLocalSystemSid}}) {
    qv::sid built(r.which);
    well_known expected(r.type);
    EXPECT_TRUE(::EqualSid(built.get(), expected.get())) << static_cast<int>(r.which);
    EXPECT_EQ(built.length(), ::GetLengthSid(expected.get()));
  }
}

TEST(WellKnownSids, TheOneEntryListOfTheNamedObjects) {
  qv::sid everyone(qv::well_known_sid::everyone);
  qv::single_ace_acl acl(everyone.get(), MUTEX_ALL_ACCESS);
  ASSERT_TRUE(::IsValidAcl(acl.get()));
  // A one-entry list is the 8-byte list header plus 4 header bytes, 4 mask bytes and the SID. For
  // Everyone, a 12-byte SID, that is 28.
  EXPECT_EQ(acl.get()->AclSize, everyone.length() + 16);
  std::vector<ace_seen> seen = entries_of(acl.get());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(seen[0].flags, 0);
  EXPECT_EQ(seen[0].mask, static_cast<DWORD>(MUTEX_ALL_ACCESS));
  EXPECT_EQ(seen[0].who, bytes_of(everyone.get()));
}

TEST(Administrator, WineRunsAsAnAdministrator) {
  EXPECT_TRUE(qv::is_administrator());
}

TEST(GrantAccess, ExistingFilesAndFoldersAreGranted) {
  std::wstring folder = qvtest::scratch_folder(L"grant");
  std::wstring file = folder + L"\\written.txt";
  qvtest::write_file(file, "data");
  // Only the true return is checkable: under Wine nothing of the written list can be read back.
  EXPECT_TRUE(qv::grant_access(file, 0x13019F, 0));
  EXPECT_TRUE(qv::grant_access(folder, 0x1F01FF, 3));
  // Wine keeps no file access lists, so what was written cannot be read back;
  // the file itself is untouched.
  EXPECT_EQ(qvtest::read_file(file), "data");
  qvtest::remove_tree(folder);
}

TEST(GrantAccess, AMissingFileThrowsItsHresult) {
  std::wstring folder = qvtest::scratch_folder(L"grant-missing");
  try {
    // The missing path sits inside a real scratch folder, yet either not-found code is accepted
    // below.
    qv::grant_access(folder + L"\\missing.txt", 0x13019F, 0);
    ADD_FAILURE() << "no exception";
  } catch (long hr) {
    EXPECT_TRUE(hr == qv::hresult_from_win32(ERROR_FILE_NOT_FOUND) || hr == qv::hresult_from_win32(ERROR_PATH_NOT_FOUND))
        << std::hex << hr;
  }
  qvtest::remove_tree(folder);
}

// The table traces the conversion. 0 stays 0. A positive code keeps its low 16 bits under 0x8007,
// so 0x12345 becomes 0x80072345. Values that are already negative, such as 0x80004005 and -1, pass
// through unchanged.
TEST(Hresults, Win32CodesBecomeHresults) {
  struct row {
    long code, expected;
  };
  const row rows[] = {
      {0, 0},
      {ERROR_FILE_NOT_FOUND, static_cast<long>(0x80070002L)},
      {ERROR_ACCESS_DENIED, static_cast<long>(0x80070005L)},
      {0x12345, static_cast<long>(0x80072345L)},
      {static_cast<long>(0x80004005L), static_cast<long>(0x80004005L)},
      {-1, -1},
  };
  for (const row& r : rows) EXPECT_EQ(qv::hresult_from_win32(r.code), r.expected) << r.code;
}

// --- Objects, not names.

TEST(NewFolderSecurity, TheProtectedListOfAnInstallationFolder) {
  std::vector<std::uint32_t> buffer = qv::protected_folder_acl();
  PACL acl = reinterpret_cast<PACL>(buffer.data());
  ASSERT_TRUE(::IsValidAcl(acl));
  well_known system(WinLocalSystemSid), admins(WinBuiltinAdministratorsSid), users(WinBuiltinUsersSid);
  // Every entry must carry both inherit flags, so files and subfolders created later receive the
  // same three entries.
  const BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  struct expected_entry {
    PSID who;
    DWORD mask;
  };
  const expected_entry expected[] = {{system.get(), FILE_ALL_ACCESS},
                                     {admins.get(), FILE_ALL_ACCESS},
                                     {users.get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
  std::vector<ace_seen> seen = entries_of(acl);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(seen[i].flags, inherited);
    EXPECT_EQ(seen[i].mask, expected[i].mask);
    EXPECT_EQ(seen[i].who, bytes_of(expected[i].who));
  }
  // Users may read and execute, but the mask must not let them write, append, delete, or change
  // the list or owner.
  EXPECT_EQ(seen[2].mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER), 0u);

  // The descriptor handed to CreateDirectoryW: that list, protected from
  // what the parent passes on.
  qv::new_folder_security security(qv::protected_folder_acl(), true);
  // With true the descriptor is marked protected, so the parent's inheritable entries are not
  // added. bInheritHandle must stay false for CreateDirectoryW.
  SECURITY_ATTRIBUTES* attributes = security.get();
  EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(attributes->bInheritHandle);
  ASSERT_TRUE(::IsValidSecurityDescriptor(attributes->lpSecurityDescriptor));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = TRUE;
  PACL held = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &held, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(entries_of(held).size(), 3u);
  // A shared folder's list is not protected: the system adds the parent's.
  qv::new_folder_security shared(qv::protected_folder_acl(), false);
  // With false the PROTECTED bit is absent, which leaves the system free to merge in the parent's
  // entries.
  ASSERT_TRUE(::GetSecurityDescriptorControl(shared.descriptor(), &control, &revision));
  EXPECT_FALSE(control & SE_DACL_PROTECTED);
}

// The second argument of is_trusted_owner is the running account. A SID from the same domain with
// another last value (1001 against 500) is not trusted, so sharing a domain is not enough.
TEST(TrustedOwner, OnlyAdministratorsSystemAndTheRunningAccount) {
  well_known system(WinLocalSystemSid), admins(WinBuiltinAdministratorsSid), users(WinBuiltinUsersSid),
      everyone(WinWorldSid), authenticated(WinAuthenticatedUserSid);
  // A standard user of some machine: S-1-5-21-1-2-3-1001.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID standard = nullptr, self = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 1001, 0, 0, 0, &standard));
  ASSERT_TRUE(::AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 500, 0, 0, 0, &self));
  struct row {
    const char* name;
    PSID owner;
    bool trusted;
  };
  const row rows[] = {{"SYSTEM", system.get(), true},       {"Administrators", admins.get(), true},
                      {"the running account", self, true},  {"Users", users.get(), false},
                      {"Everyone", everyone.get(), false},  {"Authenticated Users", authenticated.get(), false},
                      {"a standard user", standard, false}, {"none", nullptr, false}};
  for (const row& r : rows) EXPECT_EQ(qv::is_trusted_owner(r.owner, self), r.trusted) << r.name;
  // Without a running account to compare against, a standard user still counts as untrusted.
  EXPECT_FALSE(qv::is_trusted_owner(standard, nullptr));
  ::FreeSid(standard);
  ::FreeSid(self);
}

TEST(FinalPaths, ComparedWithoutTheLongPrefixCaseOrTrailingSeparators) {
  struct row {
    const wchar_t *a, *b;
    bool same;
  };
  const row rows[] = {
      {L"\\\\?\\C:\\ProgramData\\Quorvane Systems", L"C:\\ProgramData\\Quorvane Systems", true},
      {L"\\\\?\\C:\\ProgramData\\Quorvane Systems", L"c:\\programdata\\quorvane systems\\", true},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x", true},
      {L"\\\\?\\C:\\target", L"C:\\ProgramData\\Quorvane Systems", false},
      {L"\\\\?\\C:\\ProgramData\\Quorvane Systems\\Tavimora 2", L"C:\\ProgramData\\Quorvane Systems", false},
  };
  for (const row& r : rows) EXPECT_EQ(qv::same_final_path(r.a, r.b), r.same) << qvtest::narrow(r.a);
}

// A scratch folder with a plain folder, a plain file, a Unix symbolic link
// to another folder (Wine's stand-in for a junction) and a file with a
// second hard link.
class PlantedObjects : public testing::Test {
protected:
  // The hard link gives target\theirs.txt a second name under root.
  void SetUp() override {
    root = qvtest::scratch_folder(L"objects");
    ASSERT_TRUE(::CreateDirectoryW(plain().c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(target().c_str(), nullptr));
    qvtest::write_file(target() + L"\\theirs.txt", "theirs");
    qvtest::write_file(target() + L"\\other.txt", "other");
    qvtest::write_file(file(), "ours");
    ASSERT_TRUE(::CreateHardLinkW((root + L"\\second name.txt").c_str(), (target() + L"\\theirs.txt").c_str(), nullptr));
    // chmod 700 clears the group bits of target so a grant that leaked through the link would show
    // in its mode.
    ASSERT_TRUE(qvtest::run_unix_shell("chmod 700 '" + qvtest::unix_path(target()) + "'"));
    ASSERT_TRUE(qvtest::make_unix_link(target(), link()));
  }
  // The link is removed through the shell before the tree, so remove_tree meets only real folders
  // and files.
  void TearDown() override {
    qvtest::run_unix_shell("rm -f '" + qvtest::unix_path(link()) + "'");
    qvtest::remove_tree(root);
  }
  std::wstring plain() const { return root + L"\\plain"; }
  std::wstring target() const { return root + L"\\target"; }
  std::wstring link() const { return root + L"\\link"; }
  std::wstring file() const { return root + L"\\ours.txt"; }
  std::wstring root;
};

TEST_F(PlantedObjects, OpenedAsWhatTheyAreAndRefusedWhenTheyAreNotWhereThePathSays) {
  struct row {
    std::wstring path;
    qv::object_kind kind;
    DWORD expected;
  };
  // Only the object named by the path is judged. A file reached through the linked folder opens,
  // while the link itself, a second name of a file, and the wrong kind are each refused with their
  // own code.
  const row rows[] = {
      {plain(), qv::object_kind::folder, ERROR_SUCCESS},
      {file(), qv::object_kind::file, ERROR_SUCCESS},
      {link(), qv::object_kind::folder, qv::kErrorNotWherePathSays},
      // Right where its folder is: a link above it is the folder chain's
      // question (check_folders_below).
      {link() + L"\\other.txt", qv::object_kind::file, ERROR_SUCCESS},
      {root + L"\\second name.txt", qv::object_kind::file, qv::kErrorManyNames},
      {file(), qv::object_kind::folder, ERROR_DIRECTORY},
      {plain(), qv::object_kind::file, ERROR_ACCESS_DENIED},
      {root + L"\\missing", qv::object_kind::folder, ERROR_FILE_NOT_FOUND},
  };
  for (const row& r : rows) {
    qv::unique_file handle;
    EXPECT_EQ(qv::open_object(r.path, FILE_READ_ATTRIBUTES, r.kind, handle), r.expected) << qvtest::narrow(r.path);
    // On every refusal the handle must stay empty.
    EXPECT_EQ(handle.valid(), r.expected == ERROR_SUCCESS) << qvtest::narrow(r.path);
  }
}

TEST_F(PlantedObjects, AFolderChainWithALinkBelowTheBaseIsRefused) {
  struct row {
    std::wstring folder;
    DWORD expected;
  };
  // The folder must be root itself or lie below it with a separator between them, so root +
  // "plain" is rejected. Parts that do not exist yet are accepted, and a link anywhere at or under
  // the base is refused.
  const row rows[] = {
      {root, ERROR_SUCCESS},
      {plain(), ERROR_SUCCESS},
      {plain() + L"\\not yet\\made", ERROR_SUCCESS},  // the rest is ours to create
      {link(), qv::kErrorNotWherePathSays},
      {link() + L"\\below", qv::kErrorNotWherePathSays},
      {L"C:\\elsewhere", ERROR_BAD_PATHNAME},
      {root + L"plain", ERROR_BAD_PATHNAME},
  };
  for (const row& r : rows) EXPECT_EQ(qv::check_folders_below(root, r.folder), r.expected) << qvtest::narrow(r.folder);
}

// Both refusals happen before any change: target keeps mode 0700 and theirs.txt keeps its mode. A
// granted folder shows the grant as the group bits 070.
TEST_F(PlantedObjects, UsersAccessIsSetOnlyThroughAHandleToTheObjectItself) {
  // Wine keeps no lists: a grant shows as the group's bits of the Unix mode.
  EXPECT_EQ(qv::set_users_access(link(), qv::object_kind::folder, 0x1301FF, 3), qv::kErrorNotWherePathSays);
  EXPECT_EQ(qv::set_users_access(root + L"\\second name.txt", qv::object_kind::file, 0x13019F, 0), qv::kErrorManyNames);
  EXPECT_EQ(qvtest::unix_mode(target()), 0700);
  const int theirs_mode = qvtest::unix_mode(target() + L"\\theirs.txt");
  EXPECT_EQ(qv::set_users_access(plain(), qv::object_kind::folder, 0x1301FF, 3), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(qvtest::unix_mode(plain()) & 070, 070);
  EXPECT_EQ(qvtest::unix_mode(target() + L"\\theirs.txt"), theirs_mode);
}

TEST_F(PlantedObjects, DeletedOnlyWhenTheObjectIsWhereThePathSays) {
  ::SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_READONLY);
  // A read-only file is still deleted.
  EXPECT_EQ(qv::delete_object(file(), qv::object_kind::file), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(::GetFileAttributesW(file().c_str()), INVALID_FILE_ATTRIBUTES);
  // Unlike open_object, delete_object refuses a file whose folder is a link, so nothing in target
  // is touched.
  EXPECT_EQ(qv::delete_object(link(), qv::object_kind::folder), qv::kErrorNotWherePathSays);
  // A file reached through a folder that is a link.
  EXPECT_EQ(qv::delete_object(link() + L"\\other.txt", qv::object_kind::file), qv::kErrorNotWherePathSays);
  EXPECT_EQ(qvtest::read_file(target() + L"\\other.txt"), "other");
  EXPECT_EQ(qvtest::read_file(target() + L"\\theirs.txt"), "theirs");
  // target is a real folder that is not empty, so the deletion fails with the system's own code.
  EXPECT_EQ(qv::delete_object(target(), qv::object_kind::folder), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(qv::delete_object(plain(), qv::object_kind::folder), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(::GetFileAttributesW(plain().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
