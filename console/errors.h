// The runtime's numbered errors: one exception type carrying its number and the
// call site of the failing statement, which names its module.
#pragma once

#include <cstdint>
#include <string>

#include "console/call_site.h"

namespace console {

// Text is bytes in code page 437.
using Text = std::string;
// The call site of a service: names the module and the address in the error report.
using Loc = CallSite;

// The runtime's numbered errors.
enum class ErrorNumber : uint8_t {
  illegal_function_call = 5,
  overflow = 6,
  out_of_string_space = 14,
  bad_file_number = 52,  // "Bad file name or number"
  file_not_found = 53,
  file_already_open = 55,
  input_past_end = 62,
  bad_file_name = 64,
  too_many_files = 67,
  permission_denied = 70,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The fixed message of an error number.
const char* ErrorMessage(ErrorNumber n);

// A runtime error: thrown by the services, never caught by the programs, and
// turned into the error report once by Run().
struct RuntimeError {
  ErrorNumber number;
  const char* module;  // "FENWAX" or "ANSI": the module of the failing statement
  uint16_t segment;    // address of the failing statement, derived from its source location
  uint16_t offset;
  RuntimeError(ErrorNumber n, const Loc& where);
};

}  // namespace console
