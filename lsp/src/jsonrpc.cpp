/*
 * Checks a message body in stages and builds the texts that go out. Nesting is measured on the raw
 * text first, then the body is parsed without exceptions, and then the envelope is checked field
 * by field. The id is read before the other fields so that later errors can carry it. Whether
 * "method" is present separates responses from requests and notifications. The writers share one
 * dump helper.
 */
#include "brevix/lsp/jsonrpc.h"

namespace brevix::lsp {

namespace {

using nlohmann::json;

// True when arrays and objects in `text` nest deeper than kMaxJsonDepth
// (brackets inside strings do not count).
bool too_deep(std::string_view text) {
  // Only nesting is judged here; unbalanced or mismatched brackets are left for the parser to
  // reject. A stray closing bracket must not take the unsigned depth below zero.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Level 512 is still accepted; the 513th open bracket is refused.
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Writes compact JSON on one line. The replace handler puts U+FFFD in place of invalid UTF-8,
// where the default handler would throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::expected<Incoming, RpcError> parse_message(std::string_view body) {
  if (too_deep(body)) {
    return std::unexpected(RpcError{error_code::kParseError,
                                    "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels",
                                    nullptr});
  }
  json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    return std::unexpected(RpcError{error_code::kParseError, "message body is not valid JSON", nullptr});
  }
  if (!j.is_object()) {
    return std::unexpected(RpcError{error_code::kInvalidRequest,
                                    j.is_array() ? "batches are not supported; send one message at a time"
                                                 : "message is not a JSON object",
                                    nullptr});
  }
  Incoming in;
  json id = nullptr;
  if (auto it = j.find("id"); it != j.end()) {
    // A fractional id such as 1.5 is refused too. Null passes here and is sorted out below by the
    // kind of message.
    if (!it->is_number_integer() && !it->is_string() && !it->is_null()) {
      return std::unexpected(RpcError{error_code::kInvalidRequest, "\"id\" must be a number or a string", nullptr});
    }
    id = *it;
  }
  auto version = j.find("jsonrpc");
  if (version == j.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0") {
    return std::unexpected(RpcError{error_code::kInvalidRequest, "\"jsonrpc\" must be \"2.0\"", id});
  }
  auto method = j.find("method");
  if (method == j.end()) {
    // A response to a request of ours.
    auto result = j.find("result");
    auto error = j.find("error");
    // The two tests are equal when "result" and "error" are both present or both missing, so
    // exactly one of them is required.
    if (id.is_null() || (result == j.end()) == (error == j.end())) {
      return std::unexpected(RpcError{error_code::kInvalidRequest,
                                      "message has no \"method\" and is not a response", id});
    }
    in.kind = Incoming::Kind::Response;
    in.id = id;
    in.is_error = error != j.end();
    in.result = in.is_error ? *error : *result;
    return in;
  }
  if (!method->is_string()) {
    return std::unexpected(RpcError{error_code::kInvalidRequest, "\"method\" must be a string", id});
  }
  in.method = method->get<std::string>();
  // Null params count as absent (clients send them for "shutdown" and "exit").
  if (auto params = j.find("params"); params != j.end() && !params->is_null()) {
    if (!params->is_object() && !params->is_array()) {
      return std::unexpected(RpcError{error_code::kInvalidRequest, "\"params\" must be an object or an array", id});
    }
    in.params = std::move(*params);
  }
  // A method with a null id is taken as a notification, so it gets no reply.
  in.kind = j.contains("id") && !id.is_null() ? Incoming::Kind::Request : Incoming::Kind::Notification;
  in.id = id;
  return in;
}

std::string reply(const json& id, const json& result) {
  return dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_reply(const json& id, int code, std::string_view message) {
  return dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

std::string notification(std::string_view method, const json& params) {
  return dump(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string request(const json& id, std::string_view method, const json& params) {
  return dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

}  // namespace brevix::lsp
