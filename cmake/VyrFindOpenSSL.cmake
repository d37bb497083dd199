# Finds OpenSSL 3's libcrypto as OpenSSL::Crypto, with the hints a plain find_package lacks:
#
# - macOS: Homebrew installs OpenSSL "keg-only", outside the paths CMake searches. When neither
#   OPENSSL_ROOT_DIR is set (as a variable or in the environment), the usual Homebrew prefixes
#   are tried, then `brew --prefix openssl@3`.
# - A failure says what to install and what to set on each system, instead of CMake's bare
#   "Could NOT find OpenSSL".
#
# Used by the project's own build and by the installed package configuration, so that a C++ user
# of the core finds the same library the same way. Honours OPENSSL_ROOT_DIR and
# OPENSSL_USE_STATIC_LIBS as FindOpenSSL does.
include_guard(GLOBAL)

function(_vyr_homebrew_openssl_prefix out)
  set(${out} "" PARENT_SCOPE)
  foreach(prefix /opt/homebrew/opt/openssl@3 /usr/local/opt/openssl@3)
    if(EXISTS "${prefix}/include/openssl/evp.h")
      set(${out} "${prefix}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  find_program(_vyr_brew brew)
  if(_vyr_brew)
    execute_process(COMMAND "${_vyr_brew}" --prefix openssl@3
        OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND EXISTS "${prefix}/include/openssl/evp.h")
      set(${out} "${prefix}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Sets OPENSSL_ROOT_DIR to Homebrew's OpenSSL 3 on macOS when nothing else names one.
macro(vyr_openssl_homebrew_hint)
  if(APPLE AND NOT OPENSSL_ROOT_DIR AND NOT DEFINED ENV{OPENSSL_ROOT_DIR})
    _vyr_homebrew_openssl_prefix(_vyr_openssl_prefix)
    if(_vyr_openssl_prefix)
      set(OPENSSL_ROOT_DIR "${_vyr_openssl_prefix}")
      message(STATUS "OpenSSL from Homebrew: ${OPENSSL_ROOT_DIR}")
    endif()
  endif()
endmacro()

macro(vyr_find_openssl)
  vyr_openssl_homebrew_hint()
  find_package(OpenSSL 3 COMPONENTS Crypto)
  if(NOT OpenSSL_FOUND OR NOT TARGET OpenSSL::Crypto)
    message(FATAL_ERROR
        "OpenSSL 3 (libcrypto and its headers) was not found.\n"
        "  Debian/Ubuntu: apt-get install libssl-dev\n"
        "  Fedora/RHEL 9: dnf install openssl-devel\n"
        "  macOS: brew install openssl@3 (found by itself), or set OPENSSL_ROOT_DIR\n"
        "  Windows: vcpkg install openssl:x64-windows-static-md, then\n"
        "           -DOPENSSL_ROOT_DIR=<vcpkg>/installed/x64-windows-static-md\n"
        "Any other place: -DOPENSSL_ROOT_DIR=<prefix holding include/openssl and lib>.")
  endif()
endmacro()
