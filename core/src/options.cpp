/*
 * Turns JSON, as text or as a parsed value, into LintOptions, or into a single message that names
 * where the bad value sits. parse_options handles the syntax and passes the value to
 * options_from_json, which has a Reader pick out the known members and then checks the package and
 * profile names. The read overloads call each other down through lists, maps and nested structs,
 * lengthening the path at each level. The first failure fills the Reader's error, and each caller
 * returns false at once, so that message survives to the end.
 */
#include "brevix/core/options.h"
#include "brevix/core/profile.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace brevix::core {

namespace {

using json = nlohmann::json;

// Describes a JSON value for a type error: `string "yes"`, `integer 3`,
// `map`, `sequence`.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::null: return "null";
    default: return "value";
  }
}

// The type of `out` selects the read overload, so supporting a new option type means adding an
// overload for it. Each one returns true with `out` filled, or false with `error` set.
struct Reader {
  std::string error;

  // Returns false whatever the message, so a caller can fail and leave in one statement. An empty
  // path means the top-level value and adds no prefix. For {"enable": ["x", 3]} the result is:
  // enable[1]: invalid type: integer `3`, expected a string.
  bool fail(const std::string& path, const std::string& msg) {
    error = path.empty() ? msg : path + ": " + msg;
    return false;
  }
  bool type_error(const std::string& path, const json& v, std::string_view expected) {
    return fail(path, "invalid type: " + describe(v) + ", expected " + std::string(expected));
  }

  bool read(const std::string& path, const json& v, bool& out) {
    if (!v.is_boolean()) return type_error(path, v, "a boolean");
    out = v.get<bool>();
    return true;
  }
  bool read(const std::string& path, const json& v, std::string& out) {
    if (!v.is_string()) return type_error(path, v, "a string");
    out = v.get<std::string>();
    return true;
  }
  bool read(const std::string& path, const json& v, double& out) {
    // is_number also holds for integers, so 3 is accepted and becomes 3.0.
    if (!v.is_number()) return type_error(path, v, "f64");
    out = v.get<double>();
    return true;
  }
  bool read(const std::string& path, const json& v, float& out) {
    if (!v.is_number()) return type_error(path, v, "f32");
    out = static_cast<float>(v.get<double>());
    return true;
  }
  bool read(const std::string& path, const json& v, std::uint64_t& out) {
    // The parser stores whole numbers without a minus sign as unsigned, so 5 is taken here, while
    // -5 falls through to the next test and 5.0 to the one after it.
    if (v.is_number_unsigned()) {
      out = v.get<std::uint64_t>();
      return true;
    }
    // is_number_integer is true for unsigned values as well, so this test has to come after the
    // unsigned one or it would refuse every whole number.
    if (v.is_number_integer()) {
      return fail(path, "invalid value: integer `" + v.dump() + "`, expected u64");
    }
    if (v.is_number_float()) {
      return fail(path, "invalid type: floating point `" + v.dump() + "`, expected u64");
    }
    return type_error(path, v, "u64");
  }
  bool read(const std::string& path, const json& v, Severity& out) {
    if (!v.is_string()) return type_error(path, v, "a severity name");
    auto s = parse_severity(v.get_ref<const std::string&>());
    if (!s) {
      return fail(path, "unknown variant " + v.dump() +
                            ", expected one of `error`, `warning`, `info`, `suggestion`");
    }
    out = *s;
    return true;
  }
  template <typename T>
  bool read(const std::string& path, const json& v, std::vector<T>& out) {
    if (!v.is_array()) return type_error(path, v, "a sequence");
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      T item{};
      // A bad element ends the read with the earlier ones already in `out`. That does no harm
      // through member, which passes in a temporary and drops it on failure.
      if (!read(path + "[" + std::to_string(i) + "]", v[i], item)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }
  template <typename T>
  bool read(const std::string& path, const json& v, std::vector<std::pair<std::string, T>>& out) {
    if (!v.is_object()) return type_error(path, v, "a map");
    out.clear();
    // json keeps an object's members sorted by key, so the pairs come out in key order and not in
    // the order written: {"b": 1, "a": 2} gives a, then b.
    for (auto it = v.begin(); it != v.end(); ++it) {
      T item{};
      if (!read(path + "." + it.key(), it.value(), item)) return false;
      out.emplace_back(it.key(), std::move(item));
    }
    return true;
  }
  bool read(const std::string& path, const json& v, std::map<std::string, std::string>& out) {
    if (!v.is_object()) return type_error(path, v, "a map");
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string item;
      if (!read(path + "." + it.key(), it.value(), item)) return false;
      out[it.key()] = std::move(item);
    }
    return true;
  }

  // Reads an optional member: absent and null leave `out` empty.
  template <typename T>
  bool member(const std::string& parent, const json& obj, const char* key, std::optional<T>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    // The value is read into a local and moved to `out` only on success, so a failed member leaves
    // the option as it was.
    T value{};
    if (!read(parent.empty() ? key : parent + "." + key, *it, value)) return false;
    out = std::move(value);
    return true;
  }

  bool read(const std::string& path, const json& v, JudgeOptions& o) {
    if (!v.is_object()) return type_error(path, v, "struct JudgeOptions");
    return member(path, v, "enabled", o.enabled) && member(path, v, "model", o.model) &&
           member(path, v, "floor", o.floor) && member(path, v, "maxTokens", o.max_tokens) &&
           member(path, v, "concurrency", o.concurrency) &&
           member(path, v, "contextChars", o.context_chars) && member(path, v, "perRule", o.per_rule);
  }
  bool read(const std::string& path, const json& v, AiOptions& o) {
    if (!v.is_object()) return type_error(path, v, "struct AiOptions");
    return member(path, v, "mode", o.mode) && member(path, v, "features", o.features);
  }
  bool read(const std::string& path, const json& v, LearnOptions& o) {
    if (!v.is_object()) return type_error(path, v, "struct LearnOptions");
    return member(path, v, "concurrency", o.concurrency);
  }
};

}  // namespace

// An empty result means the name is accepted; a filled one holds the complaint. The package named
// at the end of the message is fixed text and does not follow kOptionalPackages.
std::optional<std::string> check_package_name(std::string_view name) {
  if (name == "core") return std::nullopt;
  for (std::string_view known : kOptionalPackages) {
    if (name == known) return std::nullopt;
  }
  return "\"" + std::string(name) + "\" is not a built-in package — use legal";
}

std::expected<LintOptions, std::string> options_from_json(const json& value) {
  LintOptions o;
  // JSON null counts as no options given and yields the defaults, unlike any other value that is
  // not an object.
  if (value.is_null()) return o;
  Reader r;
  if (!value.is_object()) {
    r.type_error("", value, "struct LintOptions");
    return std::unexpected(r.error);
  }
  // && stops at the first member that fails, so with several bad members the one reported is the
  // first in this list, not the first in the input.
  bool ok = r.member("", value, "enable", o.enable) && r.member("", value, "disable", o.disable) &&
            r.member("", value, "severity", o.severity) &&
            r.member("", value, "thresholds", o.thresholds) &&
            r.member("", value, "markdown", o.markdown) &&
            r.member("", value, "ruleDirs", o.rule_dirs) &&
            r.member("", value, "packages", o.packages) && r.member("", value, "profile", o.profile) &&
            r.member("", value, "judge", o.judge) &&
            r.member("", value, "ai", o.ai) && r.member("", value, "learn", o.learn);
  if (!ok) return std::unexpected(r.error);
  // The Reader checks types only; whether a name is known is settled here, once everything has
  // been read.
  if (o.packages) {
    for (const std::string& name : *o.packages) {
      if (auto bad = check_package_name(name)) return std::unexpected("packages: " + *bad);
    }
  }
  if (o.profile) {
    if (auto bad = check_profile_name(*o.profile)) return std::unexpected("profile: " + *bad);
  }
  return o;
}

std::expected<LintOptions, std::string> parse_options(std::string_view json_text) {
  // With exceptions off, a syntax error comes back as a discarded value, which must be tested for
  // before use. Empty text is such an error, while the text `null` is valid and gives the
  // defaults.
  json v = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::unexpected(std::string("options are not valid JSON"));
  return options_from_json(v);
}

}  // namespace brevix::core
