#pragma once
// A small picture of the whole 64 x 64 map that a mosaic run makes: the four
// quadrant images in their places, each scaled down 16 times, so that the
// result can be looked at without opening four 113 MiB images.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/jobs/mosaic.h"

namespace ti {

class Folder;
class Image16;
class ImageBand;

class Overview {
 public:
  static constexpr std::int32_t kScale = 16;
  // A quadrant image scaled down: 481 pixels, 15 a cell and 1 of margin.
  static constexpr std::int32_t kQuadrantSide = kImageSide / kScale;
  static constexpr std::int32_t kCellSide = kTileSide / kScale;
  static constexpr std::int32_t kSide = 2 * kQuadrantSide;

  // Colours, 0xRRGGBB: a quadrant that no image was added for, and the two
  // squares of the checker that marks a cell no tile was drawn in.
  static constexpr std::uint32_t kNotTicked = 0x606060;
  static constexpr std::uint32_t kCheckerLight = 0xC8C8C8;
  static constexpr std::uint32_t kCheckerDark = 0x909090;
  static constexpr std::int32_t kCheckerSquare = 5;

  // Every quadrant kNotTicked.
  Overview();

  // Puts quadrant 1 to 4's image (kImageSide square), scaled down, in its
  // place: each overview pixel is the mean of 4 x 4 pixels spread over its
  // 16 x 16. Where a cell got no tile and the image is still white, the
  // checker shows.
  void add(int quadrant, const Image16& image, const MosaicCells& cells);
  // The same for a band of that image, whose top and height are whole
  // numbers of overview rows (kScale image rows): the overview rows it holds.
  void add(int quadrant, const ImageBand& band, const MosaicCells& cells);

  // The colour at (x, y), counted from the top-left corner, as 0xRRGGBB.
  std::uint32_t pixel(std::int32_t x, std::int32_t y) const;

  // The picture as a 24-bit BMP file.
  const std::vector<std::uint8_t>& file_bytes() const { return file_; }
  // Writes the file atomically; throws Error as any write does.
  void save(const std::string& path) const;
  // The same as `name` in `folder`, which may have been held since before
  // the run; `path` is what the messages call it.
  void save(const std::shared_ptr<Folder>& folder, const std::string& name, const std::string& path) const;

 private:
  std::uint8_t* at(std::int32_t x, std::int32_t y);
  // Overview rows [first, last) of the quadrant, from image rows that
  // `image_row` gives (y from the image's top), 2 bytes a pixel.
  using ImageRow = std::function<const std::uint8_t*(std::int32_t y)>;
  void add_rows(int quadrant, std::int32_t first, std::int32_t last, const ImageRow& image_row,
                const MosaicCells& cells);
  std::vector<std::uint8_t> file_;  // header, then the rows from the bottom up
};

}  // namespace ti
