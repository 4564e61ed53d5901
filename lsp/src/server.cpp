/*
 * Runs a language server on two threads. The message thread decodes frames, keeps the open
 * documents and settings, and answers what it can at once; a worker lints and publishes
 * diagnostics. They meet in State under `mu`: edits put a deadline per document into `jobs`, and
 * requests that need findings not yet known go into `pending`, which the worker empties first.
 * Lints run unlocked on snapshots, and a result is kept only if the document has not moved on.
 * initialize must come before other requests, and run_stdio feeds the whole from file descriptors
 * until exit or end of input.
 */
#include "brevix/lsp/server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "brevix/app/autofix.h"
#include "brevix/app/project_config.h"
#include "brevix/app/rule_info.h"
#include "brevix/app/settings.h"
#include "brevix/core/profile.h"
#include "brevix/core/document.h"
#include "brevix/core/lint.h"
#include "brevix/core/text.h"
#include "brevix/lsp/documents.h"
#include "brevix/lsp/findings.h"
#include "brevix/lsp/jsonrpc.h"
#include "brevix/lsp/positions.h"
#include "brevix/version.h"

namespace brevix::lsp {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kScoreCommand = "brevix.score";
constexpr const char* kFixAllKind = "source.fixAll.brevix";

// A request's parameters that do not have the expected shape; answered with
// InvalidParams and the message.
struct ParamError {
  std::string message;
};

// A request of a method the server does not know.
struct UnknownMethod {};

// The reference points into `object`, which must outlive it. The ParamError thrown here ends up in
// handle(), as an InvalidParams reply for a request and as a log line for a notification.
const json& member(const json& object, const char* key, const char* where) {
  if (!object.is_object()) throw ParamError{std::string(where) + " must be an object"};
  auto it = object.find(key);
  if (it == object.end()) throw ParamError{std::string(where) + "." + key + " is missing"};
  return *it;
}

std::string string_at(const json& object, const char* key, const char* where) {
  const json& v = member(object, key, where);
  if (!v.is_string()) throw ParamError{std::string(where) + "." + key + " must be a string"};
  return v.get<std::string>();
}

std::int64_t integer_at(const json& object, const char* key, const char* where) {
  const json& v = member(object, key, where);
  if (!v.is_number_integer()) throw ParamError{std::string(where) + "." + key + " must be an integer"};
  return v.get<std::int64_t>();
}

Position position_from(const json& v, const char* where) {
  const std::int64_t line = integer_at(v, "line", where);
  const std::int64_t character = integer_at(v, "character", where);
  if (line < 0 || character < 0 || line > UINT32_MAX || character > UINT32_MAX) {
    throw ParamError{std::string(where) + " is out of range"};
  }
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(character)};
}

Range range_from(const json& v, const char* where) {
  return {position_from(member(v, "start", where), where), position_from(member(v, "end", where), where)};
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `p` without "." and ".." segments (a ".." never climbs above the root)
// and without a trailing separator; links are not followed.
std::filesystem::path normal(const std::filesystem::path& p) {
  std::filesystem::path out = p.lexically_normal();
  // lexically_normal leaves "/a/b/" with an empty file name, and its parent path is "/a/b". The
  // root has no relative part and stays "/".
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// The local path of a file: URI, normal (see normal()), or nothing for
// other schemes and for a path holding a NUL byte.
std::optional<std::filesystem::path> path_of(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  uri.remove_prefix(slash);  // an authority ("localhost") is dropped
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // "%41" gives 4 * 16 + 1 = 65, the letter A. A '%' without two hex digits after it is copied
    // as it stands.
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  // Tested after decoding, because "%00" only becomes a NUL byte above.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return normal(out);
}

// True when `path` is `folder` or lies below it (both normal).
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string p = path.string(), f = folder.string();
  // The root already ends in the separator that the general test looks for after the folder's
  // name, so it needs its own case.
  if (f == "/") return p.starts_with('/');
  // The separator test keeps "/work/ab" from counting as inside "/work/a".
  return p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/');
}

// The editor's settings before it sends any.
app::Settings editor_settings() {
  app::Settings s;
  s.origin = "settings";
  return s;
}

// The editor's settings: initializationOptions, or the settings of
// workspace/didChangeConfiguration, either as they are or under "brevix".
// Keys other than the ones below are left to the editor. Error: one line
// naming the key.
std::expected<app::Settings, std::string> settings_from(const json& value,
                                                        const std::optional<std::filesystem::path>& root) {
  app::Settings s = editor_settings();
  // No settings at all is not an error: the caller gets the defaults.
  if (value.is_null()) return s;
  const json* v = &value;
  if (v->is_object()) {
    if (auto it = v->find("brevix"); it != v->end() && it->is_object()) v = &*it;
  }
  if (!v->is_object()) return std::unexpected("settings must be an object");
  // An empty list of rules to enable or disable leaves the project's choice.
  auto names = [&](const char* key, std::vector<std::string>& out) -> std::optional<std::string> {
    auto it = v->find(key);
    if (it == v->end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) return std::string("settings: ") + key + " must be a list of strings";
    for (const json& e : *it) {
      if (!e.is_string()) return std::string("settings: ") + key + " must be a list of strings";
      out.push_back(e.get<std::string>());
    }
    return std::nullopt;
  };
  std::vector<std::string> enable, disable;
  for (auto [key, out] : {std::pair{"enable", &enable}, std::pair{"disable", &disable},
                          std::pair{"packages", &s.packages}, std::pair{"ruleDirs", &s.rule_dirs}}) {
    if (auto e = names(key, *out)) return std::unexpected(*e);
  }
  if (!enable.empty()) s.enable = std::move(enable);
  if (!disable.empty()) s.disable = std::move(disable);
  for (std::string& dir : s.rule_dirs) {
    std::filesystem::path p(dir);
    // A relative rule directory is taken from the workspace root; without a root it stays as the
    // editor wrote it.
    if (p.is_relative() && root) dir = (*root / p).string();
  }
  if (auto it = v->find("profile"); it != v->end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("settings: profile must be the name of a profile, e.g. \"contract\"");
    if (auto bad = core::check_profile_name(it->get<std::string>())) return std::unexpected("settings: profile: " + *bad);
    s.profile = it->get<std::string>();
  }
  if (auto it = v->find("severity"); it != v->end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected("settings: severity must map rule names to error, warning or suggestion");
    for (const auto& [rule, level] : it->items()) {
      // A level that is not a string goes the same way as an unknown word, so both give the error
      // below.
      auto sev = level.is_string() ? core::parse_severity(level.get<std::string>()) : std::nullopt;
      if (!sev) {
        // The rule name comes from the editor, so it is shortened and made printable before it
        // goes into a one-line message.
        return std::unexpected("settings: severity." + core::printable(core::shorten(rule, 80)) +
                               " must be error, warning or suggestion");
      }
      s.severity.emplace_back(rule, *sev);
    }
  }
  if (auto it = v->find("thresholds"); it != v->end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected("settings: thresholds must map rule names to numbers");
    for (const auto& [rule, number] : it->items()) {
      if (!number.is_number()) {
        return std::unexpected("settings: thresholds." + core::printable(core::shorten(rule, 80)) + " must be a number");
      }
      s.thresholds.emplace_back(rule, number.get<double>());
    }
  }
  return s;
}

// A requested kind also covers its sub-kinds: "source.fixAll" accepts "source.fixAll.brevix",
// while "source.fix" does not, since the next character must be a dot. Without a list every kind
// is wanted; an empty list wants none.
bool kind_wanted(const json& only, std::string_view kind) {
  if (!only.is_array()) return true;
  for (const json& o : only) {
    if (!o.is_string()) continue;
    const std::string& k = o.get_ref<const std::string&>();
    if (kind == k || (kind.starts_with(k) && kind.size() > k.size() && kind[k.size()] == '.')) return true;
  }
  return false;
}

std::string quoted_excerpt(std::string_view s) { return "\u201c" + core::shorten(s, 40) + "\u201d"; }

void log_line(const std::string& line) {
  // Built whole and written in one call, so that lines from the message thread and the worker do
  // not mix.
  std::string out = "brevix lsp: " + line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// ---------------------------------------------------------------------------

struct Server::State {
  // The settings a document is linted with, shared by documents of one
  // project file.
  struct Setup {
    // Held through pointers to const once loaded, so the worker can lint with it unlocked while
    // the message thread moves on to a newer set.
    app::Rules rules;
  };
  struct SetupEntry {
    std::shared_ptr<const Setup> good;  // the last rule set that loaded
    std::string error;                  // the error last shown for this file
    bool fresh = false;                 // loaded since the last change of settings or files
  };
  // Findings together with the version they were made from; they count only while the document
  // still has that version.
  struct Cached {
    std::int64_t version = 0;
    std::shared_ptr<const core::LintResult> result;
  };
  struct DocExtra {
    // The rule set chosen when the document was opened or at the last reload.
    std::shared_ptr<const Setup> setup;
    std::optional<Cached> cached;
    // The document as it is now, shared by the requests that wait for its
    // findings; made on first need and dropped when the text changes.
    std::shared_ptr<const Document> frozen;
  };
  // A request that needs findings not yet computed: the worker lints the
  // document as the request found it and answers. Cancelled while queued,
  // it is answered RequestCancelled at once; while running, when the lint
  // ends.
  struct Pending {
    json id;
    std::string method;
    json params;
    std::shared_ptr<const Document> doc;
    std::shared_ptr<const Setup> setup;
    bool cancelled = false;  // under mu
  };

  Output out;
  ServerOptions options;

  // Written by the message thread under `mu`; read by the worker under `mu`
  // and by the message thread without it.
  std::mutex mu;
  DocumentStore docs;
  // Has an entry for each document in `docs`. The two are changed together under `mu`, because
  // lookups dereference the found entry without testing for end().
  std::map<std::string, DocExtra, std::less<>> extra;
  bool initialized = false;
  bool shutdown = false;
  std::optional<int> exit;
  // Written once, by initialize, before a document can be opened. That is why a lint can use it
  // without the lock.
  PositionEncoding encoding = PositionEncoding::Utf16;

  // Message thread only.
  std::optional<std::filesystem::path> root;
  // The workspace's folders (normal paths): a document outside all of them
  // gets the project file of the first, never one of its own folder.
  std::vector<std::filesystem::path> folders;
  app::Settings settings = editor_settings();
  std::map<std::string, SetupEntry> setups;  // by project file ("" for none)
  std::shared_ptr<const Setup> defaults;
  // Filled by receive() before it handles a batch and emptied after it.
  std::set<std::string> cancelled;  // ids (as JSON text) of requests cancelled before they ran
  // Atomic because initialize sets it on the message thread and the worker reads it after
  // publishing.
  std::atomic<bool> lens_refresh = false;
  bool watch_registration = false;
  std::atomic<std::int64_t> next_id = 1;  // ids of our requests to the client

  // The worker.
  std::mutex out_mu;
  std::condition_variable cv;
  // One deadline per document URI; scheduling a document again replaces its deadline, so quick
  // edits share one lint.
  std::map<std::string, Clock::time_point> jobs;  // under mu
  std::deque<std::shared_ptr<Pending>> pending;   // under mu, answered before jobs
  std::shared_ptr<Pending> answering;             // under mu: the request the worker runs
  // Covers the time the worker spends outside the lock, when both queues may be empty although
  // work is still under way.
  bool running = false;                           // under mu
  bool stop = false;                              // under mu
  std::condition_variable idle_cv;
  std::thread worker;

  State(Output o, ServerOptions opts) : out(std::move(o)), options(std::move(opts)) {}

  void send(const std::string& body) {
    // Both threads send, and this lock keeps one message's bytes from landing inside another's.
    std::lock_guard lock(out_mu);
    out(body);
  }

  void show_message(int type, const std::string& text) {
    log_line(text);
    send(notification("window/showMessage", {{"type", type}, {"message", "brevix: " + text}}));
  }

  // ---- settings and rule sets (message thread) ----

  std::shared_ptr<const Setup> default_setup() {
    // Loaded on first need, from no settings layers at all, and then shared by the documents whose
    // own rules have not loaded.
    if (!defaults) {
      auto loaded = app::resolve_rules({});
      if (!loaded) throw ParamError{loaded.error()};  // the built-in rules always load
      defaults = std::make_shared<const Setup>(Setup{std::move(*loaded)});
    }
    return defaults;
  }

  // The project file at `config_path` (none: defaults) with the editor's
  // settings over it.
  std::expected<app::Rules, std::string> load_rules(const std::optional<std::string>& config_path) {
    std::vector<app::Settings> layers;
    if (config_path) {
      auto file = app::load_project_config(*config_path, /*must_exist=*/true);
      if (!file) return std::unexpected(file.error());
      layers.push_back(std::move(file->settings));
    }
    // The editor's layer is added last, after the project file's.
    layers.push_back(settings);
    return app::resolve_rules(layers);
  }

  // The project file for a document: the nearest one above it, or for a
  // document outside every workspace folder the workspace's own.
  std::optional<std::string> project_file_for(std::string_view uri) const {
    const auto path = path_of(uri);
    // A document without a local path, such as an unsaved buffer under another scheme, has no
    // project file and is linted with the editor's settings alone.
    if (!path) return std::nullopt;
    const bool inside = folders.empty() || std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
                          return path_inside(*path, f);
                        });
    // With the folder "/work", a document "/work/src/a.md" is looked up from "/work/src", while
    // "/tmp/b.md" is looked up from "/work". Without any folder, documents count as inside.
    return app::find_project_config(inside ? path->parent_path() : folders.front());
  }

  std::shared_ptr<const Setup> setup_for(std::string_view uri) {
    const std::optional<std::string> config = project_file_for(uri);
    // Documents with the same project file share this entry, so the file is loaded once for them;
    // the empty key serves those that have none.
    SetupEntry& entry = setups[config.value_or("")];
    if (entry.fresh && entry.good) return entry.good;
    if (!entry.fresh) {
      // Set before the load and kept when it fails, so a broken file is not read again for each
      // document opened, only after reload_all clears the mark.
      entry.fresh = true;
      auto loaded = load_rules(config);
      if (loaded) {
        entry.good = std::make_shared<const Setup>(Setup{std::move(*loaded)});
        // Forgetting the error lets the same one be shown again if the file breaks later.
        entry.error.clear();
      } else if (loaded.error() != entry.error) {
        // Shown once; the last rule set that loaded keeps serving.
        entry.error = loaded.error();
        show_message(1, entry.error + (entry.good ? " (still using the rules that loaded before)"
                                                  : " (using the built-in rules meanwhile)"));
      }
    }
    return entry.good ? entry.good : default_setup();
  }

  // After a change of settings or of project files: every open document
  // gets its rule set afresh and is linted at once.
  void reload_all() {
    // Only the mark is cleared. The last good rules stay, for setup_for to fall back on if the new
    // load fails.
    for (auto& [key, entry] : setups) entry.fresh = false;
    std::vector<std::string> uris;
    for (const auto& [uri, doc] : docs.all()) uris.push_back(uri);
    for (const std::string& uri : uris) {
      // Called before the lock is taken: it may read files and send a message, and the worker
      // should not have to wait for that.
      auto setup = setup_for(uri);
      std::lock_guard lock(mu);
      extra[uri].setup = setup;
      // These findings came from the former rules although the version has not changed, so the
      // version test alone would still accept them.
      extra[uri].cached.reset();
      jobs[uri] = Clock::now();
    }
    cv.notify_all();
  }

  // ---- linting ----

  // The session data of an open document (message thread; the document is
  // open, so its entry exists).
  const DocExtra& extra_of(std::string_view uri) const { return extra.find(uri)->second; }

  static core::LintOptions options_for(const Setup& setup, const Document& doc) {
    core::LintOptions o = setup.rules.options;
    // The rule set's own choice wins over the document's kind. The option is filled in either
    // case, and code_action relies on that when it dereferences it.
    o.markdown = setup.rules.markdown.value_or(doc.markdown());
    // As the command line lists them.
    o.max_findings_per_rule = app::findings_cap(doc.text.size());
    // An editor shows the finding's place, never its excerpt.
    o.excerpts = false;
    return o;
  }

  std::shared_ptr<const core::LintResult> lint(const Setup& setup, const Document& doc) {
    // Touches no shared state, so the worker calls it without holding `mu`.
    return std::make_shared<const core::LintResult>(core::lint_with(doc.text, options_for(setup, doc), *setup.rules.set));
  }

  // The findings of the document as it is now when they are known, else
  // null (message thread).
  std::shared_ptr<const core::LintResult> known_result(const Document& doc) {
    const DocExtra& x = extra_of(doc.uri);
    // The worker writes `cached`, so even the message thread has to lock to read it.
    std::lock_guard lock(mu);
    if (x.cached && x.cached->version == doc.version) return x.cached->result;
    return nullptr;
  }

  // The document as it is now, shared (message thread).
  std::shared_ptr<const Document> frozen(const Document& doc) {
    std::lock_guard lock(mu);
    DocExtra& x = extra.find(doc.uri)->second;
    // Waiting requests for an unchanged document get the same pointer. answer_pending compares
    // that pointer to learn whether the text has changed since.
    if (!x.frozen) x.frozen = std::make_shared<const Document>(doc);
    return x.frozen;
  }

  // The text of an open document changed: what was made from it is stale.
  void text_changed(const std::string& uri) {  // under mu
    DocExtra& x = extra.find(uri)->second;
    x.cached.reset();
    // Requests already queued hold their own reference to the old snapshot and are still answered
    // from it.
    x.frozen.reset();
  }

  // Which rules of `result` judge the whole text.
  static std::set<std::string, std::less<>> whole_text_rules(const core::LintResult& result, const Setup& setup) {
    std::set<std::string, std::less<>> seen, out;
    for (const core::Diagnostic& d : result.diagnostics) {
      // Each rule is looked up once, however many findings it has.
      if (!seen.insert(d.rule_id).second) continue;
      if (app::is_document_wide(*setup.rules.set, d.rule_id)) out.insert(d.rule_id);
    }
    return out;
  }

  std::string publish_body(const Document& doc, const core::LintResult& result, const Setup& setup) {
    const LineIndex index(doc.text);
    // Entry i belongs to diagnostic i; the loop below pairs them by index.
    const std::vector<Range> ranges = diagnostic_ranges(result.diagnostics, index, encoding);
    const auto whole = whole_text_rules(result, setup);
    json list = json::array();
    for (std::size_t i = 0; i < result.diagnostics.size(); ++i) {
      const core::Diagnostic& d = result.diagnostics[i];
      list.push_back(to_lsp_diagnostic(d, ranges[i], whole.contains(d.rule_id)));
    }
    return notification("textDocument/publishDiagnostics",
                        {{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", std::move(list)}});
  }

  // Answers the request at the front of `pending` (worker, `lock` held on
  // entry and on return).
  void answer_pending(std::unique_lock<std::mutex>& lock) {
    // The caller has checked that the queue is not empty. This pointer keeps the snapshot alive,
    // and `uri` below refers into it.
    std::shared_ptr<Pending> p = std::move(pending.front());
    pending.pop_front();
    const std::string& uri = p->doc->uri;
    // The findings are known when the document is still this snapshot.
    auto still = [&] {
      auto it = extra.find(uri);
      // Compares identity, not text: a change drops `frozen`, closing removes the entry, and
      // reopening starts with an empty one, so each of them makes this null.
      return it != extra.end() && it->second.frozen == p->doc ? &it->second : nullptr;
    };
    std::shared_ptr<const core::LintResult> result;
    // When hover and codeLens wait for the same snapshot, the first one's lint is stored below and
    // the second finds it here without linting again.
    if (DocExtra* x = still(); x && x->cached && x->cached->version == p->doc->version) result = x->cached->result;
    // Set before unlocking, so that cancel() can find the request once it has left the queue.
    answering = p;
    running = true;
    lock.unlock();
    std::string body;
    try {
      if (!result) {
        result = lint(*p->setup, *p->doc);
        if (options.after_lint) options.after_lint();
      }
      body = respond(p->id, p->method, p->params, *p->doc, *p->setup, *result);
    } catch (const std::bad_alloc&) {
      body = error_reply(p->id, error_code::kInternalError, "out of memory; close some documents or raise the memory limit");
    } catch (const std::exception& e) {
      body = error_reply(p->id, error_code::kInternalError, e.what());
    }
    lock.lock();
    running = false;
    answering.reset();
    // Asked again, because the document may have been changed or closed while the lock was
    // released. A result for an old snapshot still answers its request but is not stored.
    if (DocExtra* x = still(); x && result) x->cached = Cached{p->doc->version, result};
    // `cancelled` is read with the lock held again, so a cancellation that arrived at any time
    // during the lint still replaces the answer.
    send(p->cancelled ? error_reply(p->id, error_code::kRequestCancelled, "request cancelled") : body);
  }

  void worker_loop() {
    // Held throughout except while waiting and while linting. Each pass starts again from the top,
    // since either of those gives the message thread room to change everything; requests go before
    // jobs because an editor is waiting for them.
    std::unique_lock lock(mu);
    for (;;) {
      // Looked at between pieces of work only: a lint under way finishes first, and whatever is
      // still queued is left undone.
      if (stop) return;
      if (!pending.empty()) {
        answer_pending(lock);
        continue;
      }
      if (jobs.empty()) {
        // Reached only with both queues empty and nothing running, which is what wait_idle waits
        // for.
        idle_cv.notify_all();
        cv.wait(lock);
        continue;
      }
      auto first = std::min_element(jobs.begin(), jobs.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
      if (first->second > Clock::now()) {
        // A copy: the message thread may erase the job while this waits.
        const auto deadline = first->second;
        // Also wakes when a job or request is added; the loop then picks the earliest deadline
        // anew instead of assuming this one is still next.
        cv.wait_until(lock, deadline);
        continue;
      }
      const std::string uri = first->first;
      // Removed before the lint, so an edit made meanwhile adds a new job that survives this one.
      jobs.erase(first);
      const Document* doc = docs.find(uri);
      if (!doc) continue;
      // A full copy, because the message thread changes the text in place while the lint runs
      // unlocked.
      Document snapshot = *doc;
      std::shared_ptr<const Setup> setup = extra.find(uri)->second.setup;
      running = true;
      lock.unlock();
      std::shared_ptr<const core::LintResult> result;
      std::string body;
      try {
        result = lint(*setup, snapshot);
        body = publish_body(snapshot, *result, *setup);
      } catch (const std::bad_alloc&) {
        log_line("out of memory while linting " + core::printable(core::shorten(uri, 200)) +
                 "; its diagnostics are not updated");
      } catch (const std::exception& e) {
        log_line("cannot lint " + core::printable(core::shorten(uri, 200)) + ": " + e.what());
      }
      // Called after a failed lint too, and without the lock.
      if (options.after_lint) options.after_lint();
      lock.lock();
      running = false;
      // Looked up again, as the pointer found before unlocking may no longer be valid.
      const Document* now = docs.find(uri);
      // A result for a version the editor has moved past is dropped.
      if (!result || !now || now->version != snapshot.version) continue;
      extra.find(uri)->second.cached = Cached{snapshot.version, result};
      // Sent under the lock, so that a later change or close of the
      // document is answered after this.
      send(body);
      // Asks the editor to fetch the lenses again, since their title comes from the findings just
      // replaced. Sent only if the client announced support; its answer is ignored by handle().
      if (lens_refresh) send(request("brevix-lens-" + std::to_string(next_id++), "workspace/codeLens/refresh", nullptr));
    }
  }

  void schedule(const std::string& uri, Clock::duration delay) {
    {
      std::lock_guard lock(mu);
      // Overwrites an earlier deadline. With a delay of 200 ms, edits at 0 ms and 150 ms lead to
      // one lint at 350 ms.
      jobs[uri] = Clock::now() + delay;
    }
    cv.notify_all();
  }

  // ---- messages ----

  Document& open_document(const json& params, const std::string& uri) {
    // Read without the lock, as only the message thread changes the store. A caller that writes
    // through the returned reference must hold `mu`.
    Document* doc = docs.find(uri);
    if (!doc) {
      throw ParamError{"unknown document " + core::printable(core::shorten(uri, 200)) +
                       " (open it with textDocument/didOpen first)"};
    }
    (void)params;
    return *doc;
  }

  // respond() treats whatever is neither codeAction nor hover as codeLens, so a method added here
  // needs its own branch there.
  static bool needs_findings(std::string_view method) {
    return method == "textDocument/codeAction" || method == "textDocument/hover" || method == "textDocument/codeLens";
  }

  // The answer of a request about a document, from its findings; never
  // throws for bad parameters (an error reply instead).
  std::string respond(const json& id, const std::string& method, const json& params, const Document& doc,
                      const Setup& setup, const core::LintResult& result) const {
    // Runs on the message thread when the findings are known and on the worker otherwise, so it
    // uses only its arguments and the encoding.
    try {
      if (method == "textDocument/codeAction") return reply(id, code_action(params, doc, setup, result));
      if (method == "textDocument/hover") return reply(id, hover(params, doc, setup, result));
      return reply(id, code_lens(result));
    } catch (const ParamError& e) {
      return error_reply(id, error_code::kInvalidParams, e.message);
    } catch (const json::exception& e) {
      return error_reply(id, error_code::kInvalidParams, e.what());
    }
  }

  // A request about a document: answered at once when its findings are
  // known, else queued for the worker (the message thread never lints).
  void document_request(const json& id, const std::string& method, const json& params) {
    const std::string uri = string_at(member(params, "textDocument", "params"), "uri", "textDocument");
    const Document& doc = open_document(params, uri);
    const std::shared_ptr<const Setup> setup = extra_of(uri).setup;
    if (auto result = known_result(doc)) {
      send(respond(id, method, params, doc, *setup, *result));
      return;
    }
    // Takes the snapshot and the rule set along, so an edit, a reload or a close that comes later
    // does not disturb the answer.
    auto p = std::make_shared<Pending>(Pending{id, method, params, frozen(doc), setup});
    {
      // The worker may store the findings between the test above and this point. That costs
      // nothing, as answer_pending looks for them again before it lints.
      std::lock_guard lock(mu);
      pending.push_back(std::move(p));
    }
    cv.notify_all();
  }

  // $/cancelRequest: a queued request is answered RequestCancelled now, the
  // one running when its lint ends; an answered or unknown id needs nothing.
  void cancel(const json& params) {
    if (!params.is_object() || !params.contains("id")) return;
    const json& id = params["id"];
    // One lock covers both searches; otherwise a request could move from the queue to the worker
    // between them and be missed.
    std::lock_guard lock(mu);
    // Only marked here. The reply goes out from answer_pending, so the request gets exactly one
    // answer.
    if (answering && answering->id == id) answering->cancelled = true;
    auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p->id == id; });
    if (it == pending.end()) return;
    pending.erase(it);
    send(error_reply(id, error_code::kRequestCancelled, "request cancelled"));
  }

  json handle_request(const std::string& method, const json& params) {
    if (method == "initialize") return initialize(params);
    if (method == "shutdown") {
      std::lock_guard lock(mu);
      // Changes nothing but the flag: later requests are refused, later notifications are ignored,
      // and exit then yields code 0.
      shutdown = true;
      return nullptr;
    }
    if (method == "workspace/executeCommand") {
      // The command has no effect on the server and answers null; it exists because a lens has to
      // carry one.
      if (string_at(params, "command", "params") != kScoreCommand) throw ParamError{"unknown command"};
      return nullptr;
    }
    throw UnknownMethod{};
  }

  json initialize(const json& params) {
    if (!params.is_object()) throw ParamError{"params must be an object"};
    const json caps = params.value("capabilities", json::object());
    const json encodings = caps.is_object() ? caps.value("general", json::object()).value("positionEncodings", json::array())
                                            : json::array();
    bool utf8 = false;
    if (encodings.is_array()) {
      // "utf-8" is taken wherever it stands in the client's list, whatever the client prefers.
      // Without it the protocol's default, UTF-16, applies.
      for (const json& e : encodings) utf8 = utf8 || (e.is_string() && e.get_ref<const std::string&>() == "utf-8");
    }
    if (caps.is_object()) {
      const json ws = caps.value("workspace", json::object());
      if (ws.is_object()) {
        lens_refresh = ws.value("codeLens", json::object()).value("refreshSupport", false) == true;
        watch_registration =
            ws.value("didChangeWatchedFiles", json::object()).value("dynamicRegistration", false) == true;
      }
    }
    // rootPath is consulted only when rootUri is missing or not a string. A rootUri with another
    // scheme leaves the root unset for the moment.
    if (auto it = params.find("rootUri"); it != params.end() && it->is_string()) {
      root = path_of(it->get_ref<const std::string&>());
    } else if (auto p = params.find("rootPath"); p != params.end() && p->is_string() &&
                                                 p->get_ref<const std::string&>().find('\0') == std::string::npos) {
      root = normal(p->get<std::string>());
    }
    // The root goes in first, because project_file_for uses the front folder for documents outside
    // the workspace. It may appear again in the list below, which does not matter to a membership
    // test.
    if (root) folders.push_back(*root);
    if (auto f = params.find("workspaceFolders"); f != params.end() && f->is_array()) {
      for (const json& folder : *f) {
        if (!folder.is_object() || !folder.contains("uri") || !folder["uri"].is_string()) continue;
        if (auto path = path_of(folder["uri"].get_ref<const std::string&>())) folders.push_back(*path);
      }
    }
    // Has to happen before the settings are read, since relative rule directories are resolved
    // against the root.
    if (!root && !folders.empty()) root = folders.front();
    if (auto o = params.find("initializationOptions"); o != params.end()) {
      auto s = settings_from(*o, root);
      if (s) {
        settings = std::move(*s);
      } else {
        // Bad options do not make initialize fail: the user sees the error and the default
        // settings stay.
        show_message(1, s.error());
      }
    }
    {
      std::lock_guard lock(mu);
      encoding = utf8 ? PositionEncoding::Utf8 : PositionEncoding::Utf16;
      // Set near the end, so a ParamError thrown above leaves the server uninitialized and the
      // client may send initialize again.
      initialized = true;
    }
    json capabilities = {
        {"positionEncoding", utf8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix", kFixAllKind}}}},
        {"hoverProvider", true},
        {"codeLensProvider", {{"resolveProvider", false}}},
        {"executeCommandProvider", {{"commands", {kScoreCommand}}}},
    };
    return {{"capabilities", std::move(capabilities)},
            {"serverInfo", {{"name", "brevix"}, {"version", std::string(kVersion)}}}};
  }

  void initialized_note() {
    // Without dynamic registration the client would refuse the request.
    if (!watch_registration) return;
    json watchers = json::array({{{"globPattern", "**/.brevix.yaml"}}});
    send(request("brevix-register-" + std::to_string(next_id++), "client/registerCapability",
                 {{"registrations",
                   json::array({{{"id", "brevix-config-files"},
                                 {"method", "workspace/didChangeWatchedFiles"},
                                 {"registerOptions", {{"watchers", std::move(watchers)}}}}})}}));
  }

  void handle_notification(const std::string& method, const json& params) {
    if (method == "initialized") {
      initialized_note();
    } else if (method == "textDocument/didOpen") {
      const json& td = member(params, "textDocument", "params");
      Document doc;
      doc.uri = string_at(td, "uri", "textDocument");
      doc.language_id = string_at(td, "languageId", "textDocument");
      doc.version = integer_at(td, "version", "textDocument");
      doc.text = string_at(td, "text", "textDocument");
      // Loads rules and may show a message, so it comes before the lock.
      auto setup = setup_for(doc.uri);
      // Copied first, because the document is moved into the store below.
      const std::string uri = doc.uri;
      {
        std::lock_guard lock(mu);
        docs.open(std::move(doc));
        // Replaces the whole entry, so nothing is left of an earlier session with the same URI.
        extra[uri] = DocExtra{setup, std::nullopt, nullptr};
      }
      schedule(uri, Clock::duration::zero());
    } else if (method == "textDocument/didChange") {
      const json& td = member(params, "textDocument", "params");
      const std::string uri = string_at(td, "uri", "textDocument");
      const std::int64_t version = integer_at(td, "version", "textDocument");
      const json& list = member(params, "contentChanges", "params");
      if (!list.is_array()) throw ParamError{"params.contentChanges must be an array"};
      // The complete list is parsed before any of it is applied, so a malformed entry leaves the
      // text as it was.
      std::vector<TextChange> changes;
      for (const json& c : list) {
        TextChange change;
        change.text = string_at(c, "text", "contentChanges[]");
        // In the protocol a change without a range replaces the whole text.
        if (c.contains("range")) change.range = range_from(c["range"], "contentChanges[].range");
        changes.push_back(std::move(change));
      }
      Document& doc = open_document(params, uri);
      // Works out the new text without the lock, so the worker is not held up by a large document;
      // only the swap below is locked.
      auto text = apply_changes(doc.text, changes, encoding);
      if (!text) throw ParamError{text.error()};
      {
        std::lock_guard lock(mu);
        doc.text = std::move(*text);
        doc.version = version;
        text_changed(uri);
      }
      schedule(uri, options.debounce);
    } else if (method == "textDocument/didSave") {
      const std::string uri = string_at(member(params, "textDocument", "params"), "uri", "textDocument");
      Document& doc = open_document(params, uri);
      if (auto t = params.find("text"); t != params.end() && t->is_string()) {
        std::lock_guard lock(mu);
        doc.text = t->get<std::string>();
        text_changed(uri);
      }
      // Replaces a deadline still waiting out the debounce, so saving brings the lint forward.
      schedule(uri, Clock::duration::zero());
    } else if (method == "textDocument/didClose") {
      const std::string uri = string_at(member(params, "textDocument", "params"), "uri", "textDocument");
      {
        std::lock_guard lock(mu);
        // The three removals share one lock: the worker dereferences the `extra` entry of any
        // document it finds in `docs`. A queued request keeps its snapshot and is still answered.
        docs.close(uri);
        extra.erase(uri);
        jobs.erase(uri);
      }
      // The empty list clears the editor's markers. The worker publishes under `mu` and only for
      // open documents, so its diagnostics for this session cannot follow this message.
      send(notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}}));
    } else if (method == "workspace/didChangeConfiguration") {
      // Missing or null settings come back as the defaults without an error, and so replace those
      // in use.
      auto s = settings_from(params.is_object() ? params.value("settings", json()) : json(), root);
      if (!s) {
        show_message(1, s.error() + " (keeping the settings before)");
        return;
      }
      settings = std::move(*s);
      reload_all();
    } else if (method == "workspace/didChangeWatchedFiles") {
      // The list of changed files is not examined; any change reloads the rules for all open
      // documents.
      reload_all();
    }
    // Other notifications ("$/setTrace" and the like) need nothing.
  }

  // The answers from a document and its findings (either thread).
  json code_action(const json& params, const Document& doc, const Setup& setup, const core::LintResult& result) const {
    const std::string& uri = doc.uri;
    const Range want = range_from(member(params, "range", "params"), "params.range");
    const json only = params.contains("context") && params["context"].is_object()
                          ? params["context"].value("only", json())
                          : json();
    const LineIndex index(doc.text);
    const std::uint64_t from = index.offset(want.start, encoding);
    // Offsets are clamped to the text, so a range beyond its end still gives usable bounds.
    const std::uint64_t to = index.offset(want.end, encoding);
    const std::vector<Range> ranges = diagnostic_ranges(result.diagnostics, index, encoding);
    const auto whole = whole_text_rules(result, setup);
    auto text_edit = [&](const ByteEdit& e) {
      return json{{"range", to_json(Range{index.position(e.start, encoding), index.position(e.end, encoding)})},
                  {"newText", e.text}};
    };
    auto workspace_edit = [&](json edits) { return json{{"changes", {{uri, std::move(edits)}}}}; };
    json actions = json::array();
    const bool quickfix = kind_wanted(only, "quickfix");
    for (std::size_t i = 0; quickfix && i < result.diagnostics.size(); ++i) {
      const core::Diagnostic& d = result.diagnostics[i];
      // Touching is enough, so a bare cursor works: at offset 10 a finding over 5 to 10 is
      // offered, one over 11 to 15 is not.
      if (d.span.start > to || d.span.end < from) continue;
      const bool doc_wide = whole.contains(d.rule_id);
      const json diag = to_lsp_diagnostic(d, ranges[i], doc_wide);
      // The fix, then each alternative a reviewer may choose instead.
      auto offer = [&](const core::Fix& fix) {
        if (fix.edits.empty()) return;
        json edits = json::array();
        std::string title;
        for (const core::Edit& e : fix.edits) {
          edits.push_back(text_edit({e.range.start, e.range.end, e.replacement}));
          // The first edit that inserts text names the action. If all of them only delete, the
          // title quotes what the first one removes.
          if (title.empty() && !e.replacement.empty()) {
            title = "Replace with " + quoted_excerpt(e.replacement);
          }
        }
        if (title.empty()) title = "Remove " + quoted_excerpt(core::slice(doc.text, fix.edits.front().range));
        actions.push_back({{"title", title},
                           {"kind", "quickfix"},
                           {"diagnostics", json::array({diag})},
                           {"isPreferred", fix.applicability == core::Applicability::MachineApplicable},
                           {"edit", workspace_edit(json::array({}))}});
        actions.back()["edit"]["changes"][uri] = std::move(edits);
      };
      if (d.fix) offer(*d.fix);
      for (const core::Fix& alternative : d.alternatives) offer(alternative);
      // Offered for each finding touched, even one without a fix. A rule that judges the whole
      // text is silenced for the file rather than for a line.
      const ByteEdit silence = silence_edit(doc.text, d.rule_id, d.span.start,
                                            Server::State::options_for(setup, doc).markdown.value_or(false), doc_wide);
      actions.push_back({{"title", "Silence " + d.rule_id + (doc_wide ? " in this file" : " on this line")},
                         {"kind", "quickfix"},
                         {"diagnostics", json::array({diag})},
                         {"edit", workspace_edit(json::array({text_edit(silence)}))}});
    }
    // Looks at all findings of the document and not at the requested range.
    if (kind_wanted(only, kFixAllKind)) {
      const app::FixOutcome fixed =
          app::apply_fixes(doc.text, result.diagnostics, app::code_blocks(doc.text, *options_for(setup, doc).markdown));
      if (fixed.applied > 0) {
        // The result is sent as one edit, made by comparing the old text with the fixed one.
        actions.push_back({{"title", "Fix all brevix findings in this file"},
                           {"kind", kFixAllKind},
                           {"edit", workspace_edit(json::array({text_edit(difference(doc.text, fixed.text))}))}});
      }
    }
    return actions;
  }

  json hover(const json& params, const Document& doc, const Setup& setup, const core::LintResult& result) const {
    const Position pos = position_from(member(params, "position", "params"), "params.position");
    const LineIndex index(doc.text);
    const std::uint64_t at = index.offset(pos, encoding);
    std::string value;
    std::set<std::string, std::less<>> shown;
    std::optional<core::TextRange> span;
    for (const core::Diagnostic& d : result.diagnostics) {
      // The insertion is tested last, so a rule is marked as shown only by a finding under the
      // cursor. Two findings of one rule there give a single explanation.
      if (d.span.start > at || at > d.span.end || !shown.insert(d.rule_id).second) continue;
      auto rule = app::explain_rule(*setup.rules.set, d.rule_id);
      if (!rule) continue;
      if (!value.empty()) value += "\n";
      value += app::to_text(*rule);
      // The highlighted range is that of the first finding explained, even if others follow.
      if (!span) span = d.span;
    }
    if (value.empty()) return nullptr;
    // `value` gets text only where `span` is set, so `span` holds a value here.
    return {{"contents", {{"kind", "plaintext"}, {"value", value}}},
            {"range", to_json(Range{index.position(span->start, encoding), index.position(span->end, encoding)})}};
  }

  static json code_lens(const core::LintResult& result) {
    return json::array({{{"range", to_json(Range{})},
                         {"command", {{"title", score_title(result)}, {"command", kScoreCommand}}}}});
  }

  // One message; never throws.
  void handle(const Frame& frame) {
    if (frame.kind != Frame::Kind::Message) {
      log_line(frame.text);
      // The id is null because the frame could not be read far enough to find one.
      send(error_reply(nullptr,
                       frame.kind == Frame::Kind::TooLarge ? error_code::kInvalidRequest : error_code::kParseError,
                       frame.text));
      return;
    }
    // Declared outside the try block so that the out-of-memory handler can name the request if its
    // id was already known.
    json id = nullptr;
    try {
      auto msg = parse_message(frame.text);
      if (!msg) {
        log_line(msg.error().message);
        send(error_reply(msg.error().id, msg.error().code, msg.error().message));
        return;
      }
      if (msg->kind == Incoming::Kind::Response) return;  // answers to our own requests need nothing
      bool ready, closing;
      {
        std::lock_guard lock(mu);
        ready = initialized;
        closing = shutdown;
      }
      if (msg->kind == Incoming::Kind::Notification) {
        // Handled before the readiness test, so exit works even without initialize; the code is 0
        // only after a shutdown request.
        if (msg->method == "exit") {
          std::lock_guard lock(mu);
          exit = shutdown ? 0 : 1;
          return;
        }
        if (msg->method == "$/cancelRequest") {
          cancel(msg->params);
          return;
        }
        // A notification has no reply, so one that comes too early or after shutdown is dropped
        // silently.
        if (!ready || closing) return;
        try {
          handle_notification(msg->method, msg->params);
        } catch (const ParamError& e) {
          log_line(msg->method + ": " + e.message);
        }
        return;
      }
      id = msg->id;
      // dump() keeps the number 1 and the string "1" apart. Erasing the entry means that it
      // cancels one request only.
      if (cancelled.erase(id.dump()) > 0) {
        send(error_reply(id, error_code::kRequestCancelled, "request cancelled"));
        return;
      }
      // From here on the state decides: before initialize only that request passes, afterwards a
      // second one is refused, and after shutdown every request is, shutdown included.
      if (!ready && msg->method != "initialize") {
        send(error_reply(id, error_code::kServerNotInitialized, "the server is not initialized; send initialize first"));
        return;
      }
      if (ready && msg->method == "initialize") {
        send(error_reply(id, error_code::kInvalidRequest, "initialize was already received"));
        return;
      }
      if (closing) {
        send(error_reply(id, error_code::kInvalidRequest, "the server is shutting down; send exit"));
        return;
      }
      try {
        if (needs_findings(msg->method)) {
          // May return with the request still queued, in which case the worker replies. The other
          // methods are answered right here.
          document_request(id, msg->method, msg->params);
        } else {
          send(reply(id, handle_request(msg->method, msg->params)));
        }
      } catch (const ParamError& e) {
        send(error_reply(id, error_code::kInvalidParams, e.message));
      } catch (const UnknownMethod&) {
        send(error_reply(id, error_code::kMethodNotFound,
                         "unknown method '" + core::printable(core::shorten(msg->method, 80)) + "'"));
      } catch (const json::exception& e) {
        send(error_reply(id, error_code::kInvalidParams, e.what()));
      }
    } catch (const std::bad_alloc&) {
      log_line("out of memory while handling a message; the message was dropped");
      // Building this reply needs memory as well. A second failure is swallowed so that the server
      // can go on with the next message.
      try {
        send(error_reply(id, error_code::kInternalError, "out of memory; close some documents or raise the memory limit"));
      } catch (const std::bad_alloc&) {
      }
    }
  }
};

Server::Server(Output out, ServerOptions options)
    : state_(std::make_unique<State>(std::move(out), std::move(options))) {
  // Started in the body, when State is fully built. The thread uses a plain pointer to it, so the
  // destructor has to join before State goes away.
  state_->worker = std::thread([s = state_.get()] { s->worker_loop(); });
}

Server::~Server() {
  {
    // Without the lock the worker could test `stop`, miss the notification and then wait forever.
    std::lock_guard lock(state_->mu);
    state_->stop = true;
  }
  state_->cv.notify_all();
  // Waits for a lint in progress; leave() exists to avoid this wait at exit.
  state_->worker.join();
}

// Goes over the batch twice. If request 7 and its cancellation arrive together, the first pass
// notes the id and the second answers RequestCancelled without linting.
void Server::receive(const std::vector<Frame>& frames) {
  // Cancellations among these frames apply to requests before them.
  for (const Frame& f : frames) {
    // A plain text search spares most frames a second parse; the parsed method below decides.
    if (f.kind != Frame::Kind::Message || f.text.find("$/cancelRequest") == std::string::npos) continue;
    auto msg = parse_message(f.text);
    if (msg && msg->method == "$/cancelRequest" && msg->params.is_object()) {
      auto id = msg->params.find("id");
      if (id != msg->params.end() && (id->is_number_integer() || id->is_string())) state_->cancelled.insert(id->dump());
    }
  }
  for (const Frame& f : frames) {
    state_->handle(f);
    // Frames after exit are not handled.
    if (exit_code()) break;
  }
  // An id left over belongs to a request already dealt with, and would otherwise cancel a later
  // one that reuses it.
  state_->cancelled.clear();
}

std::optional<int> Server::exit_code() const {
  std::lock_guard lock(state_->mu);
  return state_->exit;
}

bool Server::shutdown_requested() const {
  std::lock_guard lock(state_->mu);
  return state_->shutdown;
}

void Server::wait_idle() {
  std::unique_lock lock(state_->mu);
  // Debounced jobs count as work, so this waits out their delay too. The worker sends its result
  // before it releases the lock, so finished work has been sent by the time this returns.
  state_->idle_cv.wait(lock, [&] { return state_->jobs.empty() && state_->pending.empty() && !state_->running; });
}

namespace {

// Ends the process at once: a lint still running on the worker is abandoned
// rather than waited for, so "exit" is prompt even on a huge document.
[[noreturn]] void leave(int code) {
  // _Exit runs no destructors and need not flush streams, so the log is flushed by hand. Replies
  // go out through write() and have no buffer to lose.
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int run_stdio(int in_fd, int out_fd) {
  // Writing to a closed pipe then returns an error, which the callback handles, instead of killing
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // Touched only inside the callback, which send() runs under `out_mu`, so it needs no lock of
    // its own. Declared before the server so that it outlives the worker.
    bool broken = false;
    Server server([&](const std::string& body) {
      if (broken) return;
      const std::string framed = frame_message(body);
      std::size_t done = 0;
      while (done < framed.size()) {
        // write() may take only part of the message, so the loop goes on from `done` until the
        // whole frame is out.
        ssize_t n = ::write(out_fd, framed.data() + done, framed.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          broken = true;
          log_line("cannot write to standard output; the editor has gone");
          return;
        }
        done += static_cast<std::size_t>(n);
      }
    });
    MessageReader reader;
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t n = ::read(in_fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      // Zero is end of input and a negative count a read error; both end the loop.
      if (n <= 0) break;
      reader.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      // All complete messages of one read are collected before any is handled, which lets
      // receive() see a cancellation ahead of its request.
      std::vector<Frame> frames;
      while (auto f = reader.next()) frames.push_back(std::move(*f));
      server.receive(frames);
      if (auto code = server.exit_code()) leave(*code);
    }
    if (reader.partial()) log_line("standard input ended inside a message");
    log_line("standard input ended without exit");
    // Input that ends after shutdown counts as a proper end even without exit.
    leave(server.shutdown_requested() ? 0 : 1);
  } catch (const std::bad_alloc&) {
    // Unwinding has already destroyed the server by now, and with it joined the worker.
    log_line("out of memory; close some documents or raise the memory limit");
    return 2;
  }
}

}  // namespace brevix::lsp
