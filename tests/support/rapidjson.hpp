#pragma once

// RapidJSON for the test support, included through here only. RapidJSON 1.1's internal
// stack adds to its null pointer before its first allocation (harmless, fixed upstream
// since), which UBSan's pointer-overflow check stops on; that one check is waived for the
// functions of RapidJSON's headers alone.

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
