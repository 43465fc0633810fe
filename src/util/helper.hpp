// SPDX-License-Identifier: MIT
//
// The helpers of the catalogue and editing commands, one header per subject:
// reading the ignore file (file_contents.hpp) and marking search matches
// (highlight.hpp).
#pragma once

#include "util/file_contents.hpp"
#include "util/highlight.hpp"
