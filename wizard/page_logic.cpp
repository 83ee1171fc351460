/*
 * Pure helpers for the pages: DashedLine builds summary rules and headings from pixel widths. The
 * two MenuFolder functions convert a Start-menu folder to and from a path relative to the
 * Start-menu root through the shell's path functions. StartPageTexts picks the start page's
 * information and status texts by earlier state.
 */
#include "wizard/page_logic.hpp"
#include "app/language.hpp"
#include "app/product.hpp"
#include <windows.h>
#include <shlwapi.h>

std::wstring DashedLine(const std::wstring& text, int available, int framedWidth, int dashWidth) {
  if (!text.empty()) available -= framedWidth;
  // With available 200, framedWidth 60 and dashWidth 7, 140/7 gives 20 dashes, 10 on each side; an
  // odd 21 puts the extra dash on the right, and a zero dash width or no space gives none.
  const int n = dashWidth > 0 && available > 0 ? available / dashWidth : 0;
  if (text.empty()) return std::wstring(static_cast<std::size_t>(n), L'-') + L"\r\n";
  return std::wstring(static_cast<std::size_t>(n / 2), L'-') + L" " + text + L" " +
         std::wstring(static_cast<std::size_t>((n + 1) / 2), L'-') + L"\r\n";
}

std::wstring MenuFolderRelative(const std::wstring& root, const std::wstring& folder) {
  // The shell functions write into MAX_PATH buffers, so longer inputs return the folder unchanged.
  if (root.size() >= MAX_PATH || folder.size() >= MAX_PATH) return folder;
  wchar_t relative[MAX_PATH] = {};
  if (!::PathRelativePathToW(relative, root.c_str(), FILE_ATTRIBUTE_DIRECTORY, folder.c_str(),
                             FILE_ATTRIBUTE_DIRECTORY))
    return folder;
  wchar_t canonical[MAX_PATH] = {};
  if (!::PathCanonicalizeW(canonical, relative)) return folder;
  std::wstring result = canonical;
  if (result == L"." || result == L".\\") result.clear();
  return result;
}

std::wstring MenuFolderFromRelative(const std::wstring& root, const std::wstring& relative) {
  if (root.size() >= MAX_PATH || relative.size() >= MAX_PATH) return root;
  wchar_t combined[MAX_PATH] = {};
  // An empty relative passes null, so the result is the root alone; any failure returns the root.
  if (!::PathCombineW(combined, root.c_str(), relative.empty() ? nullptr : relative.c_str())) return root;
  return combined;
}

start_texts StartPageTexts(EarlierState earlierState, const std::wstring& earlierVersion) {
  const std::wstring label = GetProductLabel(false);
  const std::wstring next = LoadMessage(msg::kNext);
  start_texts t;
  // Only the same-version text asks for reinstallation and offers exit; the newer-version status
  // offers exit alone, as Next is disabled there.
  switch (earlierState) {
    case EarlierState::SameVersion:
      t.information =
          FormatMessageText(msg::kAlreadyInstalled, label) + L"\r\n" + LoadMessage(msg::kConfirmReinstallation);
      t.status = FormatMessageText(msg::kClickToContinueOrExit, next, LoadMessage(msg::kCancel));
      break;
    case EarlierState::OlderVersion:
      t.information = FormatMessageText(msg::kUpdateFromTo, earlierVersion, label);
      t.status = FormatMessageText(msg::kClickToContinue, next);
      break;
    case EarlierState::NewerVersion:
      t.information = FormatMessageText(msg::kProductInstallation, label) + L"\r\n" +
                      FormatMessageText(msg::kNewerVersionInstalled, earlierVersion);
      t.status = FormatMessageText(msg::kClickToExit, LoadMessage(msg::kCancel));
      break;
    default:
      t.information = FormatMessageText(msg::kProductInstallation, label);
      t.status = FormatMessageText(msg::kClickToContinue, next);
      break;
  }
  return t;
}
