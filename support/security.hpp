// The support library's security layer: well-known security identifiers,
// one-entry access lists, the administrator test, token privileges and the
// Users-group grant on files and folders. Every security function is bound
// by name from advapi32 at first use; failures are thrown as HRESULT `long`s.
#pragma once
#include "support/handle.hpp"
#include <windows.h>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv {

// Binds `name` from advapi32.dll (the loaded module, else the one in the
// system folder): E_UNEXPECTED without a module,
// E_NOTIMPL for a missing export. The pointer is cached by the caller.
FARPROC bind_advapi(const char* name);

template <typename Fn>
class advapi_entry {
public:
  explicit constexpr advapi_entry(const char* name) : name_(name) {}
  Fn get() {
    if (!fn_) fn_ = reinterpret_cast<Fn>(bind_advapi(name_));
    return fn_;
  }
  // Null instead of throwing when the function is missing.
  Fn try_get() noexcept;

private:
  const char* name_;
  Fn fn_ = nullptr;
};

// S-1-1-0, S-1-5-32-544, S-1-5-32-545 and S-1-5-18.
enum class well_known_sid { everyone = 0, administrators = 1, users = 2, local_system = 3 };

namespace handle_kinds {
// A security identifier from AllocateAndInitializeSid, freed by FreeSid
// (bound by name like every security function).
struct security_id {
  using type = PSID;
  static type empty() noexcept { return nullptr; }
  static bool is_empty(type s) noexcept { return s == nullptr; }
  static void close(type s) noexcept;
};
}  // namespace handle_kinds
using unique_sid = unique_any<handle_kinds::security_id>;

// Owns one well-known security identifier.
class sid {
public:
  explicit sid(well_known_sid which);
  PSID get() const { return sid_.get(); }
  DWORD length() const;

private:
  unique_sid sid_;
};

struct access_entry {
  PSID who;
  DWORD access_mask;
  BYTE ace_flags = 0;  // inheritance, e.g. OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
};

// Owns a zero-filled access list of exactly the size its entries need,
// holding one access-allowed entry (with the element's flags) per element,
// in that order.
class access_list {
public:
  explicit access_list(std::initializer_list<access_entry> entries);
  PACL get() { return reinterpret_cast<PACL>(buffer_.data()); }
  // Hands the list's memory over; the object is empty afterwards.
  std::vector<std::uint32_t> release() && { return std::move(buffer_); }

private:
  std::vector<std::uint32_t> buffer_;  // 4-byte aligned, as access lists must be
};

// An access list with one access-allowed entry for `who`.
class single_ace_acl : public access_list {
public:
  single_ace_acl(PSID who, DWORD access_mask) : access_list({{who, access_mask}}) {}
};

// Owns a zero-filled absolute security descriptor of revision 1.
class security_descriptor {
public:
  security_descriptor();
  PSECURITY_DESCRIPTOR get() { return &sd_; }
  // The access list becomes present and not defaulted.
  void set_dacl(PACL acl);
  void set_control(SECURITY_DESCRIPTOR_CONTROL mask, SECURITY_DESCRIPTOR_CONTROL bits);

private:
  SECURITY_DESCRIPTOR sd_;
};

// True when the process (or impersonated thread) is an elevated
// administrator: CheckTokenMembership with the Administrators group, which
// every supported Windows has. Never throws; false when the test fails.
bool is_administrator();

// Builds the new access list for grant_access from an existing one (null
// for a missing or null list): every explicit entry but those for `users`,
// then the new entry for `users`, then every inherited entry but those for
// `users`. The result is owned by the returned buffer.
std::vector<std::uint32_t> build_users_acl(PACL existing, PSID users, DWORD access_mask, BYTE ace_flags);

// The control bits the new descriptor carries, from those of the file's
// current descriptor: auto-inherited (with the request bit) wins over protected.
SECURITY_DESCRIPTOR_CONTROL granted_control_bits(SECURITY_DESCRIPTOR_CONTROL existing);

// Gives BUILTIN\Users `access_mask` with the inheritance `ace_flags` on a
// file or folder, replacing the entries Users had. True, or throws `long`.
bool grant_access(const std::wstring& path, DWORD access_mask, BYTE ace_flags);

// --- Deciding on objects, not names.
//
// This program runs elevated in places where a standard user may create
// files, folders, links and junctions. Everything it creates, grants or
// deletes is opened as the object itself (a link or junction is never
// followed) and checked to be where its path says before it is touched.
// These functions report with a Win32 code (ERROR_SUCCESS when all is well)
// and never throw.

// The codes of a refusal.
constexpr DWORD kErrorNotWherePathSays = ERROR_CANT_ACCESS_FILE;  // a link, a junction, a mount point
constexpr DWORD kErrorManyNames = ERROR_TOO_MANY_LINKS;           // a file with more than one hard link
constexpr DWORD kErrorUntrustedOwner = ERROR_INVALID_OWNER;       // owned by someone a standard user may be

enum class object_kind { folder, file };

// Opens the object at `path` itself (FILE_FLAG_OPEN_REPARSE_POINT |
// FILE_FLAG_BACKUP_SEMANTICS, every sharing mode) with `access`, and keeps
// it only when it is of `kind`, no reparse point, a file with one name only,
// and where the path says: its final path is the final path of its parent
// folder followed by its name.
DWORD open_object(const std::wstring& path, DWORD access, object_kind kind, unique_file& handle) noexcept;

// Whether two final paths (GetFinalPathNameByHandleW, "\\?\" forms
// included) name the same place: compared without case and without the
// "\\?\" prefix and trailing separators.
bool same_final_path(const std::wstring& a, const std::wstring& b);

// Every existing folder below `base` on the way to `folder`, `folder`
// included, passes open_object; `base` itself (a known folder of the
// system) is not asked about. The first missing level ends the walk: what
// follows is created by this program. ERROR_BAD_PATHNAME when `folder` is
// neither `base` nor below it.
DWORD check_folders_below(const std::wstring& base, const std::wstring& folder) noexcept;

// Gives BUILTIN\Users `access_mask` with `ace_flags` on an open object
// (opened with READ_CONTROL | WRITE_DAC), as grant_access does by name:
// the list from build_users_acl, the control bits from granted_control_bits,
// read (GetSecurityInfo) and set (SetKernelObjectSecurity) through the
// handle, on the object alone (nothing is passed on to what it holds).
DWORD set_users_access(HANDLE object, DWORD access_mask, BYTE ace_flags) noexcept;
// open_object, then set_users_access.
DWORD set_users_access(const std::wstring& path, object_kind kind, DWORD access_mask, BYTE ace_flags) noexcept;

// The access list of a folder that only administrators control: SYSTEM and
// Administrators full control, Users read and execute, each inherited by
// files and sub-folders. Throws `long`.
std::vector<std::uint32_t> protected_folder_acl();

// What CreateDirectoryW is given for a folder that gets a list of its own at
// creation: a descriptor with `acl`, protected from the parent's entries or
// not (then the system adds what the parent passes on).
class new_folder_security {
public:
  new_folder_security(std::vector<std::uint32_t> acl, bool protect);
  new_folder_security(const new_folder_security&) = delete;
  new_folder_security& operator=(const new_folder_security&) = delete;
  SECURITY_ATTRIBUTES* get() { return &attributes_; }
  PSECURITY_DESCRIPTOR descriptor() { return sd_.get(); }
  PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }

private:
  std::vector<std::uint32_t> acl_;
  security_descriptor sd_;
  SECURITY_ATTRIBUTES attributes_;
};

// True when `owner` is SYSTEM, the Administrators group or `self` (the
// account this program runs as): an owner no standard user can be.
bool is_trusted_owner(PSID owner, PSID self);
// is_trusted_owner with this process's own account as `self`; false when
// the token cannot be read.
bool is_trusted_owner(PSID owner) noexcept;
using owner_test = std::function<bool(PSID owner)>;

// An existing folder that may become the installation folder: no folder
// from the drive's root down to it is a link or junction (check_folders_below)
// and `trusted` accepts its owner (kErrorUntrustedOwner otherwise). A folder
// that does not exist passes when no existing level above it is a link.
DWORD check_installation_folder(const std::wstring& folder, const owner_test& trusted) noexcept;

// Deletes the file or empty folder at `path` itself after open_object has
// checked it and no folder from the drive down to it is a link or junction,
// read-only or not, through its handle. ERROR_SUCCESS or the code
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there).
DWORD delete_object(const std::wstring& path, object_kind kind) noexcept;

}  // namespace qv
