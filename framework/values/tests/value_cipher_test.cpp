/*
 * Checks the Blowfish block function, the CBC and Base64 text form built on it, and the codec
 * object that takes its key from the system name. Two helpers turn the buffer-and-length calls
 * into plain strings, with "<failed>" standing for a nonzero return, so a test can compare results
 * directly. The cipher tests pass their key explicitly. The codec tests use the same helpers as
 * the reference for what the object must produce, so both sides have to use the same
 * initialisation vector.
 */
#include <gtest/gtest.h>

#include "framework/base/object/program_identity.h"

#include "framework/base/system/util_system_info.h"

#include <string>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "framework/testing/values_test_support.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/cipher/value_cipher.h"
#include "framework/values/cipher/value_cipher_key.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

std::string Encrypt(std::string_view plain, std::string_view key = "qv5hw") {
  // The extra byte is room for the terminating zero that the cipher call demands beyond the text
  // itself; the resize below cuts the string back to the reported length.
  std::string out(cipherTextLength(plain.size()) + 1, '\0');
  size_t length = 0;
  if (encryptCbcBase64(plain, out, length, key, kValueCipherIv) != 0) return "<failed>";
  out.resize(length);
  return out;
}

// The plain bytes with their zero fill, or "<failed>".
std::string Decrypt(std::string_view cipher, std::string_view key = "qv5hw") {
  std::string out(cipher.size() + 1, '\0');
  size_t length = 0;
  if (decryptCbcBase64(cipher, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()), length, key,
                       kValueCipherIv) != 0)
    return "<failed>";
  out.resize(length);
  return out;
}

// Published Blowfish vectors read the words big-endian; the block function
// itself works on words, so they apply to it directly.
TEST(Blowfish, BlockFunctionMatchesPublishedVectors) {
  struct Case {
    std::vector<uint8_t> key;
    uint32_t left, right, cipherLeft, cipherRight;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00000000, 0x00000000, 0x4EF99745, 0x6198DD78},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
      {{0x30, 0, 0, 0, 0, 0, 0, 0}, 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
  };
  for (const Case& c : cases) {
    BlowfishState state;
    blowfishSetKey(state, c.key);
    uint32_t left = c.left, right = c.right;
    blowfishEncryptBlock(state, left, right);
    EXPECT_EQ(left, c.cipherLeft);
    EXPECT_EQ(right, c.cipherRight);
    // left and right still hold the cipher words here, so this checks that decryption undoes the
    // encryption just made with the same key state.
    blowfishDecryptBlock(state, left, right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

// The plain length is rounded up to whole 8-byte blocks, turned into Base64, and broken by a line
// feed after every 64 characters, with none at the end. For 97 bytes: 104 bytes of cipher, 140
// characters, two line feeds, 142 in all. The ending follows from the block bytes modulo 3: 16
// leaves 1 and gives "==", 56 leaves 2 and gives "=", 48 leaves none.
TEST(ValueCipher, Base64LayoutOfCipherText) {
  struct Case {
    size_t plainLength;
    size_t chars;
    std::vector<size_t> lineLengths;
    const char* ending;
  } cases[] = {
      {16, 24, {24}, "=="},          {48, 64, {64}, nullptr},       {56, 77, {64, 12}, "="},
      {8, 12, {12}, "="},            {96, 129, {64, 64}, nullptr},  {97, 142, {64, 64, 12}, "="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plainLength);
    const std::string plain(c.plainLength, 'x');
    const std::string cipher = Encrypt(plain);
    EXPECT_EQ(cipher.size(), c.chars);
    EXPECT_EQ(cipherTextLength(c.plainLength), c.chars);
    std::vector<size_t> lines;
    size_t start = 0;
    for (size_t lf = cipher.find('\n'); lf != std::string::npos; lf = cipher.find('\n', start)) {
      lines.push_back(lf - start);
      start = lf + 1;
    }
    // The last line has no line feed after it, so the loop does not collect it.
    lines.push_back(cipher.size() - start);
    EXPECT_EQ(lines, c.lineLengths);
    EXPECT_EQ(cipher.find('\r'), std::string::npos);
    if (c.ending != nullptr) {
      EXPECT_TRUE(cipher.ends_with(c.ending)) << cipher;
    }
  }
}

TEST(ValueCipher, RoundTripKeepsZeroFillOfLastBlock) {
  for (size_t length : {1, 7, 8, 9, 63, 64, 65, 1000}) {
    SCOPED_TRACE(length);
    std::string plain;
    for (size_t i = 0; i < length; ++i) plain.push_back(static_cast<char>('A' + i % 26));
    // The outer modulo turns a fill of 8 into 0: length 9 gets 7 zero bytes, while 8, 64 and 1000
    // get none. No extra block marks the end, so a reader cannot tell fill from zero bytes of the
    // text.
    const std::string expected = plain + std::string((8 - length % 8) % 8, '\0');
    EXPECT_EQ(Decrypt(Encrypt(plain)), expected);
  }
  EXPECT_EQ(Encrypt("same text"), Encrypt("same text"));  // fixed initialisation vector
  // The text ends at its first zero byte even when the view is longer, so only "stop" is
  // enciphered.
  EXPECT_EQ(Encrypt(std::string_view("stop\0hidden", 11)), Encrypt("stop"));
}

TEST(ValueCipher, DecodeIgnoresLineEndsAndBlanks) {
  const std::string plain(200, 'q');
  std::string edited;
  // 200 plain bytes give 268 characters and so four line breaks, each of which becomes CR LF here,
  // as a text-mode rewrite of the file would do.
  for (char c : Encrypt(plain)) {
    if (c == '\n') edited += "\r";
    edited += c;
  }
  edited += " \r\n";
  EXPECT_EQ(Decrypt(edited).substr(0, 200), plain);
}

TEST(ValueCipher, RefusesMalformedCipherText) {
  const std::string good = Encrypt("12345678");
  const char* const bad[] = {
      "QUJD",          // 3 bytes: not whole blocks
      "AAAA=AAAAAAA",  // padding inside the text
      "AA=A",          // padding then data
      "=AAA",
  };
  for (const char* text : bad) EXPECT_EQ(Decrypt(text), "<failed>") << text;
  // Without its last character the text has 11 characters, which is no whole number of Base64
  // groups of four.
  EXPECT_EQ(Decrypt(good.substr(0, good.size() - 1)), "<failed>");
  // An output that cannot hold the text is refused, never overrun.
  std::vector<uint8_t> small(8);
  size_t length = 0;
  // The 8-byte buffer equals the plain length and is still refused, so callers must offer more;
  // the Decrypt helper gives the cipher length plus one.
  EXPECT_EQ(decryptCbcBase64(good, small, length, "qv5hw", kValueCipherIv), -1);
  std::string tiny(12, '\0');  // 12 characters but no room for the zero byte
  EXPECT_EQ(encryptCbcBase64("12345678", tiny, length, "qv5hw", kValueCipherIv), -1);
}

TEST(ValueCipher, OtherKeyDoesNotDecipher) {
  const std::string plain = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values/>\r\n";
  const std::string cipher = Encrypt(plain, "qv5hw");
  EXPECT_NE(Encrypt(plain, "plex7"), cipher);
  // Only the leading part is compared, because a deciphered text may carry zero fill after it.
  EXPECT_NE(Decrypt(cipher, "plex7").substr(0, plain.size()), plain);
  // An empty key is a single zero byte, not "no key".
  EXPECT_EQ(Encrypt(plain, ""), Encrypt(plain, std::string_view("\0", 1)));
  EXPECT_NE(Encrypt(plain, ""), cipher);
}

// The codec object reads its key, the system name, on every call.
class ValueCodecTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the comma expression runs the core setup before the
  // root, the factory and the entry below exist. The flag's value is not used.
  bool setUp_ = (test::EnsureCoreSetup(), true);
  test::ScopedTuvoRoot root_;
  UtilObjectFactory<UtilValueCodec> factory_{1};
  UtilFactoryEntry<UtilValueCodecImp> entry_{0};
};

TEST_F(ValueCodecTest, EncodesWithTheSystemNameAsKey) {
  UtilValueCodec codec(0, 0, kMakeOwning);
  UtilSystemInfo info(0);
  info.SetSystemName(kServiceSystemName);
  const std::string plain = "<values>\r\n\t<a value=\"日本語\"/>\r\n</values>\r\n";
  const std::string cipher = codec.Encode(plain);
  // The object adds nothing to the cipher call but the choice of key, so its output must match the
  // helper's byte for byte.
  EXPECT_EQ(cipher, Encrypt(plain, kServiceSystemName));
  EXPECT_EQ(codec.Decode(cipher).substr(0, plain.size()), plain);

  info.SetSystemName("abcde");
  EXPECT_EQ(ValueCipherKey(), "abcde");
  EXPECT_EQ(codec.Encode(plain), Encrypt(plain, "abcde"));
  // cipher was made under the earlier name; after a rename the same object no longer reads it.
  EXPECT_NE(codec.Decode(cipher).substr(0, plain.size()), plain);

  // The installation's setting wins over the name a program passes.
  ASSERT_TRUE(platform::SetString(InstallationSettingsKey(), "systemName", "fghij").ok());
  // The setting is already stored when the name is passed again, so this call shows which of the
  // two wins.
  info.SetSystemName(kServiceSystemName);
  EXPECT_EQ(ValueCipherKey(), "fghij");
  ASSERT_TRUE(platform::DeleteValue(InstallationSettingsKey(), "systemName").ok());
  // With the setting deleted, passing the name once more puts the service's name back, so that
  // tests run later do not inherit "fghij".
  info.SetSystemName(kServiceSystemName);
}

TEST_F(ValueCodecTest, EmptyInputsAndEmptyHandle) {
  UtilValueCodec codec(0, 0, kMakeOwning);
  EXPECT_EQ(codec.Encode(""), "");
  EXPECT_EQ(codec.Decode(""), "");
  // The object reports a failed decipherment as an empty string, the same result as for an empty
  // input.
  EXPECT_EQ(codec.Decode("not base64!"), "");
  UtilValueCodec empty;
  EXPECT_EQ(empty.Encode("text"), "");
  // The input is a valid cipher text, so the empty result comes from the handle having no
  // implementation.
  EXPECT_EQ(empty.Decode(codec.Encode("text")), "");
}

}  // namespace
}  // namespace tuvo
