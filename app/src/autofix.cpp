/*
 * Turns lint findings into corrected text and shows the change as a diff. apply_fixes takes the
 * fixes in text order, accepts or refuses each as a unit, then builds the new text in one
 * left-to-right pass over the accepted edits. The ranges from code_blocks can serve as its
 * protected ranges. unified_diff compares two plain texts line by line and knows nothing of fixes.
 * No state is kept between calls.
 */
#include "brevix/app/autofix.h"

#include <algorithm>

#include "brevix/core/document.h"

namespace brevix::app {

namespace {

// Both ends are tested strictly: an insertion at offset 5 does not overlap 5..9, but one at 6
// does. Two insertions at the same offset never conflict, so both can be accepted.
bool overlaps(const core::TextRange& a, const core::TextRange& b) {
  // Touching ranges do not overlap; an insertion inside a range does.
  if (a.empty() && b.empty()) return false;
  if (a.empty()) return b.start < a.start && a.start < b.end;
  if (b.empty()) return a.start < b.start && b.start < a.end;
  return a.start < b.end && b.start < a.end;
}

// Each line keeps its line break, so "a\nb" gives "a\n" and "b", and a last line without a break
// differs from one with it. Empty input gives no lines. The views point into the caller's text.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t nl = s.find('\n', i);
    std::size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
    lines.push_back(s.substr(i, end - i));
    i = end;
  }
  return lines;
}

}  // namespace

std::vector<core::TextRange> code_blocks(std::string_view text, bool markdown) {
  std::vector<core::TextRange> out;
  if (!markdown) return out;
  for (const auto& [kind, range] : core::markdown_blocks(text)) {
    if (kind == core::BlockKind::CodeBlock) out.push_back(range);
  }
  return out;
}

FixOutcome apply_fixes(std::string_view text, const std::vector<core::Diagnostic>& diagnostics,
                       const std::vector<core::TextRange>& protected_ranges) {
  struct Candidate {
    const core::Fix* fix;
    core::TextRange first;
  };
  FixOutcome out;
  std::vector<Candidate> candidates;
  for (const core::Diagnostic& d : diagnostics) {
    // A fix without edits counts neither as applied nor as skipped.
    if (!d.fix || d.fix->edits.empty()) continue;
    if (d.fix->applicability != core::Applicability::MachineApplicable) {
      ++out.skipped;
      continue;
    }
    candidates.push_back({&*d.fix, d.fix->edits.front().range});
  }
  // Stable, so of two fixes that replace the same words the one reported first is tried first and
  // wins.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.first.start != b.first.start) return a.first.start < b.first.start;
    return a.first.end < b.first.end;
  });
  std::vector<core::Edit> accepted;
  for (const Candidate& c : candidates) {
    bool ok = true;
    for (std::size_t i = 0; ok && i < c.fix->edits.size(); ++i) {
      const core::Edit& e = c.fix->edits[i];
      ok = e.range.start <= e.range.end && e.range.end <= text.size();
      for (const auto& p : protected_ranges) ok = ok && !overlaps(e.range, p);
      for (const auto& a : accepted) ok = ok && !overlaps(e.range, a.range);
      // accepted holds edits of earlier fixes only, so the edits of this fix are compared with
      // each other here.
      for (std::size_t j = 0; ok && j < i; ++j) ok = !overlaps(e.range, c.fix->edits[j].range);
    }
    if (!ok) {
      ++out.skipped;
      continue;
    }
    accepted.insert(accepted.end(), c.fix->edits.begin(), c.fix->edits.end());
    ++out.applied;
  }
  // Edits of different fixes can interleave, so they are sorted again for the copy below.
  std::stable_sort(accepted.begin(), accepted.end(), [](const core::Edit& a, const core::Edit& b) {
    return a.range.start < b.range.start;
  });
  // pos is where copying resumes. With "abcdef", replacing 1..2 by "X" and inserting "Y" at 4
  // copies "a", "X", "cd", "Y", "ef".
  std::size_t pos = 0;
  for (const core::Edit& e : accepted) {
    out.text.append(text.substr(pos, e.range.start - pos));
    out.text += e.replacement;
    pos = e.range.end;
  }
  out.text.append(text.substr(pos));
  return out;
}

std::string unified_diff(std::string_view path, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const auto a = split_lines(before);
  const auto b = split_lines(after);
  // Fixes change few lines: trim the common head and tail, then diff the
  // middle with a longest-common-subsequence table (small in practice).
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  // Bounded by what the head left over, so no line counts twice: from "x\n" to "x\nx\n" the head
  // is 1, the tail 0, and one added line remains.
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
  // ops: ' ' keep, '-' remove, '+' add, over the whole files.
  struct Op {
    char kind;
    std::size_t ai, bi;  // line indices (ai for ' ' and '-', bi for '+')
  };
  std::vector<Op> ops;
  for (std::size_t i = 0; i < head; ++i) ops.push_back({' ', i, i});
  // Bounds the table's memory, which grows with n * m (2,000 by 2,000 lines just fits). Beyond
  // that the whole middle is shown as removed, then added.
  if (n * m <= 4'000'000) {
    // lcs[i][j] is the length of the longest common subsequence of the two middles from lines i
    // and j on. The extra row and column stay 0 as the base case, and filling runs backwards
    // because a cell reads those below and to the right.
    std::vector<std::vector<std::uint32_t>> lcs(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1
                                               : std::max(lcs[i + 1][j], lcs[i][j + 1]);
      }
    }
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        ops.push_back({' ', head + i, head + j});
        ++i, ++j;
      } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
        // Ties go to removal, so a replaced line shows its old form before the new one.
        ops.push_back({'-', head + i, head + j});
        ++i;
      } else {
        ops.push_back({'+', head + i, head + j});
        ++j;
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) ops.push_back({'-', head + i, head});
    for (std::size_t j = 0; j < m; ++j) ops.push_back({'+', head + n, head + j});
  }
  for (std::size_t i = 0; i < tail; ++i) ops.push_back({' ', a.size() - tail + i, b.size() - tail + i});

  std::string out = "--- a/" + std::string(path) + "\n+++ b/" + std::string(path) + "\n";
  const std::size_t ctx = 3;
  std::size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k].kind == ' ') ++k;
    if (k == ops.size()) break;
    std::size_t start = k >= ctx ? k - ctx : 0;
    std::size_t end = k;
    // Extend the hunk while changes are within 2*ctx lines of each other.
    std::size_t last_change = k;
    // Changes at ops 10 and 17 share a hunk. With changes at 10 and 18 the first hunk stops before
    // 14 and the next starts at 15, so hunks never share a line.
    while (end < ops.size()) {
      if (ops[end].kind != ' ') last_change = end;
      if (end - last_change > 2 * ctx) break;
      ++end;
    }
    end = std::min(ops.size(), last_change + ctx + 1);
    std::size_t a_start = 0, a_len = 0, b_start = 0, b_len = 0;
    bool a_set = false, b_set = false;
    std::string body;
    for (std::size_t q = start; q < end; ++q) {
      const Op& op = ops[q];
      std::string_view line = op.kind == '+' ? b[op.bi] : a[op.ai];
      if (op.kind != '+') {
        if (!a_set) a_start = op.ai, a_set = true;
        ++a_len;
      }
      if (op.kind != '-') {
        if (!b_set) b_start = op.bi, b_set = true;
        ++b_len;
      }
      body += op.kind;
      body += line;
      if (line.empty() || line.back() != '\n') body += "\n\\ No newline at end of file\n";
    }
    // Line numbers count from 1, and a length of 1 is left out: start 4 gives "5,3" for three
    // lines and "5" for one. An empty side names the line before it, "4,0".
    auto range = [](std::size_t s, std::size_t len) {
      std::size_t first = len == 0 ? s : s + 1;
      return std::to_string(first) + (len == 1 ? "" : "," + std::to_string(len));
    };
    // A side without lines in the hunk takes its position from the first op: from an empty text to
    // "x\n" the header is "@@ -0,0 +1 @@".
    if (!a_set) a_start = ops[start].ai;
    if (!b_set) b_start = ops[start].bi;
    out += "@@ -" + range(a_start, a_len) + " +" + range(b_start, b_len) + " @@\n";
    out += body;
    k = end;
  }
  return out;
}

}  // namespace brevix::app
