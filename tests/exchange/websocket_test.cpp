/*
 * Checks the client side of WebSocket framing. Text frames use the short, 2-byte and 8-byte length
 * forms at the 125/126 and 65535/65536 boundaries, place the 4-byte mask after the header and XOR
 * it over the payload. Masks and handshake keys are drawn anew on each call, and the base64
 * encoder pads correctly.
 */
#include "platform/websocket.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(WebSocketFrame, LengthFormsAndMasking) {
  const std::array<std::uint8_t, 4> mask{0x12, 0x34, 0x56, 0x78};
  struct Case {
    std::size_t size;
    std::string head;  // the bytes before the mask key
  };
  const Case cases[] = {
      {0, "\x81\x80"},
      {125, "\x81\xFD"},
      {126, std::string("\x81\xFE\x00\x7E", 4)},
      {65535, "\x81\xFE\xFF\xFF"},
      {65536, std::string("\x81\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    std::string payload(c.size, 'a');
    auto frame = platform::websocket_text_frame(payload, mask);
    // The frame is the header, then the 4 mask bytes, then a payload of the same length as the
    // input.
    ASSERT_EQ(frame.size(), c.head.size() + 4 + c.size) << c.size;
    EXPECT_EQ(frame.substr(0, c.head.size()), c.head) << c.size;
    EXPECT_EQ(frame.substr(c.head.size(), 4), "\x12\x34\x56\x78") << c.size;
    for (std::size_t i = 0; i < c.size; ++i)
      ASSERT_EQ(static_cast<std::uint8_t>(frame[c.head.size() + 4 + i]), 'a' ^ mask[i % 4]) << c.size << " @" << i;
  }
}

TEST(WebSocketFrame, MaskAndKeyAreDrawnAfresh) {
  std::set<std::array<std::uint8_t, 4>> masks;
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    masks.insert(platform::websocket_mask().value());
    auto key = platform::websocket_key().value();
    // 24 characters ending in "==" is the base64 length of 16 bytes.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_TRUE(key.ends_with("=="));
    keys.insert(key);
  }
  // Random masks may repeat by chance, so only more than one distinct mask is required; the eight
  // keys must all differ.
  EXPECT_GT(masks.size(), 1u);
  EXPECT_EQ(keys.size(), 8u);
}

TEST(WebSocketFrame, Base64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::base64_encode(in), out);
}

}  // namespace
