/*
 * Turns OpenSSL's per-thread error queue into exception text: drain_errors pops every queued code
 * and appends its message after the caller's label, and fail throws that text as a runtime Error.
 */
#include "vyr/openssl_util.h"

#include <openssl/err.h>

#include "vyr/errors.h"

namespace vyr::openssl {

std::string drain_errors(const char* what) {
  std::string text = what;
  bool first = true;
  char buffer[256];
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += first ? ": " : "; ";
    text += buffer;
    first = false;
  }
  return text;
}

void fail(const char* what) { throw Error(ErrorKind::runtime, drain_errors(what)); }

}  // namespace vyr::openssl
