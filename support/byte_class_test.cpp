// The byte classes: the SIMD classification of a block against its scalar
// form on random blocks of every kind of byte, and the classes of the bytes
// that matter to names.
#include "support/byte_class.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace plotweave::support {
namespace {

TEST(ByteClass, ClassifyAsTheScalarFormOnRandomBlocks) {
  std::mt19937 rng(5);
  // Mostly the bytes of lines, then any byte at all.
  const std::string_view common =
      ":;>&|()# \t\r\n\x0b\x0c"
      "az09-_!.\x7f\x80\xbf\xc2\xa0\xe3\xff\x01\x08\x0e";
  for (int i = 0; i < 20000; ++i) {
    char block[64];
    for (char& c : block) {
      c = i % 2 == 0 ? common[rng() % common.size()] : static_cast<char>(rng() % 256);
    }
    ASSERT_EQ(classify(block), classify_scalar(block)) << i;
    const auto size = static_cast<unsigned>(rng() % 65);
    ASSERT_EQ(classify(block, size), classify_scalar(block, size)) << i << " " << size;
  }
}

TEST(ByteClass, EveryByteOnceAtEveryPosition) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string block(64, static_cast<char>(byte));
    EXPECT_EQ(classify(block.data()), classify_scalar(block.data())) << byte;
  }
}

TEST(ByteClass, NameBytesDelimitersAndWhiteSpace) {
  struct Case {
    char byte;
    ByteClass expected;
  };
  const Case cases[] = {
      {'a', ByteClass::Name},     {'Z', ByteClass::Name},      {'7', ByteClass::Name},
      {'-', ByteClass::Name},     {'_', ByteClass::Name},      {' ', ByteClass::Space},
      {'\t', ByteClass::Space},   {'\r', ByteClass::Space},    {'!', ByteClass::Other},
      {'\x7f', ByteClass::Other}, {'\x80', ByteClass::High},   {'\xff', ByteClass::High},
      {':', ByteClass::Colon},    {';', ByteClass::Semicolon}, {'>', ByteClass::Arrow},
      {'&', ByteClass::And},      {'|', ByteClass::Or},        {'(', ByteClass::Open},
      {')', ByteClass::Close},    {'#', ByteClass::Comment},
  };
  for (const Case& c : cases) EXPECT_EQ(byte_class(c.byte), c.expected) << c.byte;
  // The name rule's ASCII: every Name byte and the space, nothing else.
  for (int byte = 0; byte < 128; ++byte) {
    const auto c = static_cast<unsigned char>(byte);
    EXPECT_EQ(is_ascii_name_byte(c),
              byte_class(static_cast<char>(c)) == ByteClass::Name || c == ' ')
        << byte;
  }
}

}  // namespace
}  // namespace plotweave::support
