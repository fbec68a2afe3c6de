// Reading and writing the protocol's messages without exceptions.
#include "lsp/message.h"

#include <fmt/format.h>

#include "support/display_text.h"

namespace plotweave::lsp {

using nlohmann::json;

// Turns a body into a checked message or an error value, and writes the bodies that go out.
// read_message() counts nesting on the raw text before it parses, then checks the shape, the id,
// the method and the params in that order. The id comes before the method so that later errors can
// carry it. The writers share one dump() that replaces bad UTF-8.
bool nesting_within(std::string_view body, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // The escaped character is passed over, so \" does not end the string and its brackets stay
      // uncounted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth round; the parser refuses such
        // a body later.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

tl::expected<Message, MessageError> read_message(std::string_view body) {
  if (!nesting_within(body, kMaxNesting)) {
    return tl::unexpected(
        MessageError{{ErrorCode::ParseError,
                      fmt::format("Unreadable message: nested deeper than {} levels", kMaxNesting)},
                     nullptr});
  }
  // The last argument turns exceptions off: bad JSON comes back as a discarded value.
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    return tl::unexpected(
        MessageError{{ErrorCode::ParseError, "Unreadable message: not JSON"}, nullptr});
  }
  if (parsed.is_array()) {
    return tl::unexpected(
        MessageError{{ErrorCode::InvalidRequest, "Batches are not supported"}, nullptr});
  }
  if (!parsed.is_object()) {
    return tl::unexpected(
        MessageError{{ErrorCode::InvalidRequest, "A message must be an object"}, nullptr});
  }
  Message message;
  const auto id = parsed.find("id");
  const auto method = parsed.find("method");
  if (id != parsed.end()) {
    // A null id or a fraction such as 1.5 is refused too, and the error then has a null id.
    if (!id->is_number_integer() && !id->is_string()) {
      return tl::unexpected(MessageError{
          {ErrorCode::InvalidRequest, "A request's id must be a number or a string"}, nullptr});
    }
    message.id = std::move(*id);
  }
  if (method == parsed.end()) {
    // Only the kind and the id of a response are kept, not its result or error.
    if (id != parsed.end() && (parsed.contains("result") || parsed.contains("error"))) {
      message.kind = Message::Kind::Response;
      return message;
    }
    return tl::unexpected(
        MessageError{{ErrorCode::InvalidRequest, "A message needs a method"}, message.id});
  }
  if (!method->is_string()) {
    return tl::unexpected(
        MessageError{{ErrorCode::InvalidRequest, "A method must be a string"}, message.id});
  }
  // Asks the iterator, not the id's value, which was moved out above; the member itself is still
  // in the object.
  message.kind = id != parsed.end() ? Message::Kind::Request : Message::Kind::Notification;
  message.method = std::move(method->get_ref<std::string&>());
  if (const auto params = parsed.find("params"); params != parsed.end()) {
    if (!params->is_object() && !params->is_array() && !params->is_null()) {
      return tl::unexpected(MessageError{
          {ErrorCode::InvalidRequest, "Params must be an object or an array"}, message.id});
    }
    message.params = std::move(*params);
  }
  return message;
}

namespace {

std::string dump(const json& message) {
  // With the default handler, dump() would throw on text that is not UTF-8.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string response_body(const json& id, const json& result) {
  std::string body = R"({"jsonrpc":"2.0","id":)";
  body += dump(id);
  body += R"(,"result":)";
  body += dump(result);
  body += '}';
  return body;
}

std::string error_body(const json& id, const ResponseError& error) {
  json message{{"jsonrpc", "2.0"},
               {"id", id},
               {"error",
                {{"code", static_cast<int>(error.code)},
                 {"message", support::display_text(error.message)}}}};
  return dump(message);
}

std::string notification_body(std::string_view method, const json& params) {
  std::string body = R"({"jsonrpc":"2.0","method":)";
  // Going through json quotes the method's name and escapes it where needed.
  body += dump(json(method));
  body += R"(,"params":)";
  body += dump(params);
  body += '}';
  return body;
}

}  // namespace plotweave::lsp
