// SPDX-License-Identifier: MIT
//
// Reading ".gitignore" into entry lines, and appending to it: an input is the
// ignore file's content. Reading keeps a UTF-8 file byte for byte (and
// refuses any other), finds exactly its entry lines, each at its last
// occurrence, and an append afterwards leaves every byte and every entry
// line of the file as it was (see entry_lines for the one way a line can
// read differently), while each entry it reports written is an entry line
// of the result.
#include "support.hpp"

#include "core/core.hpp"
#include "core/entry_line.hpp"
#include "core/file_state.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Whether each of `entries` is an entry line of `text`.
template<typename Text>
bool all_present(std::string_view text, const std::vector<Text>& entries)
{
  const core::EntryLines lines{util::helper::FileContents::copy_of(text).value()};
  const std::vector<std::string_view> wanted(entries.begin(), entries.end());
  const core::HeldLines held = lines.find_present(wanted);
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](std::string_view entry) { return held.contains(entry); });
}

// The lines of `text`, as the ignore file's reader splits them.
std::vector<std::string_view> lines_of(std::string_view text)
{
  std::vector<std::string_view> lines;
  util::text::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

// The entry lines of `text` as they read once something was appended: a last
// line without a line break loses a final "\r" to the "\n" that the append
// puts after it (git reads such a line without it anyway).
std::vector<std::string_view> entry_lines(std::string_view text, bool grown)
{
  std::vector<std::string_view> entries = lines_of(text);
  if (grown && !text.ends_with('\n') && !entries.empty() && entries.back().ends_with('\r')) {
    entries.back().remove_suffix(1);
  }
  std::erase_if(entries, [](std::string_view line) { return !core::is_entry_line(line); });
  return entries;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
  fuzz::enter_scratch_directory("ignore-file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view text = fuzz::bytes(data, size);
  fuzz::write_file(core::k_ignore_file, text);

  const bool utf8 = util::text::is_valid_utf8(text);
  {
    const auto read = core::read_existing_entries();
    FUZZ_CHECK(read.has_value() == utf8);
    if (read) {
      FUZZ_CHECK(read->text() == text);
      // Every line is found exactly when it is an entry line, at its last
      // occurrence.
      const std::vector<std::string_view> lines = lines_of(read->text());
      const core::HeldLines held = read->find_present(lines);
      std::set<std::string_view> below;
      for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto found = held.find(*line);
        FUZZ_CHECK((found != held.end()) == core::is_entry_line(*line));
        const auto place = static_cast<std::size_t>(line->data() - read->text().data());
        if (found != held.end()) {
          FUZZ_CHECK(below.insert(*line).second ? found->second == place : found->second > place);
        }
      }
    }
  }

  const core::Core core = core::Core::create();
  const auto added = core.update_gitignore({"rust", "Node"});
  FUZZ_CHECK(added.has_value());
  const auto appended = core.append({"target", "!important.log", "build/", "*.pdb"});
  FUZZ_CHECK(appended.has_value());

  const auto after = fuzz::read_file(core::k_ignore_file);
  FUZZ_CHECK(after && after->starts_with(text));
  if (utf8) {
    FUZZ_CHECK(all_present(*after, entry_lines(text, *after != text)));
    FUZZ_CHECK(all_present(*after, *added));
    FUZZ_CHECK(all_present(*after, *appended));
  }
  fuzz::remove_tree(core::k_ignore_file);
  return 0;
}
