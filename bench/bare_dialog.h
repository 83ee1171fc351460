// Resource ids of the bare dialog program (read by its resource script and
// its code, and by the wizard benchmark, which looks for its text).
#pragma once
#define IDD_BARE_DIALOG 100
// The text at the bottom of the dialog, in the place of the wizard's status line.
#define IDC_BARE_TEXT 1003
