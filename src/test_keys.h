// Keys for the tests of the key rule: pairs that fold alike for a while,
// letter case parting them here and there, then go apart, on the bytes
// around the letters, zero bytes and high bytes. And a report of where two
// lists part, which names the elements there, bytes escaped, however long
// the lists are.
#ifndef HOTSIFT_TEST_KEYS_H_
#define HOTSIFT_TEST_KEYS_H_

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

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

// Empty where `got` is `want`; else the first place they part and what
// each holds there.
template <typename T>
std::string FirstDifference(const std::vector<T>& got, const std::vector<T>& want) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (!(got[i] == want[i])) {
      return "at " + std::to_string(i) + ": got " + testing::PrintToString(got[i]) + ", want " +
             testing::PrintToString(want[i]);
    }
  }
  if (got.size() == want.size()) return "";
  const bool longer = got.size() > want.size();
  const size_t at = longer ? want.size() : got.size();
  return std::to_string(got.size()) + " elements, want " + std::to_string(want.size()) +
         (longer ? "; the first extra: " + testing::PrintToString(got[at])
                 : "; the first missing: " + testing::PrintToString(want[at]));
}

}  // namespace hotsift

#endif  // HOTSIFT_TEST_KEYS_H_
