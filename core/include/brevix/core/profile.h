// Profiles: named presets for a kind of document.
//
// A profile is what a project's .brevix.yaml could say about the rules —
// packages to run, rules to turn off, severities, thresholds — plus what it
// cannot: rules of the profile's own that replace core rules unfit for the
// kind of document, the terms of art that substitution rules leave alone,
// and the promise that no fix applied without review changes a figure, an
// amount, a defined term or a term of art.
//
//   LintOptions options;
//   options.profile = "contract";
//   LintResult r = lint(text, options);  // legal checks on, drafting conventions kept
//
// The built-in profiles are compiled in (core/profiles/NAME/profile.yaml,
// with their rules beside it) and read once; they are read-only and safe on
// any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/options.h"
#include "brevix/core/types.h"

namespace brevix::core {

struct Profile {
  std::string name;
  std::string description;
  // Built-in packages the profile runs beside core and its own rules.
  std::vector<std::string> packages;
  // Full ids of the rules the profile turns off.
  std::vector<std::string> disable;
  std::vector<std::pair<std::string, Severity>> severity;
  std::vector<std::pair<std::string, double>> thresholds;
  // Words and phrases with a settled legal meaning, in lower case.
  std::vector<std::string> terms_of_art;
  // The package name of the profile's own rules ("contract").
  std::string rules_package;
};

// Every built-in profile, in name order.
std::span<const Profile> built_in_profiles();

// The built-in profile called `name`, or null.
const Profile* find_profile(std::string_view name);

// Nothing for a built-in profile's name; otherwise the reason it is refused
// ("\"x\" is not a profile — use contract").
std::optional<std::string> check_profile_name(std::string_view name);

// `options` with its profile's settings beneath its own: the profile's
// packages added to the options' packages; its disabled rules added to the
// options' (except a rule the options enable by name); its severities and
// thresholds before the options' own, so the options win. Options without a
// profile come back unchanged.
LintOptions with_profile(const LintOptions& options);

// What a profile does to the findings of a run, in place: a finding whose
// suggested substitute would replace a term of art is dropped, and a fix
// that could change what the text says — one that touches a figure, an
// amount, a number in words, a quoted or capitalised (defined) term or a
// term of art — is made maybe-incorrect, so only a review applies it.
void guard_findings(std::string_view text, const Profile& profile,
                    std::vector<Diagnostic>& findings);

// Whether replacing `range` of `text` with `replacement` could change what
// the text says, by the measure above.
bool fix_changes_meaning(std::string_view text, TextRange range, std::string_view replacement,
                         const Profile& profile);

}  // namespace brevix::core
