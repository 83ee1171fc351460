// The outcomes a start of setup.exe may end in, as the sweep counts them.
#pragma once
#include <string>

namespace sweep {

// The wizard's start page, by the earlier installation it found.
constexpr char kFirstInstallation[] = "first installation";
constexpr char kReinstallation[] = "reinstallation";
constexpr char kUpdate[] = "update";
constexpr char kNewerInstalled[] = "newer version installed";
// The system's text of a registry error in a box, then the end.
constexpr char kRegistryErrorBox[] = "box: registry error";
// The case could not be put onto the machine (counted as a fault).
constexpr char kNotPlaced[] = "case not placed";

// An in-process outcome: the state, and what became of the earlier log.
inline std::string start_outcome(const std::string& state, bool log_found, bool entries_kept) {
  if (!log_found) return state + ", no earlier log";
  return state + (entries_kept ? ", earlier log read" : ", earlier log found, no entry kept");
}

}  // namespace sweep
