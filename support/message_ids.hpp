// The numbers of the message catalogue's texts, by name. A text is asked for
// by its number in the French block (1000 to 1129); the catalogue
// (app/language.hpp, or the installation page's Message) turns the number
// into the current language's text. Each name says what the text is; the
// comment gives its English wording.
#pragma once

namespace msg {

constexpr unsigned kInstallerTitle = 1000;           // "Installer"
constexpr unsigned kAboutOk = 1001;                  // "OK" (About box)
constexpr unsigned kCancel = 1002;                   // "Cancel"
constexpr unsigned kAboutCaption = 1003;             // "About '%1'"
constexpr unsigned kExit = 1004;                     // "Exit"
constexpr unsigned kBack = 1005;                     // "Back"
constexpr unsigned kNext = 1006;                     // "Next"
constexpr unsigned kInstall = 1007;                  // "Install"
constexpr unsigned kBrowse = 1008;                   // "Browse..."
constexpr unsigned kStartMenuGroup = 1009;           // "Start menu"
constexpr unsigned kFolderGroup = 1010;              // "Installation Folder Selection"
constexpr unsigned kStepOk = 1011;                   // "OK" (end of a run's log line)
constexpr unsigned kStepFailed = 1012;               // "Failed"
constexpr unsigned kUninstallShortcutName = 1013;    // "Uninstall %1"
constexpr unsigned kLanguageLabel = 1014;            // "Select Installation Langage"
constexpr unsigned kMethodGroup = 1015;              // "Installation Method"
constexpr unsigned kQuickInstallation = 1016;        // "Quick Installation (Recommended)"
constexpr unsigned kAdvancedInstallation = 1017;     // "Advanced Installation"
constexpr unsigned kSampleFolderName = 1018;         // "%1 Examples"
constexpr unsigned kProductInstallation = 1100;      // "'%1' Installation."
constexpr unsigned kUpdateFromTo = 1101;             // "Update from '%1' to '%2'."
constexpr unsigned kAlreadyInstalled = 1102;         // "'%1' is already installed."
constexpr unsigned kNewerVersionInstalled = 1103;    // "A more recent Version (%1) is already installed."
constexpr unsigned kConfirmReinstallation = 1104;    // "Do you confirm Reinstallation ?"
constexpr unsigned kClickToContinueOrExit = 1105;    // "Click on '%1' to continue or on '%2' to exit Installation."
constexpr unsigned kClickToContinue = 1106;          // "Click on '%1' to continue."
constexpr unsigned kClickToExit = 1107;              // "Click on '%1' to exit Installation."
constexpr unsigned kClickToInstall = 1108;           // "Click on '%1' to start Installation."
// The start page's notice line. No block of the catalogue holds a text for
// it, so the line stays empty.
constexpr unsigned kStartNotice = 1109;
constexpr unsigned kConfirmExit = 1110;              // "Installation is not complete. ... confirm exit Installation ?"
constexpr unsigned kSelectInstallFolder = 1111;      // "Select '%1' Installation Folder."
constexpr unsigned kCreateMenuShortcut = 1112;       // "Create a Shortcut in the following Menu:"
constexpr unsigned kCreateDesktopShortcut = 1113;    // "Create a Shortcut on the Desktop."
constexpr unsigned kPreparingInstallation = 1114;    // "Preparing Installation..."
constexpr unsigned kCopyingFile = 1115;              // "Copying File  %1..."
constexpr unsigned kCreatingShortcuts = 1117;        // "Shortcuts Creation..."
constexpr unsigned kWritingRegistryData = 1118;      // "Registry Data Writing..."
constexpr unsigned kWritingInstallationData = 1119;  // "Installation Data Writing..."
constexpr unsigned kInstallationComplete = 1120;     // "Installation is complete."
constexpr unsigned kInstallationFailed = 1121;       // "Installation failed (Error Code %1)."
constexpr unsigned kInstallationOptions = 1122;      // "Installation Options"
constexpr unsigned kInstallFolderSummary = 1123;     // "Installation Folder: %1."
constexpr unsigned kMenuShortcutSummary = 1124;      // "Creating a Shortcut in the Start Menu (Folder %1)."
constexpr unsigned kDesktopShortcutSummary = 1125;   // "Creating a Shortcut on the Desktop."
constexpr unsigned kAdministratorRightsNeeded = 1126;  // "You should have Administrator Rights ..."
constexpr unsigned kCloseProductFirst = 1127;        // "You should close '%1' before continuing Installation."
constexpr unsigned kInstallerRunsInEnglish = 1129;   // "'%1' will be installed in the selected Langage, ..."

// The first number of the French block: message m of another language's
// block has the identifier m - kFrenchBlock + that block's first number.
constexpr unsigned kFrenchBlock = 1000;

}  // namespace msg
