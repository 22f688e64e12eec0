#pragma once
// The version record an executable carries in its file: the product version
// from the CMake project version, placed in its own ELF section so that the
// program (and any tool) can read it back from the file on disk.
//
// Use once, at namespace scope, in the executable's main.cpp:
//
//   #include "Common/EmbeddedVersion.h"
//   KP_EMBED_PRODUCT_VERSION();
//
// CKDSysUtils::GetModuleVersion() reads it from the running program file; a
// program without it reports "Unknown".

#include "platform/ProductVersion.h"

#include <cstdint>

namespace kp {

// Name of the section that holds the record.
inline constexpr char kVersionSectionName[] = "kp_version";

// The record as stored: a marker, then the two product-version words.
struct EmbeddedVersionNote {
    char marker[8];
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
};
static_assert(sizeof(EmbeddedVersionNote) == 16);

inline constexpr char kVersionMarker[8] = {'K', 'P', 'V', 'E', 'R', 'S', 'N', '1'};

constexpr EmbeddedVersionNote MakeEmbeddedVersionNote(const ProductVersionRecord& v)
{
    return EmbeddedVersionNote{{'K', 'P', 'V', 'E', 'R', 'S', 'N', '1'}, v.productVersionMS, v.productVersionLS};
}

} // namespace kp

// `used` keeps the compiler from dropping the unreferenced object, `retain`
// keeps the linker's section garbage collection from dropping its section.
#define KP_EMBED_PRODUCT_VERSION()                                                                                     \
    [[gnu::used, gnu::retain,                                                                                          \
      gnu::section("kp_version")]] constexpr ::kp::EmbeddedVersionNote kp_embedded_product_version =                   \
        ::kp::MakeEmbeddedVersionNote(::kp::kEmbeddedProductVersion)
