// Every 8-bit RGB input through the fast path and the reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colour_resource_writer.h"
#include "interpolate.h"

namespace {

TEST(InterpolateExhaustive, FastEqualsReferenceOnTheWholeCube) {
  for (int points : {17, 33}) {
    for (int ch : {4, 6}) {
      SCOPED_TRACE(testing::Message() << points << " points, " << ch << " inks");
      const std::vector<uint8_t> bp = colourdata::EvenBreakpoints(points);
      std::vector<uint8_t> table(points * points * points * ch);
      // The seed depends on both sizes, so each of the four grids gets its own table, the same on
      // every run.
      std::mt19937 rng(points * 10 + ch);
      for (uint8_t& v : table) v = static_cast<uint8_t>(rng());
      // The view holds plain pointers, so table and bp must outlive it. One breakpoint list serves
      // all three axes.
      const mordavin::GridView g{table.data(), points, points, points, 1, ch, bp.data(), bp.data(), bp.data()};
      const auto fast = mordavin::MakeFastInterpolator(g);
      ASSERT_TRUE(fast);
      const mordavin::ChannelOrder order{3, 0, 1, 2};
      // One call handles 256 pixels, a full run of blue for fixed red and green.
      std::vector<uint8_t> line(256 * 3), want(256 * ch), got(256 * ch);
      for (int r = 0; r < 256; ++r) {
        for (int gg = 0; gg < 256; ++gg) {
          for (int b = 0; b < 256; ++b) {
            line[b * 3] = static_cast<uint8_t>(r), line[b * 3 + 1] = static_cast<uint8_t>(gg);
            line[b * 3 + 2] = static_cast<uint8_t>(b);
          }
          mordavin::Interpolate(g, order, 256, line.data(), want.data());
          fast->Run(order, 256, line.data(), got.data());
          // Stops at the first differing row, as a broken fast path could otherwise report up to
          // 65536 rows per grid.
          ASSERT_EQ(want, got) << "r " << r << " g " << gg;
        }
      }
    }
  }
}

}  // namespace
