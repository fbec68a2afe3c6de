// Tests of reading messages: their kinds and their faults, each a value,
// and nesting refused before it is parsed.
#include "lsp/message.h"

#include <gtest/gtest.h>

#include <string>

namespace plotweave::lsp {
namespace {

TEST(Message, KindsAndFaults) {
  struct Case {
    std::string body;
    std::optional<Message::Kind> kind;  // nothing: refused
    ErrorCode code = ErrorCode::ParseError;
    nlohmann::json id = nullptr;
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{}})", Message::Kind::Request},
      {R"({"jsonrpc":"2.0","method":"m"})", Message::Kind::Notification},
      {R"({"jsonrpc":"2.0","id":"x","result":null})", Message::Kind::Response},
      {"{not json", std::nullopt, ErrorCode::ParseError},
      {"[1, 2]", std::nullopt, ErrorCode::InvalidRequest},
      {"3", std::nullopt, ErrorCode::InvalidRequest},
      {R"({"id":{"x":1},"method":"m"})", std::nullopt, ErrorCode::InvalidRequest},
      {R"({"id":7})", std::nullopt, ErrorCode::InvalidRequest, 7},
      {R"({"id":7,"method":3})", std::nullopt, ErrorCode::InvalidRequest, 7},
      {R"({"id":7,"method":"m","params":"text"})", std::nullopt, ErrorCode::InvalidRequest, 7},
  };
  for (const Case& c : cases) {
    const auto message = read_message(c.body);
    if (c.kind) {
      ASSERT_TRUE(message) << c.body;
      EXPECT_EQ(message->kind, *c.kind) << c.body;
    } else {
      ASSERT_FALSE(message) << c.body;
      EXPECT_EQ(message.error().error.code, c.code) << c.body;
      EXPECT_EQ(message.error().id, c.id) << c.body;
    }
  }
}

// A body nested far deeper than the limit is refused without being
// parsed; one at the limit is read; brackets in strings do not count.
TEST(Message, NestingIsBoundedBeforeParsing) {
  const auto nested = [](std::size_t depth) {
    std::string body = R"({"jsonrpc":"2.0","method":"m","params":)";
    for (std::size_t i = 0; i < depth; ++i) body += "{\"a\":";
    body += "1";
    for (std::size_t i = 0; i < depth; ++i) body += "}";
    return body + "}";
  };
  const auto deep = read_message(nested(60000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().error.code, ErrorCode::ParseError);
  EXPECT_TRUE(read_message(nested(kMaxNesting - 2)));
  EXPECT_FALSE(read_message(nested(kMaxNesting)));
  EXPECT_TRUE(nesting_within(R"({"a":"[[[[[\"]]]"})", 1));
  EXPECT_FALSE(nesting_within("[[[", 2));
}

}  // namespace
}  // namespace plotweave::lsp
