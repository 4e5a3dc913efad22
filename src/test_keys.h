// Keys for the tests of the key rule: pairs that fold alike for a while,
// letter case parting them here and there, then go apart, on the bytes
// around the letters, zero bytes and high bytes.
#ifndef HOTSIFT_TEST_KEYS_H_
#define HOTSIFT_TEST_KEYS_H_

#include <random>
#include <string>
#include <utility>

namespace hotsift {

inline std::pair<std::string, std::string> KeysAlikeForAWhile(std::mt19937& random) {
  const std::string alphabet("aAzZ@[`{\0\x01\x7f\x80\xff", 13);
  std::string a;
  for (size_t i = random() % 40; i > 0; --i) a += alphabet[random() % alphabet.size()];
  std::string b = a;
  for (char& c : b) {
    if (random() % 4 == 0 && (c == 'a' || c == 'A')) c ^= 0x20;  // same key, other case
  }
  for (size_t i = random() % 12; i > 0; --i) a += alphabet[random() % alphabet.size()];
  for (size_t i = random() % 12; i > 0; --i) b += alphabet[random() % alphabet.size()];
  return {a, b};
}

}  // namespace hotsift

#endif  // HOTSIFT_TEST_KEYS_H_
