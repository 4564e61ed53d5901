/*
 * Decides event by event whether XML content is visible, using a stack of frames for the open
 * elements. Opening an element pushes a frame, records the namespace and compatibility
 * declarations it carries, and then judges the element by its name and parent; closing pops the
 * frame and undoes those declarations. Once an element is left out its frame is dropped, and only
 * the depth is tracked until its end tag. The answers depend on this running state, so a reader
 * must feed every event, in order.
 */
#include "shown.h"

#include <algorithm>

namespace brevix::docx::detail {

namespace {

constexpr std::string_view kMce = "http://schemas.openxmlformats.org/markup-compatibility/2006";

std::string_view prefix_of(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

bool known(std::string_view uri) { return std::ranges::find(kKnownNamespaces, uri) != std::end(kKnownNamespaces); }

// An on/off property is on unless its val says "false", "0" or "off".
bool switched_on(const char** attrs) {
  // The attributes are a flat list of name, value, name, value, ended by a null pointer. With no
  // val attribute, or no list, the property is on.
  for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
    if (local_name(*a) != "val") continue;
    const std::string_view v = a[1];
    return !(v == "false" || v == "0" || v == "off");
  }
  return true;
}

const char* attr(const char** attrs, std::string_view name) {
  for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
    if (std::string_view(*a) == name) return a[1];
  }
  return nullptr;
}

// Calls `f` with each word of `s`, split at XML white space.
template <typename F>
void each_word(std::string_view s, F f) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t at = s.find_first_not_of(kSpace);
  while (at != std::string_view::npos) {
    const std::size_t end = s.find_first_of(kSpace, at);
    f(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : s.find_first_not_of(kSpace, end);
  }
}

}  // namespace

bool ShownFilter::feed(const XmlView& e) {
  if (skip_from_ != 0) {
    if (e.kind == XmlKind::Start) {
      ++depth_;
    } else if (e.kind == XmlKind::End) {
      // Compared before the decrement: with the left-out element at depth 4, a child's end tag
      // arrives at depth 5 and does not match, while the element's own arrives at 4 and ends the
      // skipping.
      if (depth_ == skip_from_) skip_from_ = 0;
      --depth_;
    }
    return false;
  }
  switch (e.kind) {
    case XmlKind::Start:
      ++depth_;
      return open(e);
    case XmlKind::Empty: {
      ++depth_;
      const bool shown = open(e);
      // When open() leaves the element out it has already popped the frame, so closing again would
      // pop the parent's.
      if (shown) close();
      skip_from_ = 0;  // an empty element has no content to leave out
      --depth_;
      return shown;
    }
    case XmlKind::End: {
      if (frames_.empty()) return true;  // unbalanced: the reader reports it
      // The end of a run's properties that hide it: the rest of the run is
      // left out.
      const bool hides_run = frames_.size() >= 2 && frames_.back().kind == Kind::RunProps &&
                             frames_[frames_.size() - 2].hidden;
      // This pops the properties' frame, which is why hides_run is worked out first. After the
      // decrement depth_ is the run's own depth, so skip_innermost() acts on the run and the run's
      // end tag ends the skipping.
      close();
      --depth_;
      if (hides_run) skip_innermost();
      return true;
    }
    case XmlKind::Text:
    case XmlKind::Other:
      return true;
  }
  return true;
}

bool ShownFilter::open(const XmlView& e) {
  frames_.emplace_back();
  // Must come before any name is judged, because an element may bind its own prefix or list
  // ignorable namespaces in its own attributes.
  declare(e, frames_.back());
  Frame& f = frames_.back();
  Frame* parent = frames_.size() >= 2 ? &frames_[frames_.size() - 2] : nullptr;
  const std::string_view local = local_name(e.name);
  bool leave_out = false;
  if (!ignorable_.empty() && ignored(e.name)) {
    leave_out = true;
  } else if (local == "del" || local == "moveFrom") {
    leave_out = true;
  } else if (local == "r") {
    f.kind = Kind::Run;
  } else if (local == "rPr") {
    // Properties elsewhere, such as those of a paragraph mark, stay Kind::Other, so a vanish
    // inside them hides no run.
    if (parent != nullptr && parent->kind == Kind::Run) f.kind = Kind::RunProps;
  } else if (local == "vanish" || local == "specVanish") {
    if (parent != nullptr && parent->kind == Kind::RunProps && switched_on(e.attrs)) {
      // A RunProps frame is only made directly under a Run, so the third frame from the top exists
      // and is that run. The flag takes effect when the properties end.
      frames_[frames_.size() - 3].hidden = true;
    }
  } else if (local == "AlternateContent") {
    if (is_mce(e.name)) f.kind = Kind::AlternateContent;
  } else if (local == "Choice" || local == "Fallback") {
    if (parent != nullptr && parent->kind == Kind::AlternateContent && is_mce(e.name)) {
      const char* required = attr(e.attrs, "Requires");
      // With a first Choice requiring an unknown namespace and a second requiring a known one, the
      // first is left out, the second sets chosen, and a later Fallback is then left out.
      if (!parent->chosen && (local == "Fallback" || (required != nullptr && requirements_known(required)))) {
        parent->chosen = true;
      } else {
        leave_out = true;
      }
    }
  }
  // This pops the frame that f refers to, so f must not be used afterwards.
  if (leave_out) skip_innermost();
  return !leave_out;
}

void ShownFilter::close() {
  const Frame f = frames_.back();
  frames_.pop_back();
  for (std::uint32_t i = 0; i < f.bindings; ++i) {
    auto it = bindings_.find(declared_.back());
    it->second.pop_back();
    // An emptied list is erased so that resolve() can take the last entry of whatever it finds.
    if (it->second.empty()) bindings_.erase(it);
    declared_.pop_back();
  }
  for (std::uint32_t i = 0; i < f.ignorable; ++i) {
    auto it = ignorable_.find(ignorable_declared_.back());
    // Nested elements may declare the same namespace; the count keeps it ignorable until the
    // outermost of them closes.
    if (--it->second == 0) ignorable_.erase(it);
    ignorable_declared_.pop_back();
  }
  for (std::uint32_t i = 0; i < f.processed; ++i) {
    auto it = processed_.find(processed_declared_.back());
    if (--it->second == 0) processed_.erase(it);
    processed_declared_.pop_back();
  }
  if (f.bindings != 0 || f.ignorable != 0 || f.processed != 0) cache_valid_ = false;
}

void ShownFilter::skip_innermost() {
  close();
  // depth_ must still include the element being left out, so callers decrement only for elements
  // already closed.
  skip_from_ = depth_;
}

void ShownFilter::declare(const XmlView& e, Frame& f) {
  bool compatibility = false;  // an attribute that may be a markup-compatibility one
  for (const char** a = e.attrs; a != nullptr && *a != nullptr; a += 2) {
    const std::string_view name = *a;
    if (name == "xmlns" || name.starts_with("xmlns:")) {
      std::string prefix(name == "xmlns" ? std::string_view() : name.substr(6));
      bindings_[prefix].emplace_back(a[1]);
      declared_.push_back(std::move(prefix));
      ++f.bindings;
    } else if (name.find(':') != std::string_view::npos &&
               (local_name(name) == "Ignorable" || local_name(name) == "ProcessContent")) {
      compatibility = true;
    }
  }
  if (compatibility) {
    // A second pass, since an Ignorable attribute may stand before the xmlns attributes that bind
    // the prefixes it lists.
    for (const char** a = e.attrs; a != nullptr && *a != nullptr; a += 2) {
      const std::string_view name = *a;
      const std::string_view local = local_name(name);
      if ((local != "Ignorable" && local != "ProcessContent") || !is_mce(name)) continue;
      each_word(a[1], [&](std::string_view word) {
        if (local == "Ignorable") {
          const std::string* uri = resolve(word);
          if (uri == nullptr || known(*uri)) return;
          // The namespace is stored rather than the prefix, so rebinding the prefix deeper down
          // does not change what is ignorable.
          ++ignorable_[*uri];
          ignorable_declared_.push_back(*uri);
          ++f.ignorable;
        } else {
          const std::string* uri = resolve(prefix_of(word));
          if (uri == nullptr || prefix_of(word).empty()) return;
          std::string key = *uri + ' ' + std::string(local_name(word));
          ++processed_[key];
          processed_declared_.push_back(std::move(key));
          ++f.processed;
        }
      });
    }
  }
  if (f.bindings != 0 || f.ignorable != 0 || f.processed != 0) cache_valid_ = false;
}

const std::string* ShownFilter::resolve(std::string_view prefix) const {
  auto it = bindings_.find(std::string(prefix));
  return it == bindings_.end() ? nullptr : &it->second.back();
}

bool ShownFilter::is_mce(std::string_view qname) const {
  const std::string* uri = resolve(prefix_of(qname));
  return uri != nullptr && *uri == kMce;
}

bool ShownFilter::requirements_known(std::string_view required) const {
  // Without this flag a Requires value holding no prefix would count as satisfied.
  bool any = false;
  bool all = true;
  each_word(required, [&](std::string_view prefix) {
    any = true;
    const std::string* uri = resolve(prefix);
    if (uri == nullptr || !known(*uri)) all = false;
  });
  return any && all;
}

bool ShownFilter::ignored(std::string_view qname) {
  const std::string_view prefix = prefix_of(qname);
  // The cache holds only the namespace's answer, which elements sharing a prefix have in common;
  // the ProcessContent test below depends on the local name and runs each time.
  if (!cache_valid_ || cached_prefix_ != prefix) {
    const std::string* uri = resolve(prefix);
    cached_prefix_.assign(prefix);
    cached_answer_ = uri != nullptr && ignorable_.contains(*uri);
    cache_valid_ = true;
  }
  // Past this point the prefix is known to be bound, because a change of declarations invalidates
  // the cache; the result of resolve() can therefore be dereferenced unchecked.
  if (!cached_answer_) return false;
  // An ignored element named by ProcessContent is itself ignored while its
  // content is read.
  const std::string uri = *resolve(prefix);
  const std::string local(local_name(qname));
  return !processed_.contains(uri + ' ' + local) && !processed_.contains(uri + " *");
}

}  // namespace brevix::docx::detail
