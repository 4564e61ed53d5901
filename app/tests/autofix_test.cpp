#include <gtest/gtest.h>

#include "brevix/app/autofix.h"

namespace brevix::app {
namespace {

core::Diagnostic fix(std::uint64_t s, std::uint64_t e, std::string with,
                     core::Applicability a = core::Applicability::MachineApplicable) {
  core::Diagnostic d;
  d.span = {s, e};
  d.fix = core::Fix{{core::Edit{{s, e}, std::move(with)}}, a};
  return d;
}

TEST(ApplyFixes, AcceptsInOrderAndSkipsOverlapsCodeAndUnsafeFixes) {
  const std::string text = "in order to pay the fee prior to the date\n```\nin order to\n```\n";
  //                        0         1         2         3         4
  std::vector<core::Diagnostic> ds = {
      fix(24, 32, "before"),                                        // "prior to"
      fix(0, 11, "to"),                                             // "in order to"
      fix(3, 8, "X"),                                               // overlaps the first accepted
      fix(12, 15, "settle", core::Applicability::MaybeIncorrect),   // not machine-applicable
      fix(46, 57, "to"),                                            // inside the code block
      fix(11, 11, ","),                                             // insertion touching the end of the first
  };
  FixOutcome out = apply_fixes(text, ds, {{42, 62}});
  EXPECT_EQ(out.text, "to, pay the fee before the date\n```\nin order to\n```\n");
  EXPECT_EQ(out.applied, 3u);
  EXPECT_EQ(out.skipped, 3u);
}

TEST(UnifiedDiff, HunksWithContext) {
  EXPECT_EQ(unified_diff("a.txt", "same\n", "same\n"), "");
  const std::string before = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const std::string after = "1\n2\n3\nfour\n5\n6\n7\n8\n9\n10\n";
  EXPECT_EQ(unified_diff("a.txt", before, after),
            "--- a/a.txt\n+++ b/a.txt\n@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4\n+four\n 5\n 6\n 7\n");
  EXPECT_EQ(unified_diff("b.txt", "x", "y"),
            "--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n");
}

}  // namespace
}  // namespace brevix::app
