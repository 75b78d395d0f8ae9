#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "pixels/rect_copy.h"

namespace rvz {

// The bookkeeping of a back image that keeps its last copy as a reference
// to the copy's source, unmade, until a later copy leaves part of it
// visible: the frames of a slide each cover the one before, so each frame
// can go from its source straight onto the window, with no second copy into
// the back image's own pixels. `Source` is the window system's picture.
template <class Source>
class KeptCopy {
 public:
  // `changed`: the rows a first present must still put on screen.
  KeptCopy(Size size, RowSpan changed) : size_(size), changed_(changed) {}

  // A copy of `source` (of `sourceSize`) to (x, y), cut off at the edges;
  // `make(source, copy)` first makes a kept copy that the new one does not
  // cover in the back image's own pixels.
  template <class Make>
  void copy(int x, int y, int w, int h, std::shared_ptr<const Source> source, Size sourceSize, Make&& make) {
    const auto clipped = clipCopy(size_, x, y, w, h, sourceSize);
    if (!clipped) return;
    // What the new copy leaves visible of the kept one must stay.
    if (kept_ && !covers(*clipped, kept_->copy)) settle(make);
    kept_ = Kept{std::move(source), *clipped};
    changed_ = changed_.united(clipped->rows());
  }

  // Makes the kept copy, if any, with `make(source, copy)`.
  template <class Make>
  void settle(Make&& make) {
    if (kept_) make(*kept_->source, kept_->copy);
    kept_.reset();
  }

  // What a present puts on screen: the rows changed since the last one,
  // each pixel from where it is.
  ShownParts takeChanged() { return partsOf(takeChangedRows()); }
  // The rows changed since the last present, which this one takes.
  RowSpan takeChangedRows() { return std::exchange(changed_, RowSpan{}); }
  // What a repaint puts on screen: all of it.
  ShownParts all() const { return partsOf({0, size_.height}); }
  // What `rows` of the back image show, each pixel from where it is.
  ShownParts partsOf(RowSpan rows) const {
    return shownParts(rows, size_.width, kept_ ? std::optional(kept_->copy) : std::nullopt);
  }

  // The source of ShownParts::fromCopy.
  const Source& keptSource() const { return *kept_->source; }

 private:
  struct Kept {
    std::shared_ptr<const Source> source;
    ClippedCopy copy;
  };

  Size size_;
  RowSpan changed_;
  std::optional<Kept> kept_;
};

}  // namespace rvz
