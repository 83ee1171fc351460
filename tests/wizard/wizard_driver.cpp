/*
 * Finds controls whose text does not fit, and saves pictures of windows as BMP files.
 * clipped_texts walks a dialog's child windows with check_fit, which measures each visible static
 * or button's text in the control's own font against its client area and collects those that
 * overflow. save_window_bitmap repaints a window and grabs its screen rectangle through capture
 * until two grabs agree, then writes the file header, the info header and the rows.
 */
#include "tests/wizard/wizard_driver.hpp"
#include <cstdio>
#include <vector>

namespace qvtest {

namespace {

struct fit_search {
  std::vector<std::wstring> clipped;
};

BOOL CALLBACK check_fit(HWND control, LPARAM lp) {
  auto* search = reinterpret_cast<fit_search*>(lp);
  if (!::IsWindowVisible(control)) return TRUE;
  const std::wstring cls = class_name(control);
  const LONG style = ::GetWindowLongW(control, GWL_STYLE);
  std::wstring text = window_text(control);
  if (text.empty()) return TRUE;
  int allowance = 0;  // room the control itself takes from its text
  bool wraps = false;
  if (cls == L"Static") {
    const LONG type = style & SS_TYPEMASK;
    // Only plain text statics are measured; icon, frame and other static types are skipped.
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP) return TRUE;
    wraps = type != SS_LEFTNOWORDWRAP;
    if (style & SS_SUNKEN) allowance = 2;
  } else if (cls == L"Button") {
    const LONG type = style & BS_TYPEMASK;
    if (type == BS_GROUPBOX)
      allowance = 16;
    else if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON)
      allowance = 18;
    else
      allowance = 6;
  } else {
    return TRUE;
  }
  // Buttons always treat '&' as a mnemonic marker, statics unless SS_NOPREFIX is set. The loop
  // drops a lone '&' and keeps one of a doubled pair, so "Save && E&xit" is measured as "Save &
  // Exit".
  if (!(style & SS_NOPREFIX) || cls == L"Button") {
    std::wstring plain;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] != L'&' || (i + 1 < text.size() && text[i + 1] == L'&' && (++i, true))) plain += text[i];
    text = plain;
  }
  RECT client{};
  ::GetClientRect(control, &client);
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT need{0, 0, client.right - allowance, 0};
  // This is the number of font lines the client height holds. For example, a height of 13 with
  // tmHeight 13 gives 1, so even a wrapping static is measured on a single line and any overflow
  // shows up as width.
  const int lines_room = client.bottom / (metrics.tmHeight > 0 ? metrics.tmHeight : 1);
  UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
  if (wraps && lines_room > 1) format |= DT_WORDBREAK;
  else format |= DT_SINGLELINE;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  const bool too_wide = need.right > client.right - allowance;
  // Height is compared only for word-wrapped text. Wrapped text exceeds the width only when one
  // word is wider than the control.
  const bool too_high = (format & DT_WORDBREAK) && need.bottom > client.bottom;
  if (too_wide || too_high)
    search->clipped.push_back(std::to_wstring(::GetDlgCtrlID(control)) + L": " + text);
  return TRUE;
}

}  // namespace

std::vector<std::wstring> clipped_texts(HWND dialog) {
  fit_search search;
  ::EnumChildWindows(dialog, check_fit, reinterpret_cast<LPARAM>(&search));
  return search.clipped;
}

namespace {

// The pixels of the screen under `r`, bottom-up 24-bit rows; empty on failure.
std::vector<unsigned char> capture(const RECT& r, BITMAPINFOHEADER& info) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);

  info = BITMAPINFOHEADER{};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // DIB rows are padded to a multiple of 4 bytes; for example, w = 101 gives 303 bytes, rounded up
  // to 304.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * h);
  const int lines = ::GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  // A partial read counts as a failure, so the caller sees an empty vector and returns false.
  if (lines != h) pixels.clear();
  return pixels;
}

}  // namespace

bool save_window_bitmap(HWND window, const std::wstring& path) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  RECT r{};
  if (!::GetWindowRect(window, &r)) return false;
  // What was painted reaches the screen a little later: the picture is
  // taken once two captures a moment apart agree.
  BITMAPINFOHEADER info{};
  std::vector<unsigned char> pixels = capture(r, info);
  // The loop tries up to 40 times, 50 ms apart. If the screen never settles, the last capture is
  // written anyway.
  for (int attempt = 0; attempt < 40 && !pixels.empty(); ++attempt) {
    ::Sleep(50);
    std::vector<unsigned char> again = capture(r, info);
    const bool settled = again == pixels;
    pixels.swap(again);
    if (settled) break;
  }
  if (pixels.empty()) return false;

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // The pixel rows follow the two headers directly, because a 24-bit BI_RGB bitmap has no colour
  // table.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  bool ok = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info, sizeof info, 1, out) == 1 &&
            fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return fclose(out) == 0 && ok;
}

}  // namespace qvtest
