// JSON-RPC 2.0 as the language server protocol uses it: reading one message
// body into a request, a notification or a response, and writing replies.
//
// Reading never throws and never crashes on any bytes: what is not a
// message comes back as an RpcError carrying the protocol's error code, and
// the id of the request when one could be read (null otherwise), so the
// caller can answer it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevix::lsp {

// The protocol's error codes.
namespace error_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestFailed = -32803;
inline constexpr int kRequestCancelled = -32800;
}  // namespace error_code

// JSON nested deeper than this is refused before it is parsed.
inline constexpr std::size_t kMaxJsonDepth = 512;

struct Incoming {
  enum class Kind { Request, Notification, Response };
  Kind kind = Kind::Notification;
  nlohmann::json id;      // a number or a string for requests and responses
  std::string method;     // empty for responses
  nlohmann::json params;  // null when absent
  nlohmann::json result;  // a response's result, or its error object
  bool is_error = false;  // a response carrying an error
};

struct RpcError {
  int code = error_code::kInvalidRequest;
  std::string message;
  nlohmann::json id;  // null when the request's id could not be read
};

// Reads one message body. Errors: kParseError for text that is not JSON,
// kInvalidRequest for JSON that is not a JSON-RPC 2.0 message (a batch, a
// missing or wrong "jsonrpc", a method that is not a string, an id that is
// neither a number nor a string, params that are neither object nor array).
std::expected<Incoming, RpcError> parse_message(std::string_view body);

// The texts of outgoing messages (bodies, not yet framed). Strings that are
// not valid UTF-8 have their bad bytes replaced, so writing never fails.
std::string reply(const nlohmann::json& id, const nlohmann::json& result);
std::string error_reply(const nlohmann::json& id, int code, std::string_view message);
std::string notification(std::string_view method, const nlohmann::json& params);
std::string request(const nlohmann::json& id, std::string_view method, const nlohmann::json& params);

}  // namespace brevix::lsp
