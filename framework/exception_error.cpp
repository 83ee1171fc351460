/*
 * Turns the exception being handled into an error code by rethrowing it; a thrown code that reads
 * as success gives `uncoded` instead.
 */
#include "framework/exception_error.hpp"
#include <windows.h>

std::error_code AfxUnexpectedError() noexcept { return {static_cast<int>(E_UNEXPECTED), std::system_category()}; }

std::error_code AfxCurrentExceptionError(const std::error_code& uncoded) noexcept {
  try {
    throw;
  } catch (const std::system_error& e) {
    if (e.code()) return e.code();
  } catch (long hresult) {
    if (hresult != 0) return {static_cast<int>(hresult), std::system_category()};
  } catch (...) {
  }
  return uncoded;
}
