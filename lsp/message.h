// The protocol's messages: a body read into a request, a notification or a
// response, with its nesting bounded before it is parsed, and the bodies the
// server writes. Nothing here throws: what is wrong with a message is a
// ResponseError, with the protocol's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace plotweave::lsp {

// The protocol's error codes.
enum class ErrorCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  ServerNotInitialized = -32002,
  RequestFailed = -32803,
  RequestCancelled = -32800,
  ContentModified = -32801,
};

struct ResponseError {
  ErrorCode code = ErrorCode::InternalError;
  std::string message;
};

// Messages nest no deeper than this: a body beyond it is refused unparsed,
// so that no copy, comparison or destruction of the parsed value can take
// the stack as deep as the input.
inline constexpr std::size_t kMaxNesting = 512;

// Whether the arrays and objects of `body` nest no deeper than `limit`.
// Linear and without a stack; a body that is not JSON may pass, its parse
// then fails.
[[nodiscard]] bool nesting_within(std::string_view body, std::size_t limit);

struct Message {
  enum class Kind : std::uint8_t { Request, Notification, Response };
  Kind kind = Kind::Notification;
  nlohmann::json id;  // a request's or a response's: a number or a string
  std::string method;
  nlohmann::json params;  // an object, an array, or null when absent
};

// The message of `body`. A parse error, a body nested too deeply or a batch
// is a ParseError or InvalidRequest; `id` is then filled in when it could be
// read, so that a request is answered under its id.
struct MessageError {
  ResponseError error;
  nlohmann::json id;  // null when unknown
};
[[nodiscard]] tl::expected<Message, MessageError> read_message(std::string_view body);

// The bodies the server writes. Text that is not UTF-8 is written with
// U+FFFD in its place.
[[nodiscard]] std::string response_body(const nlohmann::json& id, const nlohmann::json& result);
[[nodiscard]] std::string error_body(const nlohmann::json& id, const ResponseError& error);
[[nodiscard]] std::string notification_body(std::string_view method, const nlohmann::json& params);

}  // namespace plotweave::lsp
