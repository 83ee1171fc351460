// The one translation of a caught exception into an error code. Every place
// that reports a failure it caught (the exception barrier, the start-up's
// box, the extraction's error notification) starts from it, so that the
// same exception always names the same code.
#pragma once
#include <system_error>

// E_UNEXPECTED in the system category: the code of a failure that names no
// code of its own.
std::error_code AfxUnexpectedError() noexcept;

// Inside a catch block: the error code of the exception being handled.
//   - a std::system_error: its code, value and category as thrown;
//   - a thrown `long`: an HRESULT, in the system category;
//   - anything else: `uncoded` (by default E_UNEXPECTED).
// An exception is a failure: a code that reads as success (a thrown 0, a
// system_error of value 0) names none either and also gives `uncoded`, so
// that no caller can take the failure for a success.
std::error_code AfxCurrentExceptionError(const std::error_code& uncoded = AfxUnexpectedError()) noexcept;
