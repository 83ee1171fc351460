/*
 * Decides page moves, button states and exit questions from the current page, the installed flag
 * and the earlier state, for the frame to apply.
 */
#include "wizard/page_sequence.hpp"
#include <windows.h>

int ResolvePage(int current, int target, bool advanced) {
  int n = target;
  if (!advanced && target != current) {
    // A same-page target is excluded above and keeps even a skipped page; any other target steps
    // backward or forward past the path and shortcut pages.
    const int step = target - current < 1 ? -1 : 1;
    while (n == kPathPage || n == kShortcutPage) n += step;
  }
  return n;
}

wizard_buttons ButtonsFor(int current, bool installed, EarlierState earlierState) {
  wizard_buttons b{};
  b.backEnabled = (current > kStartPage && !installed) || current > kInstallPage;
  b.nextEnabled = current < kEndPage && earlierState != EarlierState::NewerVersion;
  b.defaultId = b.nextEnabled ? IDOK : IDCANCEL;
  b.nextMessage = current == kInstallPage && !installed ? msg::kInstall : msg::kNext;
  b.exitMessage = installed ? msg::kExit : msg::kCancel;
  return b;
}

bool ExitAsks(int current, bool installed, EarlierState earlierState) {
  // No question once installed, with a newer version, or on the start page of a same-version
  // reinstall.
  return !installed && earlierState != EarlierState::NewerVersion &&
         !(earlierState == EarlierState::SameVersion && current == kStartPage);
}

bool NextRunsInstallation(int current, bool installed) { return current == kInstallPage && !installed; }

std::wstring AboutItemText(const std::wstring& formatted, bool rightToLeft) {
  // Left-to-right text gets an ampersand mnemonic prefix and a trailing ellipsis; right-to-left
  // text gets the ellipsis in front.
  return rightToLeft ? L"..." + formatted : L"&" + formatted + L"...";
}
