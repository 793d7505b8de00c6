/*
 * Maps the damage kinds and recovery fates of the fat module to the wording shown to the user.
 * Each function only builds and returns text or a yes-or-no answer, and printing and asking are
 * left to the caller. An empty result means there is nothing to say. The full lines and the
 * one-word marks come from separate switches over the same kinds, so a new kind needs a case in
 * both.
 */
#include "extraction/damage_lines.h"

#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view free_in_chain = "**** {Owner} {name} unexpected free cluster!! FAT corruption";
constexpr std::string_view bad_in_chain = "**** Skipped bad cluster number {clus} in {owner} {name}";
constexpr std::string_view unrecognised_in_chain = "**** Unrecognised cluster value of {clus} in {owner} {name}";
// The cross-link line names no cluster of the volume: 20000 stands for
// "taken before" as the line has always shown it.
constexpr std::string_view taken_in_chain =
    "**** Cross linked file?? Cluster 20000 already referenced in {owner} {name}";
constexpr std::string_view cluster_owner = "     cluster {clus} belongs to {path}";
constexpr std::string_view bad_start = "**** Empty file {name} has an invalid first cluster {clus}";
constexpr std::string_view size_mismatch = "**** EOF and file size don't match in file {name}";
constexpr std::string_view entries_after_end = "**** Last dir entry found, but more clusters for dir {name}";
constexpr std::string_view not_recovered = "!!!! WARNING - Deleted {owner} {path} not recovered: {why}";
constexpr std::string_view cluster_in_use = "cluster {clus} is in use";
constexpr std::string_view past_data_area = "its clusters run past the data area";
constexpr std::string_view no_data_cluster = "its entry names no data cluster";
constexpr std::string_view no_dot_entries = "its cluster does not begin with its \".\" and \"..\" entries";

}  // namespace

std::string damage_line(const fat::entry& of, const fat::damage& d) {
  const bool file = of.kind == fat::entry_kind::file;
  const std::string_view owner = file ? "file" : "directory";
  const std::string clus = std::to_string(d.cluster);
  switch (d.kind) {
    case fat::damage_kind::free_cluster:
      // The owner opens the sentence here, so it is capitalised instead of using the lower-case
      // word the other lines share.
      return support::fill(free_in_chain, {file ? "File" : "Directory", of.name});
    case fat::damage_kind::bad_cluster:
      return support::fill(bad_in_chain, {clus, owner, of.name});
    case fat::damage_kind::unrecognised_cluster:
      return support::fill(unrecognised_in_chain, {clus, owner, of.name});
    case fat::damage_kind::cross_linked:
      return support::fill(taken_in_chain, {owner, of.name});
    case fat::damage_kind::size_mismatch:
      // One wording covers both a chain that is too short and one that is too long; damage_mark
      // tells them apart through short_chain.
      return support::fill(size_mismatch, {of.name});
    case fat::damage_kind::entries_after_end:
      return support::fill(entries_after_end, {of.name});
    case fat::damage_kind::bad_start_cluster:
      return support::fill(bad_start, {of.name, clus});
    case fat::damage_kind::none:
      break;
  }
  return {};
}

std::string owner_line(const fat::damage& d) {
  // Follows only a cross-link whose earlier owner is known. The number shown is d.met, not the
  // d.cluster that damage_line uses.
  if (d.kind != fat::damage_kind::cross_linked || d.owner.empty()) return {};
  return support::fill(cluster_owner, {std::to_string(d.met), d.owner});
}

std::string_view damage_mark(const fat::damage& d) {
  switch (d.kind) {
    case fat::damage_kind::free_cluster:
      return "free";
    case fat::damage_kind::bad_cluster:
      return "bad";
    case fat::damage_kind::unrecognised_cluster:
      return "unrecognised";
    case fat::damage_kind::cross_linked:
      // A loop is a special case of a cross-link: damage_line words both alike, and only this mark
      // separates them.
      return d.loop ? "loop" : "cross-linked";
    case fat::damage_kind::size_mismatch:
      return d.short_chain ? "short" : "long";
    case fat::damage_kind::entries_after_end:
      return "long";
    case fat::damage_kind::bad_start_cluster:
      return "bad-start";
    case fat::damage_kind::none:
      break;
  }
  return {};
}

// Written as a list of exceptions, so a kind added to the enum will ask unless it is excluded
// here.
bool damage_asks(fat::damage_kind kind) {
  return kind != fat::damage_kind::none && kind != fat::damage_kind::bad_cluster &&
         kind != fat::damage_kind::bad_start_cluster;
}

std::string recovery_line(const fat::entry& e) {
  const std::string_view owner = e.kind == fat::entry_kind::file ? "file" : "directory";
  std::string why;
  // Every reason for refusal sets why and breaks to the common line at the end, while the two
  // fates that are not refusals return early with an empty string. For example, in_use with
  // cluster 57 gives "cluster 57 is in use" as the reason.
  switch (e.fate) {
    case fat::recovery::in_use:
      why = support::fill(cluster_in_use, {std::to_string(e.cluster)});
      break;
    case fat::recovery::past_data_area:
      why = past_data_area;
      break;
    case fat::recovery::no_cluster:
      why = no_data_cluster;
      break;
    case fat::recovery::no_dot_entries:
      why = no_dot_entries;
      break;
    case fat::recovery::live:
    case fat::recovery::recoverable:
      return {};
  }
  return support::fill(not_recovered, {owner, e.path, why});
}

// Meaningful only for deleted entries: every fate other than recoverable, including live, yields
// "unrecoverable".
std::string_view recovery_mark(const fat::entry& e) {
  return e.fate == fat::recovery::recoverable ? "recoverable" : "unrecoverable";
}

}  // namespace extraction
