/*
 * Builds and applies Windows security data, calling advapi32 through entries bound by export name
 * at run time. Inside, failed calls are thrown as HRESULTs of type long; the noexcept path
 * functions turn them into Win32 codes. The first half makes well-known SIDs, ACLs and descriptors
 * and rewrites a DACL so the Users group holds exactly one allow entry placed before the inherited
 * ones. The second half opens objects by handle, refuses reparse points, files with several links
 * and objects whose final path differs from their name, then reads owners, sets access or deletes
 * through that same handle.
 */
#include "support/security.hpp"
#include "support/errors.hpp"
#include "support/handle.hpp"
#include <aclapi.h>
#include "support/system_library.hpp"
#include <cstring>

namespace qv {

namespace {
HMODULE advapi_module() {
  // Resolved once; if neither the loaded module nor the system copy is found the handle stays
  // null, and every bind_advapi call then throws kE_UNEXPECTED.
  static const HMODULE module = [] {
    HMODULE m = ::GetModuleHandleW(L"advapi32.dll");
    // Otherwise it is loaded from the system folder and kept for the
    // process's life, as the bound entries are.
    return m ? m : load_system_library(L"advapi32.dll").release();
  }();
  return module;
}

// Declares one lazily bound entry per export, named after it with _entry, typed by decltype of the
// SDK declaration so every call is checked against the real prototype.
#define QV_ADVAPI(name) advapi_entry<decltype(&::name)> name##_entry{#name}
QV_ADVAPI(AllocateAndInitializeSid);
QV_ADVAPI(FreeSid);
QV_ADVAPI(GetLengthSid);
QV_ADVAPI(EqualSid);
QV_ADVAPI(IsValidSid);
QV_ADVAPI(InitializeAcl);
QV_ADVAPI(AddAccessAllowedAce);
QV_ADVAPI(AddAccessAllowedAceEx);
QV_ADVAPI(AddAce);
QV_ADVAPI(GetAce);
QV_ADVAPI(GetAclInformation);
QV_ADVAPI(InitializeSecurityDescriptor);
QV_ADVAPI(SetSecurityDescriptorDacl);
QV_ADVAPI(SetSecurityDescriptorOwner);
QV_ADVAPI(SetSecurityDescriptorGroup);
QV_ADVAPI(SetSecurityDescriptorControl);
QV_ADVAPI(GetSecurityDescriptorControl);
QV_ADVAPI(GetSecurityDescriptorDacl);
QV_ADVAPI(CheckTokenMembership);
QV_ADVAPI(OpenProcessToken);
QV_ADVAPI(GetFileSecurityW);
QV_ADVAPI(SetFileSecurityW);
QV_ADVAPI(GetSecurityInfo);
QV_ADVAPI(SetKernelObjectSecurity);
QV_ADVAPI(GetTokenInformation);
#undef QV_ADVAPI

// Calls a bound function whose BOOL result reports failure through the last error.
template <typename Entry, typename... Args>
void call(Entry& entry, Args... args) {
  // Failure throws the HRESULT made from the last error; get() itself throws when the export
  // cannot be bound.
  if (!entry.get()(args...)) throw last_error_hresult();
}

DWORD sid_length(PSID s) {
  // Validity is checked first because the length is read from the SID's own header; a null or
  // malformed SID gives kE_INVALIDARG.
  if (!s || !IsValidSid_entry.get()(s)) throw kE_INVALIDARG;
  return GetLengthSid_entry.get()(s);
}

bool sid_equal(PSID a, PSID b) {
  if (!a || !b) throw kE_INVALIDARG;
  return EqualSid_entry.get()(a, b) != FALSE;
}

std::vector<std::uint32_t> zeroed_words(std::size_t bytes) {
  try {
    // Rounds up to whole 32-bit words so ACLs and descriptors built in the buffer are
    // DWORD-aligned: 10 bytes gives 3 words, 12 bytes. Allocation failure is rethrown as
    // kE_OUTOFMEMORY, like the layer's other errors.
    return std::vector<std::uint32_t>((bytes + 3) / 4, 0u);
  } catch (const std::bad_alloc&) {
    throw kE_OUTOFMEMORY;
  }
}
}  // namespace

FARPROC bind_advapi(const char* name) {
  HMODULE m = advapi_module();
  // No module gives kE_UNEXPECTED, a module without the export kE_NOTIMPL, which
  // win32_from_hresult turns into ERROR_CALL_NOT_IMPLEMENTED.
  if (!m) throw kE_UNEXPECTED;
  FARPROC p = ::GetProcAddress(m, name);
  if (!p) throw kE_NOTIMPL;
  return p;
}

template <typename Fn>
Fn advapi_entry<Fn>::try_get() noexcept {
  // Only the long HRESULTs of binding are swallowed, so a missing export turns into nullptr for
  // calls that have a fallback.
  try {
    return get();
  } catch (long) {
    return nullptr;
  }
}

sid::sid(well_known_sid which) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  // Each case passes an authority, a subauthority count and the RIDs, with unused subauthorities
  // as zero: Everyone is the world authority with one RID, LocalSystem one NT RID, Administrators
  // and Users two, the built-in domain and then the alias.
  switch (which) {
    case well_known_sid::everyone:
      call(AllocateAndInitializeSid_entry, &world, BYTE(1), DWORD(SECURITY_WORLD_RID), DWORD(0), DWORD(0), DWORD(0),
           DWORD(0), DWORD(0), DWORD(0), DWORD(0), sid_.put());
      break;
    case well_known_sid::local_system:
      call(AllocateAndInitializeSid_entry, &nt, BYTE(1), DWORD(SECURITY_LOCAL_SYSTEM_RID), DWORD(0), DWORD(0),
           DWORD(0), DWORD(0), DWORD(0), DWORD(0), DWORD(0), sid_.put());
      break;
    case well_known_sid::administrators:
    case well_known_sid::users:
      call(AllocateAndInitializeSid_entry, &nt, BYTE(2), DWORD(SECURITY_BUILTIN_DOMAIN_RID),
           DWORD(which == well_known_sid::administrators ? DOMAIN_ALIAS_RID_ADMINS : DOMAIN_ALIAS_RID_USERS),
           DWORD(0), DWORD(0), DWORD(0), DWORD(0), DWORD(0), DWORD(0), sid_.put());
      break;
  }
}

void handle_kinds::security_id::close(PSID s) noexcept {
  // Without the export there is nothing that could free it.
  if (auto fn = FreeSid_entry.try_get()) fn(s);
}

DWORD sid::length() const { return sid_length(sid_.get()); }

access_list::access_list(std::initializer_list<access_entry> entries) {
  // The list's header, then per entry the entry's header and mask (8 bytes)
  // and the identifier.
  DWORD size = sizeof(ACL);
  // Two entries with SIDs of 12 and 16 bytes give 8 + (8 + 12) + (8 + 16) = 52 bytes, sizeof(ACL)
  // being 8.
  for (const access_entry& e : entries) size += 8 + sid_length(e.who);
  buffer_ = zeroed_words(size);
  call(InitializeAcl_entry, get(), size, DWORD(ACL_REVISION));
  for (const access_entry& e : entries) {
    // Only entries with inheritance flags need the Ex export; flag-free entries use the plain
    // call.
    if (e.ace_flags)
      call(AddAccessAllowedAceEx_entry, get(), DWORD(ACL_REVISION), DWORD(e.ace_flags), e.access_mask, e.who);
    else
      call(AddAccessAllowedAce_entry, get(), DWORD(ACL_REVISION), e.access_mask, e.who);
  }
}

security_descriptor::security_descriptor() {
  // The descriptor is absolute: set_dacl stores the ACL pointer, so that ACL must live as long as
  // the descriptor is used.
  std::memset(&sd_, 0, sizeof sd_);
  call(InitializeSecurityDescriptor_entry, get(), DWORD(SECURITY_DESCRIPTOR_REVISION));
}

void security_descriptor::set_dacl(PACL acl) {
  // TRUE marks the DACL present; the final FALSE records it as set explicitly rather than
  // defaulted.
  call(SetSecurityDescriptorDacl_entry, get(), TRUE, acl, FALSE);
}

void security_descriptor::set_control(SECURITY_DESCRIPTOR_CONTROL mask, SECURITY_DESCRIPTOR_CONTROL bits) {
  call(SetSecurityDescriptorControl_entry, get(), mask, bits);
}

bool is_administrator() {
  try {
    sid admins(well_known_sid::administrators);
    BOOL member = FALSE;
    // A null token checks the calling thread's effective token; any failure, a missing export
    // included, reports not an administrator.
    call(CheckTokenMembership_entry, HANDLE(nullptr), admins.get(), &member);
    return member != FALSE;
  } catch (long) {
    return false;
  }
}

// Copies `existing` without any entry for `users` and inserts one allow entry for `users` just
// before the first inherited entry, or at the end when none is inherited. The ACL lives in the
// returned word buffer, which must outlive every use of it.
std::vector<std::uint32_t> build_users_acl(PACL existing, PSID users, DWORD access_mask, BYTE ace_flags) {
  ACL_SIZE_INFORMATION info{};
  // Without an existing DACL only the header counts, so the new list holds the one new entry.
  info.AclBytesInUse = sizeof(ACL);
  if (existing) call(GetAclInformation_entry, existing, &info, DWORD(sizeof info), AclSizeInformation);

  // Room for the old entries plus 8 bytes of header and mask and the SID: an old list using 60
  // bytes and a 16-byte SID give 84. The old header doubles as the new one, and skipped entries
  // for `users` only leave slack.
  DWORD size = sid_length(users) + info.AclBytesInUse + 8;
  std::vector<std::uint32_t> buffer = zeroed_words(size);
  PACL acl = reinterpret_cast<PACL>(buffer.data());
  call(InitializeAcl_entry, acl, size, DWORD(ACL_REVISION));

  DWORD count = existing ? info.AceCount : 0;
  DWORD index = 0;
  // index is shared by both passes, so the second one resumes at the inherited entry where the
  // first stopped.
  auto copy_until = [&](bool stop_at_inherited) {
    for (; index < count; ++index) {
      void* ace = nullptr;
      call(GetAce_entry, existing, index, &ace);
      auto* header = static_cast<ACE_HEADER*>(ace);
      if (stop_at_inherited && (header->AceFlags & INHERITED_ACE)) return;
      // The SID is read at offset 8, after the 4-byte header and 4-byte mask.
      PSID who = reinterpret_cast<PSID>(static_cast<BYTE*>(ace) + 8);
      // Every old entry for `users`, allow or deny, explicit or inherited, is dropped, so the
      // added entry is its only one.
      if (sid_equal(who, users)) continue;
      // MAXDWORD appends at the end of the list being built.
      call(AddAce_entry, acl, DWORD(ACL_REVISION), MAXDWORD, ace, DWORD(header->AceSize));
    }
  };
  copy_until(true);

  bool added = false;
  if (ace_flags != 0) {
    // When the Ex export cannot be bound, the entry is added without its flags rather than
    // failing.
    if (auto add_ex = AddAccessAllowedAceEx_entry.try_get()) {
      if (!add_ex(acl, ACL_REVISION, ace_flags, access_mask, users)) throw last_error_hresult();
      added = true;
    }
  }
  if (!added) call(AddAccessAllowedAce_entry, acl, DWORD(ACL_REVISION), access_mask, users);

  copy_until(false);
  return buffer;
}

// Carries the old descriptor's inheritance state over: auto-inherited stays auto-inherited, asking
// for auto-inheritance too; otherwise protected stays protected; neither gives 0 and the new
// descriptor's control is left alone.
SECURITY_DESCRIPTOR_CONTROL granted_control_bits(SECURITY_DESCRIPTOR_CONTROL existing) {
  if (existing & SE_DACL_AUTO_INHERITED) return SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
  if (existing & SE_DACL_PROTECTED) return SE_DACL_PROTECTED;
  return 0;
}

bool grant_access(const std::wstring& path, DWORD access_mask, BYTE ace_flags) {
  sid users(well_known_sid::users);
  DWORD needed = 0;
  // The first call, with no buffer, only learns the size; ERROR_INSUFFICIENT_BUFFER is its
  // expected failure.
  if (!GetFileSecurityW_entry.get()(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) throw last_error_hresult();
  }
  // With no size reported, a bare descriptor's size is tried; the second call throws if that
  // proves too small.
  std::vector<std::uint32_t> current = zeroed_words(needed ? needed : sizeof(SECURITY_DESCRIPTOR));
  DWORD current_size = static_cast<DWORD>(current.size() * 4);
  auto* current_sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(current.data());
  call(GetFileSecurityW_entry, path.c_str(), DWORD(DACL_SECURITY_INFORMATION), current_sd, current_size, &needed);

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  call(GetSecurityDescriptorDacl_entry, current_sd, &present, &dacl, &defaulted);
  // A DACL marked absent is treated as none, so the rebuilt list holds only the Users entry.
  if (!present) dacl = nullptr;

  std::vector<std::uint32_t> acl = build_users_acl(dacl, users.get(), access_mask, ace_flags);
  security_descriptor sd;
  sd.set_dacl(reinterpret_cast<PACL>(acl.data()));

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  call(GetSecurityDescriptorControl_entry, current_sd, &control, &revision);
  SECURITY_DESCRIPTOR_CONTROL bits = granted_control_bits(control);
  if (bits) sd.set_control(bits, bits);

  call(SetFileSecurityW_entry, path.c_str(), DWORD(DACL_SECURITY_INFORMATION), sd.get());
  // Every failure leaves by exception, so a return is always true.
  return true;
}

// --- Deciding on objects, not names.

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The Win32 code inside an HRESULT of the security layer.
DWORD win32_from_hresult(long hr) {
  const unsigned long value = static_cast<unsigned long>(hr);
  // FACILITY_WIN32 HRESULTs carry the Win32 code in the low word: 0x80070005 gives 5. Any other
  // nonzero value except kE_NOTIMPL becomes ERROR_INTERNAL_ERROR.
  if ((value & 0xFFFF0000u) == 0x80070000u) return value & 0xFFFFu;
  if (hr == kE_NOTIMPL) return ERROR_CALL_NOT_IMPLEMENTED;
  return hr == 0 ? ERROR_SUCCESS : ERROR_INTERNAL_ERROR;
}

// "\" separators and no trailing separator (a drive's root keeps none either: "C:").
std::wstring plain_path(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  while (path.size() > 1 && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring without_final_prefix(const std::wstring& path) {
  std::wstring p = path;
  // Final paths come back as "\\?\C:\dir" or "\\?\UNC\srv\share\dir"; these become "C:\dir" and
  // "\\srv\share\dir" so they compare with ordinary paths.
  if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    p = L"\\\\" + p.substr(8);
  else if (p.compare(0, 4, L"\\\\?\\") == 0)
    p = p.substr(4);
  return plain_path(p);
}

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
  // Ordinal comparison with case folding, independent of the locale; differing lengths are unequal
  // without the call.
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

DWORD final_path(HANDLE object, std::wstring& out) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(object, &buffer[0], static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return ::GetLastError();
    // A result below the buffer size is the path's length without the terminator; otherwise it is
    // the size needed, and the loop grows the buffer and asks again.
    if (n < buffer.size()) {
      buffer.resize(n);
      out = std::move(buffer);
      return ERROR_SUCCESS;
    }
    buffer.resize(n);  // the size asked for counts the terminator
  }
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The security data GetSecurityInfo hands out, freed with LocalFree.
using local_descriptor = local_memory<void>;

// The descriptor is owned by `sd` even on failure, when it stays null; owner and dacl point into
// it and are valid only while `sd` lives.
DWORD read_security(HANDLE object, SECURITY_INFORMATION what, PSID* owner, PACL* dacl, local_descriptor& sd) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD rc = GetSecurityInfo_entry.get()(object, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr, &raw);
  sd.reset(raw);
  return rc;
}

std::vector<BYTE> process_user() {
  unique_handle token;
  call(OpenProcessToken_entry, ::GetCurrentProcess(), DWORD(TOKEN_QUERY), token.put());
  DWORD needed = 0;
  // This call only reports the size and is expected to fail; a zero size means it failed for
  // another reason.
  GetTokenInformation_entry.get()(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) throw last_error_hresult();
  std::vector<std::uint32_t> buffer = zeroed_words(needed);
  call(GetTokenInformation_entry, token.get(), TokenUser, static_cast<void*>(buffer.data()), needed, &needed);
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const DWORD length = sid_length(user);
  const BYTE* bytes = static_cast<const BYTE*>(user);
  // The SID is copied out as bytes so it outlives the token buffer.
  return std::vector<BYTE>(bytes, bytes + length);
}

}  // namespace

bool same_final_path(const std::wstring& a, const std::wstring& b) {
  return equal_ignoring_case(without_final_prefix(a), without_final_prefix(b));
}

DWORD open_object(const std::wstring& path, DWORD access, object_kind kind, unique_file& handle) noexcept {
  try {
    handle.reset();
    const std::wstring p = plain_path(path);
    const std::size_t slash = p.find_last_of(L'\\');
    // A parent and a name are required: "C:" (no separator) or "\name" (separator at the start)
    // gives ERROR_BAD_PATHNAME.
    if (slash == std::wstring::npos || slash == 0 || slash + 1 == p.size()) return ERROR_BAD_PATHNAME;
    // OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute test below
    // sees it; BACKUP_SEMANTICS lets folders be opened; full sharing keeps objects others hold
    // open from failing the call.
    unique_file object(::CreateFileW(p.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!object) return ::GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(object.get(), &info)) return ::GetLastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorNotWherePathSays;
    const bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (kind == object_kind::folder && !is_folder) return ERROR_DIRECTORY;
    // A folder asked for as a file gives ERROR_ACCESS_DENIED, a file asked for as a folder
    // ERROR_DIRECTORY.
    if (kind == object_kind::file && is_folder) return ERROR_ACCESS_DENIED;
    // A file with more than one hard link is refused, since its data would also be reachable under
    // another name.
    if (kind == object_kind::file && info.nNumberOfLinks > 1) return kErrorManyNames;

    // Where the path says: the parent's final path followed by the name (a
    // link at the object itself; links above it are check_folders_below's).
    std::wstring parent = p.substr(0, slash);
    // "C:" alone names drive C's current folder, so the root gets its separator back before it is
    // opened.
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
    unique_file parent_handle(::CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent_handle) return ::GetLastError();
    std::wstring mine, parents;
    if (const DWORD rc = final_path(object.get(), mine)) return rc;
    if (const DWORD rc = final_path(parent_handle.get(), parents)) return rc;
    parents = without_final_prefix(parents);
    if (parents.empty() || parents.back() != L'\\') parents += L'\\';
    // For "C:\App\x.dll" the parent's final path "\\?\C:\App" becomes "C:\App\", and the object's
    // own final path must equal "C:\App\x.dll", ignoring case.
    if (!same_final_path(mine, parents + p.substr(slash + 1))) return kErrorNotWherePathSays;
    // The handle is handed out only after every check; on any failure `handle` stays empty from
    // the reset at the start.
    handle = std::move(object);
    return ERROR_SUCCESS;
  } catch (...) {
    // Any exception is reported as ERROR_NOT_ENOUGH_MEMORY to keep the noexcept contract.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD check_folders_below(const std::wstring& base, const std::wstring& folder) noexcept {
  try {
    const std::wstring b = plain_path(base), f = plain_path(folder);
    // folder must be base or lie below it, ignoring case: with base "C:\Data", "C:\Database" fails
    // the separator test and "C:\Data\x" passes.
    if (b.empty() || f.size() < b.size() || !equal_ignoring_case(f.substr(0, b.size()), b)) return ERROR_BAD_PATHNAME;
    if (f.size() == b.size()) return ERROR_SUCCESS;
    if (f[b.size()] != L'\\') return ERROR_BAD_PATHNAME;
    // Opens each level from the first folder below base down to folder itself, with open_object's
    // checks; base is never opened.
    for (std::size_t at = b.size() + 1;;) {
      const std::size_t next = f.find(L'\\', at);
      unique_file level;
      const DWORD rc = open_object(f.substr(0, next), FILE_READ_ATTRIBUTES, object_kind::folder, level);
      if (is_missing(rc)) return ERROR_SUCCESS;  // from here on the folders are this program's own to create
      if (rc != ERROR_SUCCESS) return rc;
      if (next == std::wstring::npos) return ERROR_SUCCESS;
      at = next + 1;
    }
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD set_users_access(HANDLE object, DWORD access_mask, BYTE ace_flags) noexcept {
  try {
    sid users(well_known_sid::users);
    PACL dacl = nullptr;
    local_descriptor current;
    // The DACL is read through the handle already checked instead of reopening by name.
    if (const DWORD rc = read_security(object, DACL_SECURITY_INFORMATION, nullptr, &dacl, current)) return rc;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    call(GetSecurityDescriptorControl_entry, current.get(), &control, &revision);
    std::vector<std::uint32_t> acl = build_users_acl(dacl, users.get(), access_mask, ace_flags);
    security_descriptor sd;
    sd.set_dacl(reinterpret_cast<PACL>(acl.data()));
    const SECURITY_DESCRIPTOR_CONTROL bits = granted_control_bits(control);
    if (bits) sd.set_control(bits, bits);
    // Set on this object alone: SetSecurityInfo would also walk the
    // folder's children to pass the new entry on, and in a folder every
    // user may write to, a child may be anything a user put there.
    call(SetKernelObjectSecurity_entry, object, DWORD(DACL_SECURITY_INFORMATION), sd.get());
    return ERROR_SUCCESS;
  } catch (long hr) {
    // Thrown HRESULTs become Win32 codes, so callers see a single kind of error.
    return win32_from_hresult(hr);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD set_users_access(const std::wstring& path, object_kind kind, DWORD access_mask, BYTE ace_flags) noexcept {
  unique_file object;
  // READ_CONTROL and WRITE_DAC are what reading and replacing the DACL through the handle need.
  if (const DWORD rc = open_object(path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, kind, object)) return rc;
  return set_users_access(object.get(), access_mask, ace_flags);
}

// Three allow entries inherited by files and subfolders: full access for LocalSystem and
// Administrators, read and execute for Users. The ACL holds copies of the SIDs, so it outlives the
// sid objects.
std::vector<std::uint32_t> protected_folder_acl() {
  sid system(well_known_sid::local_system), admins(well_known_sid::administrators), users(well_known_sid::users);
  constexpr BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return access_list({{system.get(), FILE_ALL_ACCESS, inherited},
                      {admins.get(), FILE_ALL_ACCESS, inherited},
                      {users.get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, inherited}})
      .release();
}

// attributes_ points at sd_, which points into acl_'s buffer, so both must live as long as the
// attributes are in use; protect stops the new folder inheriting its parent's entries.
new_folder_security::new_folder_security(std::vector<std::uint32_t> acl, bool protect) : acl_(std::move(acl)) {
  sd_.set_dacl(this->acl());
  if (protect) sd_.set_control(SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = sd_.get();
  attributes_.bInheritHandle = FALSE;
}

// Accepted owners are LocalSystem, Administrators and, when given, `self`; a null owner is
// refused.
bool is_trusted_owner(PSID owner, PSID self) {
  if (!owner) return false;
  sid system(well_known_sid::local_system), admins(well_known_sid::administrators);
  return sid_equal(owner, system.get()) || sid_equal(owner, admins.get()) || (self && sid_equal(owner, self));
}

bool is_trusted_owner(PSID owner) noexcept {
  try {
    // The process user is read on each call; any failure, a missing export included, counts as not
    // accepted.
    std::vector<BYTE> self = process_user();
    return is_trusted_owner(owner, static_cast<PSID>(self.data()));
  } catch (...) {
    return false;
  }
}

namespace {
// The drive ("C:") or share ("\\\\server\\share") an absolute path starts
// with; empty for any other path.
std::wstring root_of(const std::wstring& plain) {
  // "C:\x" gives "C:" and "\\srv\share\x" gives "\\srv\share"; "\\srv\share" alone, "C:" or a
  // relative path gives empty.
  if (plain.size() >= 3 && plain[1] == L':' && plain[2] == L'\\') return plain.substr(0, 2);
  if (plain.compare(0, 2, L"\\\\") != 0) return {};
  const std::size_t server_end = plain.find(L'\\', 2);
  if (server_end == std::wstring::npos) return {};
  const std::size_t share_end = plain.find(L'\\', server_end + 1);
  return share_end == std::wstring::npos ? std::wstring() : plain.substr(0, share_end);
}
}  // namespace

DWORD check_installation_folder(const std::wstring& folder, const owner_test& trusted) noexcept {
  try {
    const std::wstring f = plain_path(folder);
    const std::wstring root = root_of(f);
    // Only paths below a drive or share root pass; a drive's root itself ("C:\" trims to "C:") has
    // no root and is refused.
    if (root.empty()) return ERROR_BAD_PATHNAME;
    if (const DWORD rc = check_folders_below(root, f)) return rc;
    unique_file object;
    const DWORD rc = open_object(f, READ_CONTROL | FILE_READ_ATTRIBUTES, object_kind::folder, object);
    // A folder that does not exist yet passes, since no owner can be read.
    if (is_missing(rc)) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    PSID owner = nullptr;
    local_descriptor sd;
    if (const DWORD read = read_security(object.get(), OWNER_SECURITY_INFORMATION, &owner, nullptr, sd)) return read;
    // An empty `trusted` test refuses every existing folder.
    return trusted && trusted(owner) ? ERROR_SUCCESS : kErrorUntrustedOwner;
  } catch (long hr) {
    return win32_from_hresult(hr);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD delete_object(const std::wstring& path, object_kind kind) noexcept {
  try {
    // No folder on the way from the drive down is a link or a junction: the
    // object is the one the record made, not one in a folder put there since.
    const std::wstring p = plain_path(path);
    const std::wstring root = root_of(p);
    if (root.empty()) return ERROR_BAD_PATHNAME;
    const std::size_t slash = p.find_last_of(L'\\');
    // Only folders strictly below the root are walked: for "C:\x.txt" the slash sits right after
    // "C:" and no walk is needed.
    if (slash > root.size()) {
      if (const DWORD rc = check_folders_below(root, p.substr(0, slash))) return rc;
    }
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  unique_file object;
  // The object is opened afresh with open_object's checks; DELETE serves the disposition and
  // FILE_WRITE_ATTRIBUTES the clearing of read-only.
  if (const DWORD rc = open_object(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kind, object))
    return rc;
  FILE_BASIC_INFO basic = {};
  if (::GetFileInformationByHandleEx(object.get(), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    // Read-only is cleared first because a delete disposition fails on a read-only file;
    // attributes of 0 would mean unchanged to this call, so NORMAL stands in. A failure to clear
    // is left to the disposition call to report.
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(object.get(), FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(object.get(), FileDispositionInfo, &disposition, sizeof disposition))
    return ::GetLastError();
  return ERROR_SUCCESS;  // gone when the handle closes
}

}  // namespace qv
