#pragma once

// RapidJSON, included through here only (by the library, the stand-in engine and the
// tests). RapidJSON 1.1's internal stack adds to its null pointer before its first
// allocation (harmless, fixed upstream since), which UBSan's pointer-overflow check stops
// on; that one check is waived for the functions of RapidJSON's headers alone.

// The standard headers RapidJSON includes come first, so that the waiver stays off the
// standard library's templates they instantiate (Clang warns when it cannot apply it).
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
