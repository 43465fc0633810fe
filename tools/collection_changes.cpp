// SPDX-License-Identifier: MIT
//
// tovak_collection_changes: what tovak would see change if it were built
// from another state of the template collection.
//
//   tovak_collection_changes OLD NEW
//
// OLD and NEW are collections in either form (tools/collection.hpp). Both
// are read with the build's reader, which refuses what the build refuses,
// and keyed by the table's own rule (core::key_holders), so the comparison
// is by type key, with the template that holds each key, and a template
// counts as changed only when its entry lines do: the distinct entry lines
// are what `show` lists and `add` appends. Prints, in byte-wise order of
// type keys within each group:
//
//   added    KEY (NAME): +A -0
//   removed  KEY (NAME): +0 -R
//   changed  KEY (NAME): +A -R            NAME is "OLD -> NEW" when it changed
//   N templates, K type keys (was N0 templates, K0 type keys)
//
// "no type key added, removed or changed" stands for an empty list. A
// collection that cannot be read, or that the build would refuse, is one
// line on standard error and status 1.
#include "collection.hpp"
#include "core/entry_line.hpp"
#include "core/template_table.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One state of the collection as the program sees it.
struct Seen
{
  tools::Templates templates; // the entry lines below point into it
  // Type key to (name of the template that holds it, distinct entry lines).
  std::map<std::string, std::pair<std::string, std::set<std::string_view>>> keys;
};

util::Expected<Seen, std::string> see(const std::string& path)
{
  Seen seen;
  TRY_ASSIGN(seen.templates, tools::read_collection(path));
  const std::vector<std::pair<std::string_view, std::string_view>> members(seen.templates.begin(),
                                                                           seen.templates.end());
  for (core::KeyHolder& holder : core::key_holders(members)) {
    const auto& [name, text] = seen.templates[holder.index];
    std::set<std::string_view> lines;
    util::text::for_each_line(text, [&](std::string_view line) {
      if (core::is_entry_line(line)) {
        lines.insert(line);
      }
    });
    seen.keys.emplace(std::move(holder.key), std::make_pair(name, std::move(lines)));
  }
  return seen;
}

std::size_t count_missing(const std::set<std::string_view>& from, const std::set<std::string_view>& in)
{
  std::vector<std::string_view> missing;
  std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(missing));
  return missing.size();
}

void print_change(const char* what, const std::string& key, const std::string& name, std::size_t added,
                  std::size_t removed)
{
  std::printf("%-9s%s (%s): +%zu -%zu\n", what, key.c_str(), name.c_str(),
              added, removed);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: tovak_collection_changes OLD NEW\n");
    return 2;
  }
  const auto before = see(argv[1]);
  const auto after = see(argv[2]);
  for (const auto* seen : {&before, &after}) {
    if (!*seen) {
      std::fprintf(stderr, "tovak_collection_changes: %s\n", seen->error().c_str());
      return 1;
    }
  }

  static const std::set<std::string_view> none;
  std::size_t changes = 0;
  for (const auto& [key, now] : after->keys) {
    if (!before->keys.contains(key)) {
      print_change("added", key, now.first, now.second.size(), 0);
      ++changes;
    }
  }
  for (const auto& [key, was] : before->keys) {
    if (!after->keys.contains(key)) {
      print_change("removed", key, was.first, 0, was.second.size());
      ++changes;
    }
  }
  for (const auto& [key, now] : after->keys) {
    const auto it = before->keys.find(key);
    if (it == before->keys.end()) {
      continue;
    }
    const auto& was = it->second;
    const std::size_t added = count_missing(now.second, was.second);
    const std::size_t removed = count_missing(was.second, now.second);
    if (added != 0 || removed != 0) {
      const std::string name = was.first == now.first ? now.first : was.first + " -> " + now.first;
      print_change("changed", key, name, added, removed);
      ++changes;
    }
  }
  if (changes == 0) {
    std::printf("no type key added, removed or changed\n");
  }
  std::printf("%zu templates, %zu type keys (was %zu templates, %zu type keys)\n", after->templates.size(),
              after->keys.size(), before->templates.size(), before->keys.size());
  return 0;
}
