// The core from C++: the salts of a user, the first database user's password and the environment
// cipher of a machine, then a text encrypted under its key N and read back.
//
// Prints one "name=value" line for each result, so that a caller can compare them with what the
// Python layer gives for the same inputs; exits non-zero when the text does not come back.
#include <iostream>
#include <string>
#include <string_view>

#include "vyr/credentials.h"
#include "vyr/digest.h"
#include "vyr/key_n.h"
#include "vyr/salts.h"
#include "vyr/weight.h"

int main() {
  namespace credentials = vyr::credentials;
  // The inputs of the Python walkthrough's credential step.
  constexpr std::string_view kPersonalKey = "个人密钥-alpha-2024";
  constexpr std::string_view kWeightText = "1735689012345678";
  constexpr std::string_view kCpuSerial = "BFEBFBFF000906EA";
  constexpr std::string_view kDiskId = "WD-WX12A3456789";
  constexpr std::string_view kItem = "用户的手机号是 138-0000-0000";

  try {
    // The native collaborators; the Python layer would pass its late-bound module names.
    const vyr::Digest digest = vyr::digest_text;
    const vyr::DigitReader read_digit = vyr::weight::read_ascii_digit;

    const vyr::salts::Salts salts = vyr::salts::extract(kPersonalKey, kWeightText, read_digit);
    std::cout << "salts=";
    for (std::size_t index = 0; index < salts.size(); ++index) {
      std::cout << (index == 0 ? "" : ",") << salts[index];
    }
    std::cout << '\n';

    const std::string password = credentials::user_password(
        kCpuSerial, kDiskId, {.salt1 = salts[0], .salt2 = salts[1], .salt3 = salts[2]}, digest,
        credentials::Derivation::strict);
    std::cout << "password=" << password << '\n';

    const credentials::SiteSeal seal = credentials::site_seal(
        kCpuSerial, kDiskId,
        {.salt1 = salts[0], .salt2 = salts[1], .salt4 = salts[3], .salt5 = salts[4]}, digest,
        credentials::Derivation::strict);
    std::cout << "cipher=" << seal.cipher << '\n'
              << "account=" << seal.credentials.account << '\n'
              << "extract_password=" << seal.credentials.password << '\n';

    // The key N is a secret: held in a buffer that wipes itself.
    const vyr::key_n::KeyText key = vyr::key_n::info_key(kItem);
    const std::string ciphertext = vyr::key_n::encrypt(kItem, key.view());
    std::cout << "key_n=" << key.view() << '\n' << "ciphertext=" << ciphertext << '\n';
    if (vyr::key_n::decrypt(ciphertext, key.view()) != kItem) {
      std::cerr << "the text did not come back\n";
      return 1;
    }
    std::cout << "decrypted=" << kItem << '\n';
  } catch (const std::exception& error) {  // vyr::Error and ShortDigestError among them
    std::cerr << "failed: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
