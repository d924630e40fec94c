// The portal's PNG data inflated at once with libdeflate for the core's decoder (DecodePngRows'
// whole inflater): zlib's inflate crawls through a screenshot's long runs of one colour (67 ms
// against 2-3 ms for the image data of a 4483x1600 desktop, measured here), and that time falls
// between the portal's answer and the frozen screen. Its memory is made and written while the
// portal works, as the outputs' pictures are, so its fresh pages are not paid for after the
// answer; it goes with the inflater, once the picture is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wayland/Screens.h"

struct libdeflate_decompressor;

namespace lumivex::wayland {

class PictureInflater {
public:
    PictureInflater();
    ~PictureInflater();
    PictureInflater(const PictureInflater&) = delete;
    PictureInflater& operator=(const PictureInflater&) = delete;

    // Memory for the image data of a picture spanning `outputs`' layout at their largest pixel
    // ratio (what the portals write), every page written now.
    void Prepare(const std::vector<Output>& outputs);
    // The zlib stream `compressed` inflated into `size` bytes of this inflater's memory (more
    // made when the picture is larger than prepared for); nullptr when it does not inflate to
    // exactly `size` bytes with nothing after its end, or no memory can be had.
    uint8_t* Inflate(std::span<const uint8_t> compressed, size_t size);

private:
    // Mapped on its own, so that it goes back to the system when unmapped (freed heap memory of
    // this size stays with the process).
    bool Map(size_t size);
    void Unmap();

    libdeflate_decompressor* decompressor_ = nullptr;
    uint8_t* memory_ = nullptr;
    size_t size_ = 0;
};

}  // namespace lumivex::wayland
