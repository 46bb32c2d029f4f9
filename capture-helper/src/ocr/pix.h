#pragma once
// Ownership of Leptonica images.
#include <leptonica/allheaders.h>

#include <memory>

namespace ocr {

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

}  // namespace ocr
