// SPDX-License-Identifier: MIT
//
// The build's collection reader from memory: its JSON form, and the rules
// both forms share applied to any names and texts. An input's first byte
// picks. Even: the rest is the JSON document. Odd: the rest is a list of
// template names and texts, each read as FuzzedDataProvider reads a string
// of random length (a "\" and another byte end it, "\\" is one "\"), so that
// a name may hold what no JSON string can: bytes that are not UTF-8. The
// directory form's walk, which needs a real directory, is
// collection_directory's.
//
// What is checked of the result is collection_check.hpp's.
#include "collection_check.hpp"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  if (data[0] % 2 == 0) {
    fuzz::check_collection_read(tools::parse_collection_json(fuzz::bytes(data + 1, size - 1), "collection.json"));
    return 0;
  }
  FuzzedDataProvider provider(data + 1, size - 1);
  tools::Templates templates;
  while (provider.remaining_bytes() > 0) {
    std::string name = provider.ConsumeRandomLengthString();
    templates.emplace_back(std::move(name), provider.ConsumeRandomLengthString());
  }
  fuzz::check_collection_read(tools::check_collection(std::move(templates), "templates"));
  return 0;
}
